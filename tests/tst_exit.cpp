#include "procfs.h"
#include "waits.h"

#include <QtTest>
#include <cerrno>
#include <csignal>
#include <grp.h>
#include <pwd.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/wait.h>

static const QString helper = TESTHELPER;

// The tool as a process of its own, ended from outside while its checks run.
class ExitTest : public QObject
{
    Q_OBJECT

private slots:
    void endedBySignal_data();
    void endedBySignal();
    void endedDuringStartUp();
    void fileSizeLimit();
    void toolWithoutProcesses_data();
    void toolWithoutProcesses();
};

// Kills the processes it names as it goes: what a failed run left behind, and what a stage
// killed alone leaves.
struct ProcessGuard {
    QList<qint64> pids;
    ~ProcessGuard()
    {
        for (const qint64 pid : pids) {
            if (running(pid))
                ::kill(pid_t(pid), SIGKILL);
        }
    }
};

// The tool in a folder of its own, offscreen, with as many descriptors as it may have. It may be
// started with a signal ignored, as nohup or a shell's trap '' leaves it (exec keeps that), or
// under a limit on the size of a file, with SIGXFSZ at its default, as a shell starts it, or as
// nobody under a limit of one process, itself, so that none of its checks can start one.
class Tool : public QProcess
{
public:
    Tool(const QString &folder, const QString &hops, int ignored = 0, rlim_t fileSize = 0)
        : ignored(ignored), fileSize(fileSize)
    {
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert("TMPDIR", hops);
        environment.insert("QT_QPA_PLATFORM", "offscreen");
        environment.insert("XDG_RUNTIME_DIR", folder);
        setProcessEnvironment(environment);
        setWorkingDirectory(folder);
        setProcessChannelMode(QProcess::ForwardedErrorChannel);
    }
    // As nobody alone; root's session bus is not one that nobody may reach.
    void runAsNobodyAlone()
    {
        QProcessEnvironment environment = processEnvironment();
        environment.remove("DBUS_SESSION_BUS_ADDRESS");
        setProcessEnvironment(environment);
        alone = true;
    }

protected:
    void setupChildProcess() override
    {
        if (ignored) {
            struct sigaction action = {};
            action.sa_handler = SIG_IGN;
            sigaction(ignored, &action, nullptr);
        }
        rlimit files;
        if (getrlimit(RLIMIT_NOFILE, &files) == 0) {
            files.rlim_cur = files.rlim_max;
            setrlimit(RLIMIT_NOFILE, &files);
        }
        rlimit size;
        if (fileSize && getrlimit(RLIMIT_FSIZE, &size) == 0) {
            signal(SIGXFSZ, SIG_DFL);
            size.rlim_cur = fileSize;
            setrlimit(RLIMIT_FSIZE, &size);
        }
        if (alone && !becomeNobodyAlone())
            _exit(126);
    }

private:
    static bool becomeNobodyAlone()
    {
        const passwd *user = getpwnam("nobody");
        const group *nogroup = getgrnam("nogroup");
        rlimit one;
        if (!user || !nogroup || getrlimit(RLIMIT_NPROC, &one) != 0)
            return false;
        one.rlim_cur = 1;
        return setgroups(0, nullptr) == 0 && setgid(nogroup->gr_gid) == 0 &&
               setuid(user->pw_uid) == 0 && setrlimit(RLIMIT_NPROC, &one) == 0;
    }

    const int ignored;
    const rlim_t fileSize;
    bool alone = false;
};

// The tool still runs, and SIGTERM ends it by that signal. Called last in a test: a failure
// returns from this alone.
static void goesOnUntilTerminated(Tool &tool)
{
    QVERIFY2(tool.state() == QProcess::Running,
             qPrintable(QString("ended by %1 %2").arg(tool.exitStatus()).arg(tool.exitCode())));
    QCOMPARE(::kill(pid_t(tool.processId()), SIGTERM), 0);
    QVERIFY(tool.waitForFinished(eventually));
    QCOMPARE(tool.exitStatus(), QProcess::CrashExit);
    QCOMPARE(tool.exitCode(), SIGTERM);
}

// Ends what a failed run left behind: whatever has the tool's environment.
struct Strays {
    QByteArray entry;
    ~Strays()
    {
        for (const qint64 pid : processesWith(entry))
            ::kill(pid_t(pid), SIGKILL);
    }
};

static qint64 readPid(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll().trimmed().toLongLong() : 0;
}

// A signal to end ends the tool as Exit does, every running stage killed with what it started,
// and then by that signal, as its parent expects. Killed outright, the tool still takes its
// stages with it. Hops have no names: none is left in the folder, however the tool ends.
// A signal ignored when the tool started stays ignored: it leaves the tool and its checks
// running, and another signal ends it as ever.
void ExitTest::endedBySignal_data()
{
    QTest::addColumn<int>("ignored");
    QTest::addColumn<int>("signal");
    QTest::newRow("SIGTERM") << 0 << SIGTERM;
    QTest::newRow("SIGINT") << 0 << SIGINT;
    QTest::newRow("SIGHUP") << 0 << SIGHUP;
    QTest::newRow("SIGKILL") << 0 << SIGKILL;
    QTest::newRow("SIGHUP ignored, SIGTERM") << int(SIGHUP) << SIGTERM;
    QTest::newRow("SIGINT ignored, SIGTERM") << int(SIGINT) << SIGTERM;
}

