#include "hopbudget.h"
#include "runfixture.h"
#include "smallfs.h"

#include <climits>
#include <csignal>
#include <sys/statvfs.h>

// The hops that carry one stage's output to the next, and the room they share.
class HopsTest : public RunnerTest
{
    Q_OBJECT

private slots:
    void hopFiles_data();
    void hopFiles();
    void hopFolder_data();
    void hopFolder();
    void noHopFile();
    void cutOutput_data();
    void cutOutput();
    void sharedFolder_data();
    void sharedFolder();
    void sharedRoom();
    void fileSizeLimit();
    void filesElsewhereWhole();
    void lastStageOutputDropped();

private:
    // A tmpfs of the given size and options, the hops' folder while it lives; none where no
    // tmpfs can be mounted.
    std::unique_ptr<SmallFileSystem> hopTmpfs(const QByteArray &options);
};

std::unique_ptr<SmallFileSystem> HopsTest::hopTmpfs(const QByteArray &options)
{
    auto small =
        std::make_unique<SmallFileSystem>(dir->filePath("small"), SmallFileSystem::Tmpfs, options);
    if (!small->mounted)
        return nullptr;
    qputenv("TMPDIR", QFile::encodeName(small->path));
    return small;
}

void HopsTest::hopFiles_data()
{
    QTest::addColumn<QString>("command");
    QTest::addColumn<int>("result");

    QTest::newRow("one hop") << "{H} sleep 100 | {H} exit 0" << 0;
    QTest::newRow("two hops") << "{H} write 1000 | {H} expect 1000 | {H} expect 0" << 0;
    QTest::newRow("crash between hops") << "{H} write 10 | {H} crash | {H} exit 0" << -1;
}

// Stage output waits in files of the temporary folder that have no name there: the folder
// stays empty while the writer runs, and the tool lets go of each hop once its reader holds it.
void HopsTest::hopFiles()
{
    QFETCH(QString, command);
    QFETCH(int, result);

    QTemporaryDir temp;
    QVERIFY(temp.isValid());
    qputenv("TMPDIR", QFile::encodeName(temp.path()));
    const auto listed = [&temp] {
        return QDir(temp.path()).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot);
    };
    Run run;
    run.runner.run(line(command));
    QCOMPARE(run.runner.stageStates.left(2), "10");
    QCOMPARE(listed(), QStringList());
    QCOMPARE(hopsHeld(temp.path()), 1);
    QTRY_COMPARE_WITH_TIMEOUT(run.spy.count(), 1, eventually);
    QCOMPARE(run.runner.result, result);
    QCOMPARE(listed(), QStringList());
    QCOMPARE(hopsHeld(temp.path()), 0);
}

// Hops go where TMPDIR says when the tool may write there, else into the system's folder,
// never into the root folder.
void HopsTest::hopFolder_data()
{
    QTest::addColumn<QString>("tmpdir");
    QTest::addColumn<QString>("folder"); // where the hop is; empty: the one TMPDIR names

    QTest::newRow("a folder of ours") << "{D}"
                                      << "";
    QTest::newRow("a missing folder") << "/nonexistent"
                                      << "/tmp";
    QTest::newRow("a file") << "{F}"
                            << "/tmp";
    QTest::newRow("empty") << ""
                           << "/tmp";
}

void HopsTest::hopFolder()
{
    QFETCH(QString, tmpdir);
    QFETCH(QString, folder);

    QFile(dir->filePath("stamps")).open(QIODevice::WriteOnly);
    qputenv("TMPDIR", QFile::encodeName(line(tmpdir)));
    Run run;
    run.runner.run(line("{H} exit 0 | {H} gate {G}"));
    // The reader's input, once it has one of its own.
    const auto input = [&run] {
        if (run.runner.processes.size() < 2)
            return QFileInfo();
        const qint64 reader = run.runner.processes.at(1)->processId();
        return QFileInfo(QFile::symLinkTarget(QString("/proc/%1/fd/0").arg(reader)));
    };
    QTRY_VERIFY_WITH_TIMEOUT(input().fileName().endsWith(" (deleted)") || !run.spy.isEmpty(),
                             eventually);
    QCOMPARE(input().absolutePath(), folder.isEmpty() ? line(tmpdir) : folder);
    QFile(dir->filePath("gate")).open(QIODevice::WriteOnly);
    QTRY_COMPARE_WITH_TIMEOUT(run.spy.count(), 1, eventually);
    QCOMPARE(run.runner.result, 0);
}

