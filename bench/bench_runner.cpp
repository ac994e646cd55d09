// Times the command runner against the same work done without it, in one run, and prints
// runner time / baseline time as the median of several rounds:
//   (i)  a two-stage pipeline moving 64 MiB, against /bin/sh running the same pipeline;
//   (ii) 100 single-stage runs started at once, against posix_spawn and waitpid.
// A third line shows what bare QProcess objects need for (ii): the floor under the runner.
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
#include <vector>

extern char **environ;

static const int rounds = 7;
static const std::string helper = TESTHELPER;
static const std::string pipeline = helper + " write 67108864 | " + helper + " expect 67108864";
static const std::string trivial = helper + " exit 0";

static void fail(const char *what)
{
    std::fprintf(stderr, "bench_runner: %s failed\n", what);
    std::exit(1);
}

// Seconds taken by count runners of one command line, started together, until the last has
// completed and all are released.
static double runners(int count, const std::string &line)
{
    QElapsedTimer clock;
    clock.start();
    std::vector<std::unique_ptr<ExecCommand>> list;
    QEventLoop loop;
    int left = count;
    bool ok = true;
    for (int i = 0; i < count; ++i) {
        list.push_back(std::make_unique<ExecCommand>(i));
        QObject::connect(list.back().get(), &ExecCommand::allfinished, [&](ExecCommand *done) {
            ok = ok && done->result == 0;
            if (--left == 0)
                loop.quit();
        });
        list.back()->run(QString::fromStdString(line));
    }
    if (left > 0)
        loop.exec();
    for (auto &runner : list)
        qDeleteAll(runner->processes);
    list.clear();
    if (!ok)
        fail("a runner");
    return clock.nsecsElapsed() / 1e9;
}

// The same work as runners(count, trivial), with nothing of the runner's own.
static double bare(int count)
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
    list.clear();
    if (!ok)
        fail("a bare process");
    return clock.nsecsElapsed() / 1e9;
}

static pid_t spawn(std::vector<const char *> argv)
{
    argv.push_back(nullptr);
    pid_t pid;
    if (posix_spawn(&pid, argv[0], nullptr, nullptr, const_cast<char **>(argv.data()), environ))
        fail("posix_spawn");
    return pid;
}

// Where the kernel has no pidfd, Qt reaps its children from a handler of SIGCHLD, which
// interrupts the wait.
static void reap(pid_t pid)
{
    int status;
    pid_t reaped;
    while ((reaped = waitpid(pid, &status, 0)) == -1 && errno == EINTR) {
    }
    if (reaped != pid || !WIFEXITED(status) || WEXITSTATUS(status) != 0)
        fail("a spawned process");
}

static double shell()
{
    QElapsedTimer clock;
    clock.start();
    reap(spawn({"/bin/sh", "-c", pipeline.c_str()}));
    return clock.nsecsElapsed() / 1e9;
}

static double spawned(int count)
{
    QElapsedTimer clock;
    clock.start();
    std::vector<pid_t> pids;
    for (int i = 0; i < count; ++i)
        pids.push_back(spawn({helper.c_str(), "exit", "0"}));
    for (pid_t pid : pids)
        reap(pid);
    return clock.nsecsElapsed() / 1e9;
}

static double median(std::vector<double> values)
{
    std::sort(values.begin(), values.end());
    return values[values.size() / 2];
}

struct Case {
    const char *name;
    double goal; // 0: no goal, shown for comparison
    double (*measured)();
    double (*baseline)();
};

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    const Case cases[] = {
        {"(i)  64 MiB pipeline, runner / sh", 1.3, [] { return runners(1, pipeline); }, shell},
        {"(ii) 100 runs at once, runner / posix_spawn", 1.5, [] { return runners(100, trivial); },
         [] { return spawned(100); }},
        {"     floor: bare QProcess / posix_spawn", 0, [] { return bare(100); },
         [] { return spawned(100); }},
    };
    for (const Case &c : cases) {
        c.measured(); // warm up caches and the helper's pages
        c.baseline();
        std::vector<double> ratios, times, bases;
        for (int r = 0; r < rounds; ++r) {
            times.push_back(c.measured());
            bases.push_back(c.baseline());
            ratios.push_back(times.back() / bases.back());
        }
        const double ratio = median(ratios);
        std::printf("%-45s ratio %.2f", c.name, ratio);
        if (c.goal > 0)
            std::printf(" (goal <= %.1f, %s)", c.goal, ratio <= c.goal ? "met" : "missed");
        std::printf("  %.1f ms against %.1f ms\n", median(times) * 1e3, median(bases) * 1e3);
    }
    return 0;
}
