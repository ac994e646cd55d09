#include "hopbudget.h"
#include "runqueue.h"
#include "stagestarts.h"
#include "waits.h"

#include <QtTest>

// What the runners of the tool share, each owner alone, with plain numbers.
class TstRunnerState : public QObject
{
    Q_OBJECT
private slots:
    void queueBegins_data();
    void queueBegins();
    void queueDoesNotNest();
    void budgetShare_data();
    void budgetShare();
    void budgetCountsClosedUntilExec();
};

static int capacity = 0;

// Runs begin at once while slots are free and none waits; the rest wait in order, begin as
// slots come back, and a run dropped while it waits never begins. A run dropped while it holds
// a slot begins nobody until the event loop runs.
void TstRunnerState::queueBegins_data()
{
    QTest::addColumn<int>("slotCount");
    QTest::addColumn<int>("runs");
    QTest::addColumn<QList<int>>("atOnce");
    QTest::newRow("one slot") << 1 << 4 << QList<int>{0};
    QTest::newRow("two slots") << 2 << 5 << QList<int>{0, 1};
    QTest::newRow("slots enough") << 8 << 3 << QList<int>{0, 1, 2};
}

void TstRunnerState::queueBegins()
{
    QFETCH(int, slotCount);
    QFETCH(int, runs);
    QFETCH(QList<int>, atOnce);

    capacity = slotCount;
    RunQueue queue([] { return capacity; });
    QList<int> begun;
    std::vector<int> keys(runs);
    for (int k = 0; k < runs; ++k)
        queue.add(&keys[k], [&begun, k] { begun.append(k); });
    QCOMPARE(begun, atOnce);

    // The last one waiting leaves the line; the first run ends, its slot goes to the next.
    const int waiting = runs - atOnce.size();
    if (waiting > 0)
        queue.drop(&keys[runs - 1], false);
    queue.release();
    queue.beginWaiting();
    QList<int> expected = atOnce;
    if (waiting > 1)
        expected.append(atOnce.size());
    QCOMPARE(begun, expected);

    // A run that goes while it holds a slot begins the next only from the event loop.
    queue.drop(&keys[0], true);
    QCOMPARE(begun, expected);
    if (waiting > 2)
        expected.append(atOnce.size() + 1);
    QTRY_COMPARE_WITH_TIMEOUT(begun, expected, eventually);
}

// A run that ends inside its begin comes back to the queue: the waiting begin one after
// another, not inside each other.
void TstRunnerState::queueDoesNotNest()
{
    capacity = 1;
    RunQueue queue([] { return capacity; });
    int depth = 0, deepest = 0, begun = 0;
    const auto endAtOnce = [&] {
        ++begun;
        deepest = std::max(deepest, ++depth);
        queue.release();
        queue.beginWaiting();
        --depth;
    };
    int first = 0;
    queue.add(&first, [] {});
    std::vector<int> keys(100);
    for (int &key : keys)
        queue.add(&key, endAtOnce);
    QCOMPARE(begun, 0);
    queue.release();
    queue.beginWaiting();
    QCOMPARE(begun, 100);
    QCOMPARE(deepest, 1);
}

// Together the hops hold at most half of what their folder would have without them.
void TstRunnerState::budgetShare_data()
{
    QTest::addColumn<qint64>("held");
    QTest::addColumn<qint64>("free");
    QTest::addColumn<qint64>("share");
    QTest::newRow("nothing held") << qint64(0) << qint64(1000) << qint64(500);
    QTest::newRow("some held") << qint64(100) << qint64(1000) << qint64(450);
    QTest::newRow("half held") << qint64(500) << qint64(500) << qint64(0);
    QTest::newRow("more than half held") << qint64(1000) << qint64(0) << qint64(0);
    QTest::newRow("nothing free") << qint64(0) << qint64(0) << qint64(0);
}

void TstRunnerState::budgetShare()
{
    QFETCH(qint64, held);
    QFETCH(qint64, free);
    QFETCH(qint64, share);

    StageStarts starts;
    HopBudget budget(starts);
    budget.grow(held);
    QCOMPARE(budget.held(), held);
    QCOMPARE(budget.share(free), share);
}

// A hop closed while a child forked meanwhile has not reached its exec still counts until that
// child has; starts made after the close do not hold it.
void TstRunnerState::budgetCountsClosedUntilExec()
{
    StageStarts starts;
    HopBudget budget(starts);
    budget.grow(300);
    budget.close(100);
    QCOMPARE(budget.held(), 200);

    const quint64 early = starts.begin();
    budget.close(200);
    const quint64 late = starts.begin();
    QCOMPARE(budget.held(), 200);
    QVERIFY(!starts.allReachedExec(late));
    starts.reachedExec(early);
    QCOMPARE(budget.held(), 0);
    QVERIFY(!starts.allReachedExec(late));
    starts.reachedExec(late);
    QVERIFY(starts.allReachedExec(starts.newest()));
}

QTEST_GUILESS_MAIN(TstRunnerState)
#include "tst_runnerstate.moc"
