#ifndef RUNFIXTURE_H
#define RUNFIXTURE_H

#include "execcommand.h"
#include "procfs.h"
#include "runqueue.h"
#include "waits.h"

#include <QtTest>
#include <memory>
#include <sys/resource.h>

// A runner under test, with a spy on its completion; its process objects go with it.
struct Run {
    explicit Run(int row = 0) : runner(row), spy(&runner, SIGNAL(allfinished(ExecCommand *))) {}
    ~Run() { qDeleteAll(runner.processes); }
    ExecCommand runner;
    QSignalSpy spy;
};

// Lowers the soft limit on open files until it leaves room for only count processes.
inline bool allowProcesses(int count)
{
    rlimit limit;
    if (getrlimit(RLIMIT_NOFILE, &limit) != 0)
        return false;
    for (; limit.rlim_cur > 0; --limit.rlim_cur) {
        if (setrlimit(RLIMIT_NOFILE, &limit) != 0)
            return false;
        if (RunQueue::openFileSlots() == count)
            return true;
    }
    return false;
}

// The hops this process holds in a folder: they have no names there.
inline int hopsHeld(const QString &folder)
{
    return filesHeld(QCoreApplication::applicationPid(), folder);
}

// Runs checks in a folder of its own for each test; the default bound, TMPDIR and the limit on
// open files are as they were after each.
class RunnerTest : public QObject
{
    Q_OBJECT

private slots:
    void init()
    {
        dir = std::make_unique<QTemporaryDir>();
        QVERIFY(dir->isValid());
        tmpdir = qgetenv("TMPDIR");
        QVERIFY(getrlimit(RLIMIT_NOFILE, &files) == 0);
    }
    void cleanup()
    {
        ExecCommand::setDefaultBoundForTests(10 * 60 * 1000);
        qputenv("TMPDIR", tmpdir);
        dir.reset();
        QVERIFY(setrlimit(RLIMIT_NOFILE, &files) == 0);
    }

protected:
    // {H} the helper, {F} a stamp file, {M} a missing program, {D} a directory, {P} a file for
    // a process id, {G}, {G1}, {G2}, {G3} gates, {X} a copy of the helper that any user may
    // run, {S} the small file system's folder.
    QString line(QString text) const
    {
        return text.replace("{H}", TESTHELPER)
            .replace("{F}", dir->filePath("stamps"))
            .replace("{M}", dir->filePath("missing"))
            .replace("{D}", dir->path())
            .replace("{P}", dir->filePath("pid"))
            .replace("{G}", dir->filePath("gate"))
            .replace("{G1}", dir->filePath("gate1"))
            .replace("{G2}", dir->filePath("gate2"))
            .replace("{G3}", dir->filePath("gate3"))
            .replace("{S}", dir->filePath("small"))
            .replace("{X}", dir->filePath("helper"));
    }
    QStringList stamps() const
    {
        QFile file(dir->filePath("stamps"));
        if (!file.open(QIODevice::ReadOnly))
            return {};
        return QString::fromLatin1(file.readAll()).split('\n', Qt::SkipEmptyParts);
    }

    std::unique_ptr<QTemporaryDir> dir;

private:
    QByteArray tmpdir;
    rlimit files;
};

#endif
