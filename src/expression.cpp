#include "expression.h"

#include <QString>
#include <QVector>

namespace
{

const QLatin1Char variableLetter('x');

// Every digit must belong to a variable: only digits may stand between it and an "x" on its left.
bool digitsPlaced(const QString &text)
{
    bool afterLetter = false;
    for (const QChar c : text) {
        if (c.isDigit()) {
            if (!afterLetter)
                return false;
        } else {
            afterLetter = c == variableLetter;
        }
    }
    return true;
}

// A number that does not fit an int reads 0 and passes; the substitution then takes its head.
bool numbersInRange(const QString &text, int count)
{
    for (int i = 0; i + 1 < text.size(); ++i) {
        if (text.at(i) != variableLetter)
            continue;
        int end = i + 1;
        while (end < text.size() && text.at(end).isDigit())
            ++end;
        if (text.mid(i + 1, end - i - 1).toInt() > count)
            return false;
    }
    return true;
}

bool holdsForbiddenPair(const QString &text)
{
    static const char *const pairs[] = {"&&", "||", "&)", "|)", "(&", "(|", "x0", "xx", "()"};
    for (const char *pair : pairs) {
        if (text.contains(QLatin1String(pair)))
            return true;
    }
    return false;
}

} // namespace

bool expressionInvalid(const QString &text, const QVector<int> &states, QString *working)
{
    *working = text;
    if (text.count(QLatin1Char('(')) != text.count(QLatin1Char(')')))
        return true;
    if (!digitsPlaced(text))
        return true;
    const int count = states.size();
    if (!numbersInRange(text, count))
        return true;
    working->remove(QLatin1Char(' '));
    if (holdsForbiddenPair(*working))
        return true;
    // Highest first, so that x12 is replaced whole before x1 is looked for.
    for (int i = count - 1; i >= 0; --i)
        working->replace(variableLetter + QString::number(i + 1), QString::number(states.at(i)));
    return working->contains(variableLetter);
}

bool reduceExpression(QString *expression)
{
    static const char *const rules[][2] = {{"0&0", "0"}, {"0&1", "0"}, {"1&0", "0"}, {"1&1", "1"},
                                           {"0|0", "0"}, {"0|1", "1"}, {"1|0", "1"}, {"1|1", "1"},
                                           {"(0)", "0"}, {"(1)", "1"}};
    while (expression->size() >= 2) {
        const int before = expression->size();
        for (const auto &rule : rules)
            expression->replace(QLatin1String(rule[0]), QLatin1String(rule[1]));
        if (expression->size() == before)
            return false;
    }
    return true;
}

QString defaultExpression(int rows)
{
    QString text;
    for (int i = 1; i < rows; ++i)
        text += variableLetter + QString::number(i) + QLatin1String(" & ");
    return text + variableLetter + QString::number(rows);
}