void ExitTest::endedBySignal()
{
    QFETCH(int, ignored);
    QFETCH(int, signal);
    QTemporaryDir dir;
    QTemporaryDir hops;
    QVERIFY(dir.isValid() && hops.isValid());
    const QString first = dir.filePath("first"), second = dir.filePath("second");
    const QString child = dir.filePath("child");
    {
        // Two pipelines, one blocking in its second stage, one in its first with a child.
        QFile settings(dir.filePath("setting.txt"));
        QVERIFY(settings.open(QIODevice::WriteOnly));
        settings.write(QString("5940000\nx1 & x2\n%1 exit 0 | %1 pid %2 block\n"
                               "%1 pid %3 spawn %4 | %1 exit 0\n")
                           .arg(helper, first, second, child)
                           .toUtf8());
    }
    Tool tool(dir.path(), hops.path(), ignored);
    tool.start(QUORVEL, QStringList());
    QVERIFY(tool.waitForStarted(eventually));
    QTRY_VERIFY_WITH_TIMEOUT(QFile::exists(first) && QFile::exists(child), eventually);
    const QList<qint64> stages{readPid(first), readPid(second)};
    const qint64 grandchild = readPid(child);
    const ProcessGuard guard{stages + QList<qint64>{grandchild}};
    for (const qint64 pid : guard.pids)
        QVERIFY(running(pid));
    // The hop the first pipeline's reader reads, and the one the tool writes for the second.
    QCOMPARE(filesHeld(stages.at(0), hops.path()), 1);
    QCOMPARE(filesHeld(tool.processId(), hops.path()), 1);
    QCOMPARE(QDir(hops.path()).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot),
             QStringList());

    if (ignored) {
        // The kernel drops a signal that is ignored as it is sent: not caught, not pending.
        QCOMPARE(::kill(pid_t(tool.processId()), ignored), 0);
        const quint64 bit = quint64(1) << (ignored - 1);
        QCOMPARE(signalSet(tool.processId(), "SigIgn") & bit, bit);
        QCOMPARE(signalSet(tool.processId(), "SigCgt") & bit, quint64(0));
        QCOMPARE(signalSet(tool.processId(), "ShdPnd") & bit, quint64(0));
        QVERIFY(running(tool.processId()));
        for (const qint64 pid : guard.pids)
            QVERIFY(running(pid));
    }
    QCOMPARE(::kill(pid_t(tool.processId()), signal), 0);
    QVERIFY(tool.waitForFinished(eventually));
    for (const qint64 pid : stages)
        QTRY_VERIFY2_WITH_TIMEOUT(!running(pid), qPrintable(QString::number(pid)), eventually);
    QCOMPARE(QDir(hops.path()).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot),
             QStringList());
    QCOMPARE(tool.exitStatus(), QProcess::CrashExit);
    QCOMPARE(tool.exitCode(), signal);
    if (signal != SIGKILL) // else the grandchild, left alone, is ours to end
        QTRY_VERIFY_WITH_TIMEOUT(!running(grandchild), eventually);
}

// A signal while the start-up pass is still starting its rows ends the tool at once, by that
// signal: the rows not started yet never start, and the stages started end with the tool. The
// first row's program sends the signal as soon as it runs, and so many rows follow that the tool
// cannot have started them all by then; it has descriptors enough to start every row at once.
void ExitTest::endedDuringStartUp()
{
    const int rows = sized(500, 200);
    rlimit files;
    QVERIFY(getrlimit(RLIMIT_NOFILE, &files) == 0);
    if (files.rlim_max != RLIM_INFINITY && files.rlim_max < rlim_t(64 + 5 * rows))
        QSKIP("the hard limit on open files is too low for every row to start at once");
    QTemporaryDir dir;
    QTemporaryDir hops;
    QVERIFY(dir.isValid() && hops.isValid());
    const QString started = dir.filePath("started"), never = dir.filePath("never");
    // Whatever the tool started has its environment, this folder's runtime variable with it,
    // from the moment it is forked, before it runs the row's program.
    const Strays strays{"XDG_RUNTIME_DIR=" + dir.path().toUtf8()};
    {
        QFile settings(dir.filePath("setting.txt"));
        QVERIFY(settings.open(QIODevice::WriteOnly));
        settings.write(QString("5940000\n\n%1 killparent %2\n").arg(helper).arg(SIGTERM).toUtf8());
        for (int row = 1; row < rows; ++row)
            settings.write(
                QString("%1 until %2 stamp %3 %4\n").arg(helper, never, started).arg(row).toUtf8());
    }
    Tool tool(dir.path(), hops.path());
    tool.start(QUORVEL, QStringList());
    QVERIFY(tool.waitForStarted(eventually));
    QVERIFY(tool.waitForFinished(eventually));
    QCOMPARE(tool.exitStatus(), QProcess::CrashExit);
    QCOMPARE(tool.exitCode(), SIGTERM);
    QTRY_VERIFY_WITH_TIMEOUT(processesWith(strays.entry).isEmpty(), eventually);
    QFile stamps(started);
    const int count = stamps.open(QIODevice::ReadOnly) ? stamps.readAll().count('\n') : 0;
    QVERIFY2(count < rows - 1,
             qPrintable(QString("%1 of %2 rows started").arg(count).arg(rows - 1)));
}

