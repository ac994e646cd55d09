#include "procfs.h"
#include "waits.h"

#include <QtTest>
#include <cerrno>
#include <csignal>

static const QString helper = TESTHELPER;

// The tool as a process of its own, ended from outside while its checks run.
class ExitTest : public QObject
{
    Q_OBJECT

private slots:
    void endedBySignal_data();
    void endedBySignal();
};

// Ends what a failed run left behind, and what a stage killed alone leaves.
struct Leftovers {
    QList<qint64> pids;
    ~Leftovers()
    {
        for (const qint64 pid : pids) {
            if (running(pid))
                ::kill(pid_t(pid), SIGKILL);
        }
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
void ExitTest::endedBySignal_data()
{
    QTest::addColumn<int>("signal");
    QTest::newRow("SIGTERM") << SIGTERM;
    QTest::newRow("SIGINT") << SIGINT;
    QTest::newRow("SIGHUP") << SIGHUP;
    QTest::newRow("SIGKILL") << SIGKILL;
}

void ExitTest::endedBySignal()
{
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
    QProcess tool;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert("TMPDIR", hops.path());
    environment.insert("QT_QPA_PLATFORM", "offscreen");
    environment.insert("XDG_RUNTIME_DIR", dir.path());
    tool.setProcessEnvironment(environment);
    tool.setWorkingDirectory(dir.path());
    tool.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    tool.start(QUORVEL, QStringList());
    QVERIFY(tool.waitForStarted(eventually));
    QTRY_VERIFY_WITH_TIMEOUT(QFile::exists(first) && QFile::exists(child), eventually);
    const QList<qint64> stages{readPid(first), readPid(second)};
    const qint64 grandchild = readPid(child);
    const Leftovers leftovers{stages + QList<qint64>{grandchild}};
    for (const qint64 pid : leftovers.pids)
        QVERIFY(running(pid));
    // The hop the first pipeline's reader reads, and the one the tool writes for the second.
    QCOMPARE(filesHeld(stages.at(0), hops.path()), 1);
    QCOMPARE(filesHeld(tool.processId(), hops.path()), 1);
    QCOMPARE(QDir(hops.path()).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot),
             QStringList());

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

QTEST_GUILESS_MAIN(ExitTest)
#include "tst_exit.moc"