// Where no hop can be made, the run fails at once and starts nothing.
void HopsTest::noHopFile()
{
    // A folder of one inode, its own: no file can be made in it.
    const auto small = hopTmpfs("64k,nr_inodes=1");
    if (!small)
        QSKIP("no tmpfs can be mounted here");
    Run run;
    run.runner.run(line("{H} stamp {F} a | {H} exit 0"));
    QCOMPARE(run.spy.count(), 1);
    QCOMPARE(run.runner.result, -1);
    for (QProcess *process : run.runner.processes)
        QCOMPARE(process->processId(), 0);
    QCoreApplication::processEvents();
    QVERIFY(stamps().isEmpty());
}

// A hop holds at most half the room of the temporary folder, and a hop that would be cut, by
// its ceiling or by a full file system, fails the run instead of passing on as the whole
// output; a writer still writing is killed.
void HopsTest::cutOutput_data()
{
    QTest::addColumn<int>("kind");
    QTest::addColumn<QString>("command");
    QTest::addColumn<int>("gated");  // the stage that waits at the gate while the room goes
    QTest::addColumn<int>("killed"); // the stage killed as it writes past its ceiling
    QTest::addColumn<int>("result");

    const int tmpfs = SmallFileSystem::Tmpfs;
    QTest::newRow("hop under the ceiling")
        << tmpfs << "{H} write 300000 | {H} expect 300000" << -1 << -1 << 0;
    // The writer may be done before its last bytes reach the tool.
    QTest::newRow("hop just over the ceiling")
        << tmpfs << "{H} write 600000 | {H} expect 600000" << -1 << -1 << -1;
    QTest::newRow("hop far over the ceiling")
        << tmpfs << "{H} write 4000000 | {H} expect 4000000" << -1 << 0 << -1;
    // The first hop, still there, leaves less room for the second.
    QTest::newRow("three stages, second hop too big")
        << tmpfs << "{H} write 300000 | {H} write 4000000 | {H} expect 4000000" << -1 << 1 << -1;
    // The first hop is empty: no room comes back when its reader ends.
    QTest::newRow("full while the second stage writes")
        << tmpfs << "{H} exit 0 | {H} after {G} write 1000 | {H} read" << 1 << -1 << -1;
    // The tool writes the hop, and the blocks kept for root are room for it: no snapshot of
    // the room left to others decides.
    // A folder that reports no size sets no share: the ceiling alone bounds the hop.
    const int ramfs = SmallFileSystem::Ramfs;
    QTest::newRow("folder of no size, a hop")
        << ramfs << "{H} write 300000 | {H} expect 300000" << -1 << -1 << 0;
    QTest::newRow("folder of no size, a line")
        << ramfs << "echo hello | grep -q hello" << -1 << -1 << 0;
    QTest::newRow("full for ordinary users while an ordinary user's stage writes")
        << int(SmallFileSystem::Ext4)
        << "{H} write 1000 | setpriv --reuid=nobody --regid=nogroup --clear-groups {X} after {G} "
           "copy | {H} expect 1000"
        << 1 << -1 << 0;
}

void HopsTest::cutOutput()
{
    QFETCH(int, kind);
    QFETCH(QString, command);
    QFETCH(int, gated);
    QFETCH(int, killed);
    QFETCH(int, result);

    SmallFileSystem small(dir->filePath("small"), SmallFileSystem::Kind(kind), "1m");
    if (!small.mounted && kind == SmallFileSystem::Ramfs)
        QSKIP("no ramfs can be mounted here");
    if (!small.mounted)
        QSKIP("no small file system can be mounted here");
    if (command.contains("{X}")) {
        // Where the stage runs as nobody, it must reach its program and the gate.
        QVERIFY(QFile::copy(TESTHELPER, dir->filePath("helper")));
        QVERIFY(QFile::setPermissions(dir->path(), QFile::permissions(dir->path()) |
                                                       QFile::ExeOther | QFile::ExeGroup));
        QProcess nobody;
        nobody.start("setpriv",
                     line("--reuid=nobody --regid=nogroup --clear-groups {X} exit 0").split(' '));
        if (!nobody.waitForFinished(eventually) || nobody.exitStatus() != QProcess::NormalExit ||
            nobody.exitCode() != 0)
            QSKIP("no stage can run as nobody here");
    }
    qputenv("TMPDIR", QFile::encodeName(small.path));
    {
        Run run;
        run.runner.run(line(command));
        if (gated >= 0) {
            QTRY_VERIFY_WITH_TIMEOUT(run.runner.stageStates.at(gated) == '1' || !run.spy.isEmpty(),
                                     eventually);
            QVERIFY(small.useUp(small.path + "/filler"));
            QFile(dir->filePath("gate")).open(QIODevice::WriteOnly);
        }
        QTRY_COMPARE_WITH_TIMEOUT(run.spy.count(), 1, eventually);
        QCOMPARE(run.runner.result, result);
        if (killed >= 0)
            QCOMPARE(run.runner.processes.at(killed)->exitStatus(), QProcess::CrashExit);
        QFile::remove(small.path + "/filler");
    }
    QCOMPARE(QDir(small.path).entryList(QDir::Files), QStringList());
    QCOMPARE(hopsHeld(small.path), 0);
}

