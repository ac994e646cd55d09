#include "procfs.h"
#include "quorvelprobe.h"

#include <QEventLoop>
#include <QTest>
#include <sys/resource.h>

static const QString helper = TESTHELPER;

// What a run may leave behind, read from /proc and the private temporary folder.
struct HeldResources {
    int descriptors;
    int children; // zombies included
    int hops;     // in the private temporary folder, by name or held without one

    bool operator==(const HeldResources &other) const
    {
        return descriptors == other.descriptors && children == other.children && hops == other.hops;
    }
};

namespace QTest
{
template <> char *toString(const HeldResources &l)
{
    return qstrdup(QString("%1 descriptors, %2 children, %3 hops")
                       .arg(l.descriptors)
                       .arg(l.children)
                       .arg(l.hops)
                       .toLatin1());
}
} // namespace QTest

static HeldResources heldResources()
{
    // Runners and their processes go by deferred deletion.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    settle();
    const QString folder = QDir::tempPath();
    return {descriptorCount(), childCount(),
            int(QDir(folder).entryList(QDir::Files).size()) +
                filesHeld(QCoreApplication::applicationPid(), folder)};
}

// Waits for the end of the pending full run (pbStart enabled again) without polling. However
// long a thousand rows take on a slow machine, every ceiling sees a check report: only a run
// that stops reporting fails.
static bool waitForRun(const QuorvelProbe &probe)
{
    struct Watch : QObject {
        QPushButton *button;
        QEventLoop loop;
        bool eventFilter(QObject *, QEvent *event) override
        {
            if (event->type() == QEvent::EnabledChange && button->isEnabled())
                loop.quit();
            return false;
        }
    } watch;
    QPushButton *start = probe.ui()->pbStart;
    watch.button = start;
    start->installEventFilter(&watch);
    int left = probe.runnersInFlight();
    QTimer ceiling;
    QObject::connect(&ceiling, &QTimer::timeout, [&] {
        if (probe.runnersInFlight() == left)
            watch.loop.quit();
        left = probe.runnersInFlight();
    });
    ceiling.start(eventually);
    if (!start->isEnabled())
        watch.loop.exec();
    start->removeEventFilter(&watch);
    return start->isEnabled();
}

// Row k's check: a pass, a failure, or a pass through a two-stage pipeline with a hop;
// with pipelines, a three-stage pipeline that passes or fails.
static QString command(int k, bool pipelines)
{
    if (pipelines) {
        return QString("%1 write 100 | %1 read | %1 expect %2").arg(helper).arg(k % 3 == 1 ? 5 : 4);
    }
    switch (k % 3) {
    case 0:
        return helper + " exit 0";
    case 1:
        return helper + " exit 1";
    default:
        return helper + " write 100 | " + helper + " expect 100";
    }
}

static QByteArray settings(int rows, bool pipelines = false)
{
    QStringList lines{QString::number(testPeriod), "x1"};
    for (int k = 0; k < rows; ++k)
        lines.append(command(k, pipelines));
    return lines.join('\n').toUtf8();
}

static QList<int> expectedStates(int rows)
{
    QList<int> states;
    for (int k = 0; k < rows; ++k)
        states.append(k % 3 == 1 ? 0 : 1);
    return states;
}

class LoadTest : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void cleanup();
    void manyAtOnce_data();
    void manyAtOnce();
    void manyRuns();

private:
    QTemporaryDir tmp;
    rlimit files{};
};

// A temporary folder of our own, so that hop files of other programs do not count.
void LoadTest::initTestCase()
{
    QVERIFY(tmp.isValid());
    qputenv("TMPDIR", tmp.path().toLocal8Bit());
    QVERIFY(getrlimit(RLIMIT_NOFILE, &files) == 0);

    // Qt's first processes set up what stays; a pending check shows in what is counted.
    SettingsFolder folder(settings("x1", {helper + " sleep 300 | " + helper + " exit 0"}));
    const HeldResources idle = heldResources();
    Quorvel window;
    const HeldResources running = heldResources();
    QCOMPARE(running.children, idle.children + 1);
    QVERIFY(running.descriptors > idle.descriptors);
    QCOMPARE(running.hops, idle.hops + 1);
    QVERIFY(waitForRun(QuorvelProbe{&window}));
}

void LoadTest::cleanup()
{
    QVERIFY(setrlimit(RLIMIT_NOFILE, &files) == 0);
}

// 1000 rows at once (200 sanitized), also with the soft limit on open files that many desktops set.
void LoadTest::manyAtOnce_data()
{
    QTest::addColumn<rlim_t>("softLimit");
    QTest::addColumn<bool>("pipelines");
    const rlim_t desktop = std::min<rlim_t>(1024, files.rlim_max);
    QTest::newRow("limits as given") << files.rlim_cur << false;
    QTest::newRow("soft limit 1024") << desktop << false;
    QTest::newRow("soft limit 1024, pipelines of three") << desktop << true;
}

void LoadTest::manyAtOnce()
{
    QFETCH(rlim_t, softLimit);
    QFETCH(bool, pipelines);
    const rlimit lowered{softLimit, files.rlim_max};
    QVERIFY(setrlimit(RLIMIT_NOFILE, &lowered) == 0);
    const int rows = sized(1000, 200);
    const HeldResources before = heldResources();
    {
        SettingsFolder folder(settings(rows, pipelines));
        Quorvel window;
        QuorvelProbe probe{&window};
        QVERIFY(waitForRun(probe));
        QCOMPARE(probe.states(), expectedStates(rows));
        QCOMPARE(
            probe.trayIcon()->toolTip(),
            QString("%1 of %2 tests is successful").arg(expectedStates(rows).count(1)).arg(rows));
        QCOMPARE(probe.runnersInFlight(), 0);
    }
    QCOMPARE(heldResources(), before);
}

// One full run after another (1000, 100 sanitized), driven as the repeat timer drives them;
// nothing piles up.
void LoadTest::manyRuns()
{
    const int rows = 6;
    const int runs = sized(1000, 100);
    const int warmUp = sized(50, 10);
    SettingsFolder folder(settings(rows));
    Quorvel window;
    QuorvelProbe probe{&window};
    QVERIFY(waitForRun(probe));
    HeldResources before{};
    long memory = 0;
    for (int run = 1; run <= runs; ++run) {
        if (run == warmUp) {
            before = heldResources();
            memory = memoryKiB();
        }
        QMetaObject::invokeMethod(&window, "update");
        QVERIFY(waitForRun(probe));
        QCOMPARE(probe.states(), expectedStates(rows));
    }
    QCOMPARE(probe.trayIcon()->toolTip(), QString("4 of 6 tests is successful"));
    QCOMPARE(heldResources(), before);
    const long grown = memoryKiB() - memory;
    qInfo("memory grew by %ld KiB over %d runs", grown, runs - warmUp);
    QVERIFY2(grown < 1024, qPrintable(QString("grew by %1 KiB").arg(grown)));
}

QTEST_MAIN(LoadTest)
#include "tst_load.moc"
