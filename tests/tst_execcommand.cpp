#include "runfixture.h"

// The runner: the stages of a command line, the verdict of their codes, its bound.
class TstExecCommand : public RunnerTest
{
    Q_OBJECT

private slots:
    void metaType();
    void run_data();
    void run();
    void noRunnableStage_data();
    void noRunnableStage();
    void rowKept_data();
    void rowKept();
    void ownBound();
    void boundEndsGroup_data();
    void boundEndsGroup();
};

void TstExecCommand::metaType()
{
    ExecCommand runner(0);
    const int id = QMetaType::type("ExecCommand*");
    QVERIFY(id != QMetaType::UnknownType);
    QCOMPARE(id, qMetaTypeId<ExecCommand *>());
}

void TstExecCommand::run_data()
{
    QTest::addColumn<QString>("command");
    QTest::addColumn<int>("limit");
    QTest::addColumn<int>("result");
    QTest::addColumn<QString>("states");
    QTest::addColumn<QStringList>("stamped");

    const int tenMinutes = 10 * 60 * 1000;
    const QStringList none;
    const QStringList a{"a"};
    const QStringList ab{"a", "b"};

    QTest::newRow("exit 3") << "{H} exit 3" << tenMinutes << 3 << "2" << none;
    // b would stamp first if it ran beside a.
    QTest::newRow("b after a, a's code ignored")
        << "{H} stamp {F} a 300 1 | {H} stamp {F} b" << tenMinutes << 0 << "22" << ab;
    QTest::newRow("last code counts")
        << "{H} stamp {F} a | {H} stamp {F} b 0 5" << tenMinutes << 5 << "22" << ab;
    QTest::newRow("three stages") << "{H} stamp {F} a 100 | {H} stamp {F} b 100 7 | {H} stamp {F} c"
                                  << tenMinutes << 0 << "222" << QStringList{"a", "b", "c"};

    QTest::newRow("first stage reads to the end") << "{H} read" << tenMinutes << 0 << "2" << none;
    QTest::newRow("end of input is passed on")
        << "{H} read | {H} expect 2" << tenMinutes << 0 << "22" << none;
    QTest::newRow("64 MiB hop") << "{H} write 67108864 | {H} expect 67108864" << tenMinutes << 0
                                << "22" << none;
    QTest::newRow("64 MiB over two hops")
        << "{H} write 67108864 | {H} read | {H} expect 9" << tenMinutes << 0 << "222" << none;
    // Some programs behave otherwise when their output goes nowhere.
    QTest::newRow("last stage writes into a pipe")
        << "{H} outpipe" << tenMinutes << 0 << "2" << none;
    QTest::newRow("last of two writes into a pipe")
        << "{H} exit 0 | {H} outpipe" << tenMinutes << 0 << "22" << none;
    QTest::newRow("standard error not passed on")
        << "{H} write 1000000 0 2 | {H} expect 0" << tenMinutes << 0 << "22" << none;

    QTest::newRow("only stage missing") << "{M}" << tenMinutes << -1 << "1" << none;
    QTest::newRow("first stage missing")
        << "{M} | {H} stamp {F} b" << tenMinutes << -1 << "10" << none;
    QTest::newRow("second of three missing")
        << "{H} stamp {F} a | {M} | {H} stamp {F} c" << tenMinutes << -1 << "210" << a;
    QTest::newRow("second of three a directory")
        << "{H} stamp {F} a | {D} | {H} stamp {F} c" << tenMinutes << -1 << "210" << a;

    // A crash reports an error and then a finish: only the error counts.
    QTest::newRow("crash") << "{H} crash" << tenMinutes << -1 << "1" << none;
    QTest::newRow("crash in first stage")
        << "{H} crash | {H} stamp {F} b" << tenMinutes << -1 << "10" << none;
    QTest::newRow("crash in last stage")
        << "{H} stamp {F} a | {H} crash" << tenMinutes << -1 << "21" << a;

    // A stage the bound ends never ends by itself; one that ends inside it takes milliseconds
    // of many seconds, however slowly the machine starts processes.
    QTest::newRow("time limit") << "{H} block" << 300 << -1 << "1" << none;
    QTest::newRow("time limit in second stage")
        << "{H} stamp {F} a | {H} block | {H} stamp {F} c" << 5000 << -1 << "210" << a;
    QTest::newRow("time limit not reached") << "{H} exit 4" << 60000 << 4 << "2" << none;
}

