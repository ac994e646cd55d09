/*
 * Supplies the two sides that every benchmark compares: Qt-based runs (the program's own runners,
 * or bare QProcess objects) timed in a local event loop, and a baseline of posix_spawn plus
 * waitpid. compare() runs a measured function and a baseline function side by side for several
 * rounds and reduces them with median(). Every helper calls fail() on a bad exit code, so any
 * number it prints comes from runs that all succeeded.
 */
#include "benchtools.h"

#include "execcommand.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QProcess>
#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <spawn.h>
#include <string>
#include <sys/wait.h>

extern char **environ;

static const std::string helper = TESTHELPER;

void fail(const char *what)
{
    std::fprintf(stderr, "%s: %s failed\n", qPrintable(QCoreApplication::applicationName()), what);
    std::exit(1);
}

Timing runners(int count, const QString &line)
{
    QElapsedTimer clock;
    clock.start();
    std::vector<std::unique_ptr<ExecCommand>> list;
    QEventLoop loop;
    // left counts the outstanding finishes; the loop is entered only if some remain, so a batch
    // that finished during run() does not block in exec().
    int left = count;
    bool ok = true;
    for (int i = 0; i < count; ++i) {
        list.push_back(std::make_unique<ExecCommand>(i));
        QObject::connect(list.back().get(), &ExecCommand::allfinished, [&](ExecCommand *done) {
            ok = ok && done->result == 0;
            if (--left == 0)
                loop.quit();
        });
        list.back()->run(line);
    }
    if (left > 0)
        loop.exec();
    // The report time is taken before the runners' processes are deleted, and the release time
    // after it, so Timing holds both.
    const double reported = clock.nsecsElapsed() / 1e9;
    for (auto &runner : list)
        qDeleteAll(runner->processes);
    list.clear();
    // The result is checked only after both times are taken and everything is freed.
    if (!ok)
        fail("a runner");
    return {reported, clock.nsecsElapsed() / 1e9};
}

Timing bare(int count)
{
    QElapsedTimer clock;
    clock.start();
    std::vector<std::unique_ptr<QProcess>> list;
    QEventLoop loop;
    int left = count;
    bool ok = true;
    for (int i = 0; i < count; ++i) {
        list.push_back(std::make_unique<QProcess>());
        QProcess *process = list.back().get();
        QObject::connect(process, QOverload<int, QProcess::ExitStatus>::of(&QProcess::finished),
                         [&](int code) {
                             ok = ok && code == 0;
                             if (--left == 0)
                                 loop.quit();
                         });
        process->setProgram(QString::fromStdString(helper));
        process->setArguments({"exit", "0"});
        process->setStandardInputFile(QProcess::nullDevice());
        process->setStandardOutputFile(QProcess::nullDevice());
        process->setStandardErrorFile(QProcess::nullDevice());
        process->start();
    }
    if (left > 0)
        loop.exec();
    // list.clear() destroys every QProcess, and that cost falls between reported and released.
    const double reported = clock.nsecsElapsed() / 1e9;
    list.clear();
    if (!ok)
        fail("a bare process");
    return {reported, clock.nsecsElapsed() / 1e9};
}

pid_t spawn(std::vector<const char *> argv)
{
    // argv is a copy, so the terminating null that posix_spawn needs never reaches the caller's
    // vector.
    argv.push_back(nullptr);
    pid_t pid;
    if (posix_spawn(&pid, argv[0], nullptr, nullptr, const_cast<char **>(argv.data()), environ))
        fail("posix_spawn");
    return pid;
}

// Where the kernel has no pidfd, Qt reaps its children from a handler of SIGCHLD, which
// interrupts the wait.
void reap(pid_t pid)
{
    int status;
    pid_t reaped;
    // Retries only on EINTR; any other failure leaves reaped at -1, and the check below turns that
    // into fail().
    while ((reaped = waitpid(pid, &status, 0)) == -1 && errno == EINTR) {
    }
    if (reaped != pid || !WIFEXITED(status) || WEXITSTATUS(status) != 0)
        fail("a spawned process");
}

double spawned(int count)
{
    QElapsedTimer clock;
    clock.start();
    std::vector<pid_t> pids;
    // Every child is started before any is reaped, so all of them run at once, as the runner
    // batches do.
    for (int i = 0; i < count; ++i)
        pids.push_back(spawn({helper.c_str(), "exit", "0"}));
    for (pid_t pid : pids)
        reap(pid);
    return clock.nsecsElapsed() / 1e9;
}

double median(std::vector<double> values)
{
    std::sort(values.begin(), values.end());
    // Takes the upper middle for an even count: four values give index 2, the third smallest.
    // values must not be empty.
    return values[values.size() / 2];
}

Medians compare(int rounds, const std::function<double()> &measured,
                const std::function<double()> &baseline)
{
    // One discarded call of each warms caches before the rounds that count.
    measured();
    baseline();
    std::vector<double> ratios, times, bases;
    for (int r = 0; r < rounds; ++r) {
        times.push_back(measured());
        bases.push_back(baseline());
        ratios.push_back(times.back() / bases.back());
    }
    // The ratio is the median of the per-round ratios, not a ratio of medians. Times 2, 4, 9
    // against bases 1, 4, 3 give ratios 2, 1, 3 and a median of 2, while the medians of the times
    // alone are 4 against 3.
    return {median(ratios), median(times), median(bases)};
}