// Hops in a folder of 8 MiB that others fill and empty too: whether a hop was cut is told by
// the room as it is written, not by the room left when its writer ends. All runs start
// together; the first is watched. Gate 1 lets it write, gate 2 lets the others end, gate 3 lets
// its writer end. Its 2 MB stay under the 4 MiB of half the empty folder, so only the room as
// it writes can tell, and exceed the room left and what the pipe holds, so it is still writing
// when the room runs out. The other checks' hops fit in the half they share with it.
void HopsTest::sharedFolder_data()
{
    QTest::addColumn<QStringList>("commands");
    QTest::addColumn<QStringList>("ready"); // the stages of each run before gate 1 opens
    QTest::addColumn<bool>("fill");         // the folder is filled up before gate 1 opens
    QTest::addColumn<QList<int>>("results");

    QTest::newRow("the writer's own scratch files take the room, then go")
        << QStringList{"{H} scratch {S}/a 3900000 scratch {S}/b 3900000 write 2000000 | {H} read"}
        << QStringList{"10"} << false << QList<int>{-1};
    QTest::newRow("other checks' hops take the room, then go")
        << QStringList{"{H} after {G1} until {G3} write 2000000 | {H} read",
                       "{H} write 1900000 | {H} gate {G2}", "{H} write 1900000 | {H} gate {G2}"}
        << QStringList{"10", "21", "21"} << false << QList<int>{-1, 0, 0};
    QTest::newRow("an empty hop while the folder is full")
        << QStringList{"{H} gate {G1} | {H} exit 0"} << QStringList{"10"} << true << QList<int>{0};
}

void HopsTest::sharedFolder()
{
    QFETCH(QStringList, commands);
    QFETCH(QStringList, ready);
    QFETCH(bool, fill);
    QFETCH(QList<int>, results);

    const auto small = hopTmpfs("8m");
    if (!small)
        QSKIP("no tmpfs can be mounted here");
    const auto open = [this](const char *gate) {
        QFile(dir->filePath(gate)).open(QIODevice::WriteOnly);
    };
    {
        std::vector<std::unique_ptr<Run>> runs;
        for (const QString &command : commands) {
            runs.push_back(std::make_unique<Run>());
            runs.back()->runner.run(line(command));
        }
        const auto done = [&runs](size_t first, size_t end) {
            for (size_t k = first; k < end; ++k) {
                if (runs[k]->spy.isEmpty())
                    return false;
            }
            return true;
        };
        for (size_t k = 0; k < runs.size(); ++k)
            QTRY_VERIFY_WITH_TIMEOUT(
                runs[k]->runner.stageStates == ready.at(int(k)) || done(k, k + 1), eventually);
        if (fill)
            QVERIFY(small->fill(small->path + "/filler", 0));
        open("gate1");
        QTRY_VERIFY_WITH_TIMEOUT(done(0, 1) || QStorageInfo(small->path).bytesAvailable() == 0,
                                 eventually);
        open("gate2");
        QTRY_VERIFY_WITH_TIMEOUT(done(1, runs.size()), eventually);
        open("gate3");
        QTRY_VERIFY_WITH_TIMEOUT(done(0, 1), eventually);
        QList<int> got;
        for (const auto &run : runs) {
            QCOMPARE(run->spy.count(), 1);
            got.append(run->runner.result);
        }
        QCOMPARE(got, results);
        QFile::remove(small->path + "/filler");
    }
    QCOMPARE(QDir(small->path).entryList({"vantora-hop-*"}, QDir::Files), QStringList());
    QCOMPARE(hopsHeld(small->path), 0);
}