void TstExecCommand::run()
{
    QFETCH(QString, command);
    QFETCH(int, limit);
    QFETCH(int, result);
    QFETCH(QString, states);
    QFETCH(QStringList, stamped);

    ExecCommand::setDefaultBoundForTests(limit);
    Run run;
    run.runner.run(line(command));
    QTRY_COMPARE_WITH_TIMEOUT(run.spy.count(), 1, eventually);
    QCOMPARE(run.spy.at(0).at(0).value<ExecCommand *>(), &run.runner);
    QCOMPARE(run.runner.result, result);
    QCOMPARE(run.runner.stageStates, states);
    QCOMPARE(run.runner.processes.size(), states.size());

    // Whatever the processes report later changes nothing: a crash's finish comes with its
    // error, and a killed stage's after its kill.
    QCoreApplication::processEvents();
    QCOMPARE(run.spy.count(), 1);
    QCOMPARE(run.runner.result, result);
    QCOMPARE(run.runner.stageStates, states);
    QCOMPARE(stamps(), stamped);
    for (QProcess *process : run.runner.processes)
        QCOMPARE(process->state(), QProcess::NotRunning);
}

void TstExecCommand::noRunnableStage_data()
{
    QTest::addColumn<QString>("command");

    QTest::newRow("empty") << "";
    QTest::newRow("bars and blanks") << " | ||  | ";
    QTest::newRow("blank stage between bars") << "{H} exit 0 |  | {H} exit 0";
    QTest::newRow("tab as program") << "\t";
    QTest::newRow("tab as later program") << "{H} stamp {F} a | \t x";
}

void TstExecCommand::noRunnableStage()
{
    QFETCH(QString, command);

    Run run;
    run.runner.run(line(command));
    QCOMPARE(run.spy.count(), 1);
    QCOMPARE(run.runner.result, -1);
    QCOMPARE(run.runner.commandLine, line(command));
    QVERIFY(run.runner.processes.isEmpty());
    QVERIFY(run.runner.stageStates.isEmpty());
    QCoreApplication::processEvents();
    QCOMPARE(run.spy.count(), 1);
    QVERIFY(stamps().isEmpty());
}

void TstExecCommand::rowKept_data()
{
    QTest::addColumn<int>("row");
    QTest::newRow("command field") << -1;
    QTest::newRow("table row") << 7;
}

void TstExecCommand::rowKept()
{
    QFETCH(int, row);

    Run run(row);
    run.runner.run(line("{H} sleep 200 2"));
    QCOMPARE(run.runner.result, -1);
    QCOMPARE(run.runner.stageStates, "1");
    QTRY_COMPARE_WITH_TIMEOUT(run.spy.count(), 1, eventually);
    QCOMPARE(run.runner.result, 2);
    QCOMPARE(run.runner.row, row);
}

// A runner takes the default bound unless it is given one of its own before it runs.
void TstExecCommand::ownBound()
{
    Run run;
    QCOMPARE(run.runner.bound(), ExecCommand::defaultBound());
    run.runner.setBound(300);
    run.runner.run(line("{H} block"));
    QTRY_COMPARE_WITH_TIMEOUT(run.spy.count(), 1, eventually);
    QCOMPARE(run.runner.result, -1);
}

// The bound ends a hung stage with whatever it started: its group leaves no process behind.
void TstExecCommand::boundEndsGroup_data()
{
    QTest::addColumn<QString>("command");
    QTest::addColumn<int>("stage");
    QTest::newRow("only stage") << "{H} spawn {P}" << 0;
    QTest::newRow("second stage") << "{H} exit 0 | {H} spawn {P}" << 1;
}

void TstExecCommand::boundEndsGroup()
{
    QFETCH(QString, command);
    QFETCH(int, stage);

    // Seconds for the stages to start the child before the bound ends them.
    ExecCommand::setDefaultBoundForTests(5000);
    Run run;
    run.runner.run(line(command));
    QTRY_VERIFY_WITH_TIMEOUT(QFile::exists(dir->filePath("pid")) || !run.spy.isEmpty(), eventually);
    QVERIFY2(run.spy.isEmpty(), "the run ended before its stage started a child");
    const qint64 group = run.runner.processes.at(stage)->processId();
    QCOMPARE(groupCount(group), 2);
    QTRY_COMPARE_WITH_TIMEOUT(run.spy.count(), 1, eventually);
    QCOMPARE(run.runner.result, -1);
    QTRY_COMPARE_WITH_TIMEOUT(groupCount(group), 0, eventually);
}

QTEST_GUILESS_MAIN(TstExecCommand)
#include "tst_execcommand.moc"
