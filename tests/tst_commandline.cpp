/*
 * Checks how cutCommandLine splits a line into pipeline stages: cut_data pairs each input line
 * with the stages expected, and cut flattens every returned Stage into its program followed by its
 * arguments and compares the lists. The rows pin down which characters split words and stages,
 * which are kept as they are, and when the whole line yields no stage.
 */
#include "commandline.h"

#include <QtTest>

// Each stage as its program followed by its arguments.
using Stages = QVector<QStringList>;

class TstCommandLine : public QObject
{
    Q_OBJECT
private slots:
    void cut_data();
    void cut();
};

void TstCommandLine::cut_data()
{
    QTest::addColumn<QString>("line");
    QTest::addColumn<Stages>("stages");

    const Stages prog{{"prog", "a", "b"}};
    const Stages genFilter{{"gen", "x"}, {"filter"}};

    QTest::newRow("one stage") << "prog a b" << prog;
    QTest::newRow("runs of blanks") << "  prog   a   b " << prog;
    QTest::newRow("two stages") << "gen x|filter -v y"
                                << Stages{{"gen", "x"}, {"filter", "-v", "y"}};
    // Bars with nothing between them make no stage, unlike a stage of blanks only, which empties
    // the whole result below.
    QTest::newRow("doubled bar") << "gen x || filter" << genFilter;
    QTest::newRow("outer bars") << "|gen x|filter|" << genFilter;
    QTest::newRow("bars with blanks inside") << "|gen x |||  filter |" << genFilter;
    // Only spaces split words; the program word loses whitespace around it, so a tab there
    // vanishes and a program of tabs or newlines counts as missing, while arguments keep theirs.
    QTest::newRow("tab after program") << "prog\t a" << Stages{{"prog", "a"}};
    QTest::newRow("tab before program") << "\tprog a" << Stages{{"prog", "a"}};
    QTest::newRow("tab inside program word") << "prog\ta b" << Stages{{"prog\ta", "b"}};
    QTest::newRow("tab at end of argument") << "prog a\t" << Stages{{"prog", "a\t"}};
    QTest::newRow("argument of a tab alone") << "prog \t" << Stages{{"prog", "\t"}};
    QTest::newRow("double quotes") << "prog \"a b\"" << Stages{{"prog", "\"a", "b\""}};
    // Quotes and backslashes protect nothing: the bar inside '|' still ends the stage, leaving a
    // lone quote on each side.
    QTest::newRow("single quotes") << "prog 'a' '|'" << Stages{{"prog", "'a'", "'"}, {"'"}};
    QTest::newRow("backslashes") << "prog a\\ b\\|c" << Stages{{"prog", "a\\", "b\\"}, {"c"}};
    QTest::newRow("three stages") << "a 1|b|c 3 4" << Stages{{"a", "1"}, {"b"}, {"c", "3", "4"}};

    // A line with a stage lacking its program gives no stage at all.
    QTest::newRow("empty") << "" << Stages{};
    QTest::newRow("blanks") << "   " << Stages{};
    QTest::newRow("bar") << "|" << Stages{};
    QTest::newRow("bars and blanks only") << " | ||  | " << Stages{};
    QTest::newRow("blank stage between bars") << "gen x | | filter" << Stages{};
    QTest::newRow("blank first stage") << " | gen x" << Stages{};
    QTest::newRow("blank last stage") << "gen x | " << Stages{};
    QTest::newRow("tab as program") << "\t" << Stages{};
    QTest::newRow("tab as program with argument") << "gen x | \t y" << Stages{};
    QTest::newRow("tab and newline as program") << "\t\n a" << Stages{};
}

void TstCommandLine::cut()
{
    QFETCH(QString, line);
    QFETCH(Stages, stages);

    Stages got;
    // The program goes first, so an expected row's first string is checked as the program and the
    // rest as its arguments.
    for (const Stage &stage : cutCommandLine(line))
        got.append(QStringList{stage.program} + stage.arguments);
    QCOMPARE(got, stages);
}

QTEST_GUILESS_MAIN(TstCommandLine)
#include "tst_commandline.moc"