// Hops written at once share half of their folder's room: pipelines that would each fit alone
// are cut when together they would take more, and the room they held comes back. The readers
// wait at the gate, so that every hop is held until the writers are done.
void HopsTest::sharedRoom()
{
    const auto small = hopTmpfs("8m");
    if (!small)
        QSKIP("no tmpfs can be mounted here");
    const auto free = [&small] {
        struct statvfs fs;
        return statvfs(QFile::encodeName(small->path), &fs) == 0
                   ? qint64(fs.f_bfree) * qint64(fs.f_frsize)
                   : -1;
    };
    const qint64 room = free();
    QVERIFY(room > 0);
    // The least free room the folder had, and the most the tool's count of what its hops hold
    // passed that room: it may hold half of the room the folder would have without them.
    qint64 least = room, over = LLONG_MIN;
    QTimer watch;
    connect(&watch, &QTimer::timeout, [&] {
        const qint64 left = free();
        least = std::min(least, left);
        over = std::max(over, HopBudget::shared().held() - left);
    });
    watch.start(0);
    const QString command = "{H} write 3000000 | {H} after {G} expect 3000000";
    std::vector<std::unique_ptr<Run>> runs;
    for (int k = 0; k < 4; ++k) {
        runs.push_back(std::make_unique<Run>());
        runs.back()->runner.run(line(command));
    }
    const auto written = [](const std::unique_ptr<Run> &run) {
        return !run->spy.isEmpty() || run->runner.stageStates == "21";
    };
    QTRY_VERIFY_WITH_TIMEOUT(std::all_of(runs.begin(), runs.end(), written), eventually);
    Gate{dir->filePath("gate")}.open();
    int cut = 0;
    for (const auto &run : runs) {
        QTRY_COMPARE_WITH_TIMEOUT(run->spy.count(), 1, eventually);
        QVERIFY(run->runner.result == 0 || run->runner.result == -1);
        cut += run->runner.result == -1;
    }
    watch.stop();
    QVERIFY2(least >= room / 2, qPrintable(QString("%1 of %2 left").arg(least).arg(room)));
    QVERIFY2(over <= 0, qPrintable(QString("%1 held past the room left").arg(over)));
    QVERIFY(cut >= 1);
    runs.clear();
    QCOMPARE(HopBudget::shared().held(), 0);
    QCOMPARE(free(), room);

    Run after;
    after.runner.run(line(command));
    QTRY_COMPARE_WITH_TIMEOUT(after.spy.count(), 1, eventually);
    QCOMPARE(after.runner.result, 0);
}

// While it lives, files of this process and of the stages it starts may grow to at most limit
// bytes, and a write past it would end this process by SIGXFSZ, as it does a program that never
// asked otherwise.
struct FileSizeLimit {
    using SignalAction = struct sigaction;
    rlimit previous{};
    SignalAction action{};
    bool active = false;

    explicit FileSizeLimit(rlim_t limit)
    {
        SignalAction fallback{};
        fallback.sa_handler = SIG_DFL;
        if (getrlimit(RLIMIT_FSIZE, &previous) != 0 || sigaction(SIGXFSZ, &fallback, &action) != 0)
            return;
        const rlimit lowered{limit, previous.rlim_max};
        active = setrlimit(RLIMIT_FSIZE, &lowered) == 0;
    }
    ~FileSizeLimit()
    {
        if (active && setrlimit(RLIMIT_FSIZE, &previous) != 0)
            qFatal("cannot lift the file size limit again");
        sigaction(SIGXFSZ, &action, nullptr);
    }
};

// A hop never passes the limit on the size of a file: a writer whose output would is cut, and
// its check fails, while a check beside it that fits passes.
void HopsTest::fileSizeLimit()
{
    qputenv("TMPDIR", QFile::encodeName(dir->path()));
    Run over, within;
    {
        FileSizeLimit limit{100 * 1024};
        QVERIFY(limit.active);
        over.runner.run(line("{H} write 200000 | {H} expect 200000"));
        within.runner.run(line("{H} write 1000 | {H} expect 1000"));
        QTRY_COMPARE_WITH_TIMEOUT(over.spy.count(), 1, eventually);
        QTRY_COMPARE_WITH_TIMEOUT(within.spy.count(), 1, eventually);
    }
    QCOMPARE(over.runner.result, -1);
    QCOMPARE(within.runner.result, 0);
    QCOMPARE(hopsHeld(dir->path()), 0);
}

// Files a stage writes outside its hop, however large, are its own business.
void HopsTest::filesElsewhereWhole()
{
    const auto small = hopTmpfs("1m");
    if (!small)
        QSKIP("no tmpfs can be mounted here");
    Run run;
    run.runner.run(line("{H} fill {D}/elsewhere 600000 | {H} exit 0"));
    QTRY_COMPARE_WITH_TIMEOUT(run.spy.count(), 1, eventually);
    QCOMPARE(run.runner.result, 0);
    QCOMPARE(QFileInfo(dir->filePath("elsewhere")).size(), 600000);
}

// What the last stage writes is read and dropped as it comes: the tool's memory stays flat.
void HopsTest::lastStageOutputDropped()
{
    Run warmUp;
    warmUp.runner.run(line("{H} write 1000000"));
    QVERIFY(warmUp.spy.wait(eventually) || !warmUp.spy.isEmpty());
    const long before = memoryKiB();
    Run run;
    run.runner.run(line("{H} write 67108864"));
    QVERIFY(run.spy.wait(eventually) || !run.spy.isEmpty());
    QCOMPARE(run.runner.result, 0);
    const long grown = memoryKiB() - before;
    QVERIFY2(grown < 16384, qPrintable(QString("grew by %1 KiB").arg(grown)));
}

QTEST_GUILESS_MAIN(HopsTest)
#include "tst_hops.moc"
