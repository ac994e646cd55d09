/*
 * Tests the expression checker and the default expression builder with data-driven rows.
 * expressionInvalid takes text over x-numbered variables and a vector of row states, returns
 * whether the text is invalid, and writes a working string to its third argument. In that string,
 * per these rows, each variable is replaced by its row's state. defaultExpression builds the text
 * for a number of rows, and that text is checked in turn against states of the same length.
 */
#include "expression.h"

#include <QtTest>

using States = QVector<int>;

// Needs no application object: each slot calls the two functions directly and compares what they
// return.
class TstExpression : public QObject
{
    Q_OBJECT

private slots:
    void check_data();
    void check();
    void defaultText_data();
    void defaultText();
};

void TstExpression::check_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<States>("states");
    QTest::addColumn<bool>("invalid");
    // What the function leaves in its out-parameter, compared in every row, whether or not the
    // text is invalid.
    QTest::addColumn<QString>("working");

    // x<n> reads entry n-1, so against {1, 0, 1}, x1 and x3 give 1 and x2 gives 0.
    const States three{1, 0, 1};
    QTest::newRow("and of a group") << "x1 & (x2 | x3)" << three << false << "1&(0|1)";
    QTest::newRow("empty") << "" << three << false << "";
    QTest::newRow("one blank") << " " << three << false << "";
    QTest::newRow("lone and") << "&" << three << false << "&";
    // No operator is required between variables: "x1 x2" is valid and joins as "10".
    QTest::newRow("side by side") << "x1 x2" << three << false << "10";
    QTest::newRow("parentheses reversed") << ")x1(" << three << false << ")1(";
    QTest::newRow("trailing and") << "x1&" << three << false << "1&";
    // The table expects an index that overflows int to fall back to its first digit, with the rest
    // kept as written: x11111111111 reads x1 and then ten ones.
    QTest::newRow("number beyond int") << "x11111111111" << three << false << "11111111111";
    QTest::newRow("int max is too high") << "x2147483647" << three << true << "x2147483647";
    // Likewise x2147483648 reads x2, which is state 0, followed by the digits 147483648.
    QTest::newRow("int max + 1 reads 0") << "x2147483648" << three << false << "0147483648";
    QTest::newRow("lone x") << "x" << three << true << "x";
    QTest::newRow("lone digit") << "1" << three << true << "1";
    QTest::newRow("opens with a digit") << "1&x1" << three << true << "1&x1";
    QTest::newRow("digit after a blank") << "x 1" << three << true << "x 1";
    QTest::newRow("digit after an operator") << "x1&2" << three << true << "x1&2";
    QTest::newRow("digit in parentheses") << "(1)" << three << true << "(1)";
    QTest::newRow("open parenthesis") << "(x1" << three << true << "(x1";
    QTest::newRow("close parenthesis") << "x1)" << three << true << "x1)";
    QTest::newRow("beyond the entries") << "x4" << three << true << "x4";
    QTest::newRow("beyond, with blanks") << "x1 & x9" << three << true << "x1 & x9";
    QTest::newRow("double and") << "x1 && x2" << three << true << "x1&&x2";
    QTest::newRow("double and by blank") << "x1 & & x2" << three << true << "x1&&x2";
    QTest::newRow("double or") << "x1 || x2" << three << true << "x1||x2";
    QTest::newRow("and before close") << "(x1 &)" << three << true << "(x1&)";
    QTest::newRow("or before close") << "(x1 |)" << three << true << "(x1|)";
    QTest::newRow("and after open") << "(& x1)" << three << true << "(&x1)";
    QTest::newRow("or after open") << "(| x1)" << three << true << "(|x1)";
    QTest::newRow("leading zero") << "x01" << three << true << "x01";
    QTest::newRow("x0") << "x0" << three << true << "x0";
    QTest::newRow("double x") << "xx1" << three << true << "xx1";
    QTest::newRow("empty parentheses") << "x1 ( )" << three << true << "x1()";
    QTest::newRow("x at the end") << "x1x" << three << true << "1x";
    QTest::newRow("x before operator") << "x & x1" << three << true << "x&1";
    QTest::newRow("upper-case X") << "X1" << three << true << "X1";
    // Only the space counts as a blank: a tab stays in the working string and leaves the text
    // valid.
    QTest::newRow("tab is no blank") << "x1\t& x2" << three << false << "1\t&0";
    QTest::newRow("non-ASCII digit after x")
        << QString::fromUtf8("x\u0661") << three << true << QString::fromUtf8("x\u0661");
    QTest::newRow("non-ASCII digit in a run")
        << QString::fromUtf8("x1\u0661") << three << false << QString::fromUtf8("1\u0661");
    QTest::newRow("non-ASCII digit makes no number")
        << QString::fromUtf8("x5\u0661 ") << three << true << QString::fromUtf8("x5\u0661");
    QTest::newRow("non-ASCII digit first")
        << QString::fromUtf8("\u0661") << three << true << QString::fromUtf8("\u0661");
    QTest::newRow("minus from the file") << "-" << three << false << "-";

    // A pending state of -1 is written as "-1", so "x1 & x2" becomes "1&-1".
    const States pending{1, -1, 1};
    QTest::newRow("pending state") << "x1 & x2" << pending << false << "1&-1";
    QTest::newRow("pending, then lone x") << "x2 & x" << pending << true << "-1&x";

    // All twelve entries are 1 except entry 11, so x12 reads 0. "x12 | x1" giving "0|1" shows the
    // whole digit run is read, not x1 followed by a literal 2.
    States twelve(12, 1);
    twelve[11] = 0;
    QTest::newRow("x12 before x1") << "x12 | x1" << twelve << false << "0|1";
    QTest::newRow("x10 and x1") << "x1&x10" << twelve << false << "1&1";

    // With no entries, every variable lies beyond them, while empty text is still valid.
    QTest::newRow("no entries, variable") << "x1" << States() << true << "x1";
    QTest::newRow("no entries, empty") << "" << States() << false << "";
    QTest::newRow("no entries, default") << "x0" << States() << true << "x0";
}

void TstExpression::check()
{
    QFETCH(QString, text);
    QFETCH(States, states);
    QFETCH(bool, invalid);
    QFETCH(QString, working);

    // A preset value that no row expects, so the comparison fails unless the function overwrote
    // it.
    QString actual = QStringLiteral("stale");
    QCOMPARE(expressionInvalid(text, states, &actual), invalid);
    QCOMPARE(actual, working);
}

void TstExpression::defaultText_data()
{
    QTest::addColumn<int>("rows");
    QTest::addColumn<QString>("text");
    QTest::addColumn<bool>("invalid");

    // Zero rows produce "x0", which is invalid against an empty state vector.
    QTest::newRow("none") << 0 << "x0" << true;
    QTest::newRow("one") << 1 << "x1" << false;
    QTest::newRow("three") << 3 << "x1 & x2 & x3" << false;
    QTest::newRow("twelve") << 12 << "x1 & x2 & x3 & x4 & x5 & x6 & x7 & x8 & x9 & x10 & x11 & x12"
                            << false;
}

void TstExpression::defaultText()
{
    QFETCH(int, rows);
    QFETCH(QString, text);
    QFETCH(bool, invalid);

    QCOMPARE(defaultExpression(rows), text);
    QString working;
    // The default text is checked against all-1 states of its own length: valid for one row or
    // more.
    QCOMPARE(expressionInvalid(text, States(rows, 1), &working), invalid);
}

QTEST_APPLESS_MAIN(TstExpression)
#include "tst_expression.moc"
