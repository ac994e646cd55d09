// Times full runs of trivial checks through the real window (offscreen), from update() to the
// verdict, against the same number of processes started at once with posix_spawn and reaped
// with waitpid, and prints window time / baseline time as the median of several rounds.
// Lines without a goal show what the layers below the window need for the same work: the
// command runners alone and bare QProcess objects (the floor under both).
#include "execcommand.h"
#include "expression.h"
#include "quorvel.h"

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFile>
#include <QProcess>
#include <QPushButton>
#include <QSystemTrayIcon>
#include <QTemporaryDir>
#include <QTimer>
#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <memory>
#include <spawn.h>
#include <string>
#include <sys/resource.h>
#include <sys/wait.h>
#include <vector>

extern char **environ;

static const std::string helper = TESTHELPER;
static const QString trivial = QString::fromStdString(helper) + " exit 0";

static void fail(const char *what)
{
    std::fprintf(stderr, "bench_window: %s failed\n", what);
    std::exit(1);
}

// Quits a loop once the watched button is enabled again: the end of a full run.
class EnabledWatch : public QObject
{
public:
    EnabledWatch(QWidget *button, QEventLoop *loop) : button(button), loop(loop)
    {
        button->installEventFilter(this);
    }
    bool eventFilter(QObject *, QEvent *event) override
    {
        if (event->type() == QEvent::EnabledChange && button->isEnabled())
            loop->quit();
        return false;
    }

private:
    QWidget *button;
    QEventLoop *loop;
};

static void drainDeletions()
{
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    QCoreApplication::processEvents();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
}

// A window over rows trivial checks, in a working folder of its own; its first run is over.
struct Bench {
    QTemporaryDir dir;
    QString previous = QDir::currentPath();
    std::unique_ptr<Quorvel> window;
    QPushButton *start = nullptr;

    explicit Bench(int rows)
    {
        QDir::setCurrent(dir.path());
        QFile file("setting.txt");
        if (!file.open(QIODevice::WriteOnly))
            fail("writing setting.txt");
        QStringList lines{"3600000", defaultExpression(rows)};
        for (int row = 0; row < rows; ++row)
            lines.append(trivial);
        file.write(lines.join('\n').toUtf8());
        file.close();
        window = std::make_unique<Quorvel>();
        start = window->findChild<QPushButton *>("pbStart");
        wait();
    }
    ~Bench()
    {
        window.reset();
        drainDeletions();
        QDir::setCurrent(previous);
    }
    void wait()
    {
        QEventLoop loop;
        EnabledWatch watch(start, &loop);
        if (!start->isEnabled())
            loop.exec();
    }
    // Seconds from update() to the verdict.
    double run()
    {
        drainDeletions();
        QElapsedTimer clock;
        clock.start();
        QMetaObject::invokeMethod(window.get(), "update");
        wait();
        return clock.nsecsElapsed() / 1e9;
    }
    // The rows that passed in the last run, as the tray tooltip counts them.
    int passed() const
    {
        const QString tip = window->findChild<QSystemTrayIcon *>()->toolTip();
        return tip.section(' ', 0, 0).toInt();
    }
};

// The same work without the window: count runners, started together, to their last report.
static double runners(int count)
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
        list.back()->run(trivial);
    }
    if (left > 0)
        loop.exec();
    const double seconds = clock.nsecsElapsed() / 1e9;
    for (auto &runner : list)
        qDeleteAll(runner->processes);
    if (!ok)
        fail("a runner");
    return seconds;
}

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
    const double seconds = clock.nsecsElapsed() / 1e9;
    list.clear();
    if (!ok)
        fail("a bare process");
    return seconds;
}

static double spawned(int count)
{
    QElapsedTimer clock;
    clock.start();
    std::vector<pid_t> pids;
    const char *argv[] = {helper.c_str(), "exit", "0", nullptr};
    for (int i = 0; i < count; ++i) {
        pid_t pid;
        if (posix_spawn(&pid, argv[0], nullptr, nullptr, const_cast<char **>(argv), environ))
            fail("posix_spawn");
        pids.push_back(pid);
    }
    // Where the kernel has no pidfd, Qt reaps its children from a handler of SIGCHLD, which
    // interrupts the wait.
    for (pid_t pid : pids) {
        int status;
        pid_t reaped;
        while ((reaped = waitpid(pid, &status, 0)) == -1 && errno == EINTR) {
        }
        if (reaped != pid || !WIFEXITED(status) || WEXITSTATUS(status) != 0)
            fail("a spawned process");
    }
    return clock.nsecsElapsed() / 1e9;
}

static double median(std::vector<double> values)
{
    std::sort(values.begin(), values.end());
    return values[values.size() / 2];
}

// Prints the median ratio of measured to baseline over rounds, each round measuring both.
static double compare(const char *name, int rounds, const std::function<double()> &measured,
                      int count, double goal)
{
    measured(); // warm up caches and the helper's pages
    spawned(count);
    std::vector<double> ratios, times, bases;
    for (int r = 0; r < rounds; ++r) {
        times.push_back(measured());
        bases.push_back(spawned(count));
        ratios.push_back(times.back() / bases.back());
    }
    const double ratio = median(ratios);
    std::printf("  %-42s ratio %5.2f", name, ratio);
    if (goal > 0)
        std::printf(" (goal <= %.1f, %s)", goal, ratio <= goal ? "met" : "missed");
    std::printf("  %7.1f ms against %6.1f ms\n", median(times) * 1e3, median(bases) * 1e3);
    return ratio;
}

static rlim_t softFileLimit()
{
    rlimit limit;
    getrlimit(RLIMIT_NOFILE, &limit);
    return limit.rlim_cur;
}

static void lowerSoftFileLimit(rlim_t soft)
{
    rlimit limit;
    getrlimit(RLIMIT_NOFILE, &limit);
    limit.rlim_cur = std::min(soft, limit.rlim_max);
    if (setrlimit(RLIMIT_NOFILE, &limit) != 0)
        fail("setrlimit");
}

// The window's time against the baseline; with all, the layers under it too; with passes,
// whether every row of every round reported a pass.
static void rows(int count, int rounds, double goal, bool all, bool passes)
{
    Bench bench(count);
    int fewest = count;
    const double ratio = compare(
        "window, update() to verdict / posix_spawn", rounds,
        [&] {
            const double seconds = bench.run();
            fewest = std::min(fewest, bench.passed());
            return seconds;
        },
        count, goal);
    if (all) {
        compare(
            "runners alone / posix_spawn", rounds, [&] { return runners(count); }, count, 0);
        const double floor = compare(
            "floor: bare QProcess / posix_spawn", rounds, [&] { return bare(count); }, count, 0);
        if (goal > 0 && ratio > goal && floor > goal)
            std::printf("  the goal is out of reach: bare QProcess objects alone miss it\n");
    }
    if (passes)
        std::printf("  every check reported a pass in every round: %d of %d (goal: all, %s)\n",
                    fewest, count, fewest == count ? "met" : "missed");
}

int main(int argc, char **argv)
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    const unsigned long given = softFileLimit();
    std::printf("100 rows, soft limit on open files %lu:\n", given);
    rows(100, 15, 1.5, true, false);
    std::printf("1000 rows, soft limit on open files %lu:\n", given);
    rows(1000, 7, 0, true, true);
    lowerSoftFileLimit(1024);
    std::printf("1000 rows, soft limit on open files %lu:\n", (unsigned long)softFileLimit());
    rows(1000, 7, 0, false, true);
    return 0;
}
