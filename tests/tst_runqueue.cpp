#include "runfixture.h"

// Runs that wait for a place among the processes the limit on open files leaves room for.
class RunQueueTest : public RunnerTest
{
    Q_OBJECT

private slots:
    void waitForPlace_data();
    void waitForPlace();
    void waitingHoldsNoDescriptor();
    void startsFailingAtOnce();
    void timeLimitFromStart();
    void releasedWhileWaiting_data();
    void releasedWhileWaiting();
};

// Runs beyond the room the limit on open files leaves wait, and start in order as places free.
void RunQueueTest::waitForPlace_data()
{
    QTest::addColumn<int>("places");
    QTest::addColumn<QStringList>("commands");
    QTest::addColumn<int>("started");
    QTest::addColumn<QList<int>>("results");

    QTest::newRow("five runs, two places")
        << 2
        << QStringList{"{H} sleep 300", "{H} sleep 300", "{H} sleep 300", "{H} sleep 300",
                       "{H} sleep 300"}
        << 2 << QList<int>{0, 0, 0, 0, 0};
    QTest::newRow("failing starts in the queue")
        << 1 << QStringList{"{H} sleep 200", "{M}", "{M}", "{M}", "{H} exit 3"} << 1
        << QList<int>{0, -1, -1, -1, 3};
    QTest::newRow("a failed start frees its place")
        << 1 << QStringList{"{M}", "{H} sleep 100 4"} << 1 << QList<int>{-1, 4};
    QTest::newRow("place kept from stage to stage")
        << 1 << QStringList{"{H} sleep 200 | {H} sleep 200 | {H} exit 5", "{H} exit 0"} << 1
        << QList<int>{5, 0};
}

void RunQueueTest::waitForPlace()
{
    QFETCH(int, places);
    QFETCH(QStringList, commands);
    QFETCH(int, started);
    QFETCH(QList<int>, results);

    QVERIFY(allowProcesses(places));
    std::vector<std::unique_ptr<Run>> runs;
    QList<ExecCommand *> order;
    for (const QString &command : commands) {
        runs.push_back(std::make_unique<Run>());
        connect(&runs.back()->runner, &ExecCommand::allfinished,
                [&order](ExecCommand *runner) { order.append(runner); });
        runs.back()->runner.run(line(command));
    }
    int begun = 0;
    for (const auto &run : runs)
        begun += !run->runner.stageStates.startsWith('0');
    QCOMPARE(begun, started);

    QList<int> got;
    for (const auto &run : runs) {
        while (run->spy.isEmpty()) {
            QVERIFY(childCount() <= places);
            QVERIFY(run->spy.wait(eventually) || !run->spy.isEmpty());
        }
        QCOMPARE(run->spy.count(), 1);
        got.append(run->runner.result);
    }
    QCOMPARE(got, results);
    if (places == 1) {
        for (int k = 0; k < order.size(); ++k)
            QCOMPARE(order.at(k), &runs.at(k)->runner);
    }
}

// Nor does it hold hops: each is made when its writer starts.
void RunQueueTest::waitingHoldsNoDescriptor()
{
    QTemporaryDir temp;
    QVERIFY(temp.isValid());
    qputenv("TMPDIR", QFile::encodeName(temp.path()));
    QVERIFY(allowProcesses(1));
    Run first;
    first.runner.run(line("{H} sleep 200"));
    const int open = descriptorCount();
    Run waiting;
    waiting.runner.run(line("{H} write 10 | {H} read | {H} expect 3"));
    QCOMPARE(waiting.runner.stageStates, "000");
    QCOMPARE(descriptorCount(), open);
    QVERIFY(waiting.spy.wait(eventually));
    QCOMPARE(waiting.runner.result, 0);
    QVERIFY(QDir(temp.path()).entryList(QDir::Files).isEmpty());
}

// With no descriptor left at all, waiting runs fail inside their start, one after another.
void RunQueueTest::startsFailingAtOnce()
{
    QVERIFY(allowProcesses(1));
    Run first;
    first.runner.run(line("{H} sleep 200"));
    rlimit none;
    QVERIFY(getrlimit(RLIMIT_NOFILE, &none) == 0);
    none.rlim_cur = descriptorCount() - 2;
    QVERIFY(setrlimit(RLIMIT_NOFILE, &none) == 0);
    std::vector<std::unique_ptr<Run>> waiting;
    for (int k = 0; k < 3; ++k) {
        waiting.push_back(std::make_unique<Run>());
        waiting.back()->runner.run(line("{H} exit 0"));
        QCOMPARE(waiting.back()->runner.stageStates, "0");
    }
    QVERIFY(first.spy.wait(eventually));
    QCOMPARE(first.runner.result, 0);
    for (const auto &run : waiting) {
        QCOMPARE(run->spy.count(), 1);
        QCOMPARE(run->runner.result, -1);
    }
}

// A run that waited for its place is not cut short for the time it waited: the second run
// waits the whole bound, until the first is killed by it, and then ends in milliseconds.
void RunQueueTest::timeLimitFromStart()
{
    QVERIFY(allowProcesses(1));
    ExecCommand::setDefaultBoundForTests(5000);
    Run first, second;
    first.runner.run(line("{H} block"));
    second.runner.run(line("{H} exit 0"));
    QCOMPARE(second.runner.stageStates, "0");
    QVERIFY(second.spy.wait(eventually) || !second.spy.isEmpty());
    QCOMPARE(first.runner.result, -1);
    QCOMPARE(second.runner.result, 0);
}

// A runner released while it waits, or while it holds its place, leaves the queue going.
void RunQueueTest::releasedWhileWaiting_data()
{
    QTest::addColumn<bool>("holding");
    QTest::newRow("waiting") << false;
    QTest::newRow("holding its place") << true;
}

void RunQueueTest::releasedWhileWaiting()
{
    QFETCH(bool, holding);
    QVERIFY(allowProcesses(1));
    auto first = std::make_unique<Run>();
    first->runner.run(line(holding ? "{H} block" : "{H} sleep 200"));
    auto second = std::make_unique<Run>();
    second->runner.run(line("{H} exit 0"));
    Run third;
    third.runner.run(line("{H} exit 4"));
    QCOMPARE(third.runner.stageStates, "0");

    if (holding)
        QTest::ignoreMessage(QtWarningMsg, QRegularExpression("Destroyed while process"));
    (holding ? first : second).reset();
    QTRY_COMPARE_WITH_TIMEOUT(third.spy.count(), 1, eventually);
    QCOMPARE(third.runner.result, 4);
    if (holding)
        QCOMPARE(second->runner.result, 0);
    else
        QCOMPARE(first->runner.result, 0);
}

QTEST_GUILESS_MAIN(RunQueueTest)
#include "tst_runqueue.moc"
