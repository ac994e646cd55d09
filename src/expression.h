#ifndef EXPRESSION_H
#define EXPRESSION_H

class QString;
template <typename T> class QVector;

// The validity check of a result expression over the Check states (-1, 0, 1) of the checks.
// It is a sequence of textual tests, not a parser. *working gets the text as the test that ended
// the check left it: unchanged after the tests on the raw text, without blanks after the forbidden
// pairs, and with every variable replaced by its state after the substitution.
// Returns true when the expression is invalid.
bool expressionInvalid(const QString &text, const QVector<int> &states, QString *working);

// Reduces a substituted expression in place by fixed replacement rules. Returns true when fewer
// than two characters are left (the verdict), false when a pass no longer shortens the text.
bool reduceExpression(QString *expression);

// "x1 & x2 & ... & xN"; "x0" when there are no rows.
QString defaultExpression(int rows);

#endif