// Under a limit on the size of a file that one row's hop passes, that row fails alone: the tool
// goes on, and a signal ends it as ever. The hop goes once its check has failed.
void ExitTest::fileSizeLimit()
{
    QTemporaryDir dir;
    QTemporaryDir hops;
    QVERIFY(dir.isValid() && hops.isValid());
    const QString writer = dir.filePath("writer");
    {
        QFile settings(dir.filePath("setting.txt"));
        QVERIFY(settings.open(QIODevice::WriteOnly));
        settings.write(QString("5940000\nx1 & x2\n%1 pid %2 write 200000 | %1 expect 200000\n"
                               "%1 exit 0\n")
                           .arg(helper, writer)
                           .toUtf8());
    }
    Tool tool(dir.path(), hops.path(), 0, 100 * 1024);
    tool.start(QUORVEL, QStringList());
    QVERIFY(tool.waitForStarted(eventually));
    QTRY_VERIFY_WITH_TIMEOUT(readPid(writer) > 0 || tool.state() != QProcess::Running, eventually);
    const qint64 pid = readPid(writer);
    QVERIFY(pid > 0);
    const ProcessGuard guard{{pid}};
    QTRY_VERIFY_WITH_TIMEOUT(tool.state() != QProcess::Running ||
                                 (!running(pid) && filesHeld(tool.processId(), hops.path()) == 0),
                             eventually);
    goesOnUntilTerminated(tool);
}

// Whether the user may run the program where it lies: every folder above it let in.
static bool reachable(const QString &program, const passwd *user)
{
    const QByteArray path = QFile::encodeName(program);
    const pid_t child = fork();
    if (child == 0) {
        const bool may = setgroups(0, nullptr) == 0 && setgid(user->pw_gid) == 0 &&
                         setuid(user->pw_uid) == 0 && access(path.constData(), X_OK) == 0;
        _exit(may ? 0 : 1);
    }
    int status = 0;
    while (child > 0 && waitpid(child, &status, 0) < 0 && errno == EINTR) {
    }
    return child > 0 && WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

// Whether a process waits in a poll of its descriptors, as an idle event loop does.
static bool polling(qint64 pid)
{
    QFile syscall(QString("/proc/%1/syscall").arg(pid));
    if (!syscall.open(QIODevice::ReadOnly))
        return false;
    const long number = syscall.readAll().split(' ').value(0).toLong();
#ifdef SYS_poll
    if (number == SYS_poll)
        return true;
#endif
    return number == SYS_ppoll;
}

// Where no check can start a process, the tool's start-up run fails every check, and the tool
// goes on until a signal ends it.
void ExitTest::toolWithoutProcesses_data()
{
    QTest::addColumn<QString>("command");
    QTest::newRow("two stages") << "true | cat";
    QTest::newRow("three stages") << "true | cat | wc -l";
}

void ExitTest::toolWithoutProcesses()
{
    QFETCH(QString, command);

    if (geteuid() != 0)
        QSKIP("only root can start the tool as another user here");
    const passwd *user = getpwnam("nobody");
    QVERIFY(user);
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    // The build may lie in a folder that only root may enter: nobody runs a copy in this one.
    QVERIFY(::chmod(QFile::encodeName(dir.path()), 0755) == 0);
    const QString program = dir.filePath("quorvel");
    QVERIFY(QFile::copy(QUORVEL, program));
    if (!reachable(program, user))
        QSKIP("nobody cannot run a program in this test's folder here");
    // Its settings, runtime files and hops in a folder of nobody's own.
    const QString own = dir.filePath("nobody");
    QVERIFY(QDir().mkdir(own));
    QVERIFY(::chown(QFile::encodeName(own), user->pw_uid, gid_t(-1)) == 0);
    QVERIFY(::chmod(QFile::encodeName(own), 0700) == 0);
    {
        QFile settings(own + "/setting.txt");
        QVERIFY(settings.open(QIODevice::WriteOnly));
        settings.write("5940000\nx1\n" + command.toUtf8() + "\n");
    }
    Tool tool(own, own);
    tool.runAsNobodyAlone();
    tool.start(program, QStringList());
    QVERIFY(tool.waitForStarted(eventually));
    // Its checks have run: it waits in its event loop.
    QTRY_VERIFY_WITH_TIMEOUT(tool.state() != QProcess::Running || polling(tool.processId()),
                             eventually);
    goesOnUntilTerminated(tool);
}

QTEST_GUILESS_MAIN(ExitTest)
#include "tst_exit.moc"
