// Times full runs of trivial checks through the real window (offscreen), from update() to the
// verdict, against the same number of processes started at once with posix_spawn and reaped
// with waitpid, and prints window time / baseline time as the median of several rounds.
// Further lines show what the layers below the window need for the same work: bare QProcess
// objects (the floor under all, measured first) and the command runners alone; the window and
// the runners are also given as multiples of that floor.
#include "benchtools.h"
#include "expression.h"
#include "quorvel.h"

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFile>
#include <QPushButton>
#include <QSystemTrayIcon>
#include <QTemporaryDir>
#include <QTimer>
#include <algorithm>
#include <cstdio>
#include <functional>
#include <memory>
#include <string>
#include <sys/resource.h>

static const std::string helper = TESTHELPER;
static const QString trivial = QString::fromStdString(helper) + " exit 0";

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

// Prints the median ratio of measured to the posix_spawn baseline over rounds; with a floor
// ratio, also how many times the floor it is.
static double printRatio(const char *name, int rounds, const std::function<double()> &measured,
                         int count, double floor = 0)
{
    const Medians m = compare(rounds, measured, [count] { return spawned(count); });
    std::printf("  %-42s ratio %5.2f", name, m.ratio);
    if (floor > 0)
        std::printf(", %.2f x the floor", m.ratio / floor);
    std::printf("  %7.1f ms against %6.1f ms\n", m.measured * 1e3, m.baseline * 1e3);
    return m.ratio;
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

// The window's time against the baseline; with all, the layers under it too, each to its last
// report as the window's time ends at the verdict, the floor first so that the others can be
// given against it; with passes, whether every row of every round reported a pass.
static void rows(int count, int rounds, bool all, bool passes)
{
    Bench bench(count);
    double floor = 0;
    if (all)
        floor = printRatio(
            "floor: bare QProcess / posix_spawn", rounds, [&] { return bare(count).reported; },
            count);
    int fewest = count;
    printRatio(
        "window, update() to verdict / posix_spawn", rounds,
        [&] {
            const double seconds = bench.run();
            fewest = std::min(fewest, bench.passed());
            return seconds;
        },
        count, floor);
    if (all)
        printRatio(
            "runners alone / posix_spawn", rounds, [&] { return runners(count, trivial).reported; },
            count, floor);
    if (passes)
        std::printf("  checks that reported a pass, in the worst round: %d of %d\n", fewest, count);
}

int main(int argc, char **argv)
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    // Each line as soon as it is measured, also into a file.
    std::setvbuf(stdout, nullptr, _IOLBF, 0);
    QApplication app(argc, argv);
    const unsigned long given = softFileLimit();
    std::printf("100 rows, soft limit on open files %lu:\n", given);
    rows(100, 15, true, false);
    std::printf("1000 rows, soft limit on open files %lu:\n", given);
    rows(1000, 7, true, true);
    lowerSoftFileLimit(1024);
    std::printf("1000 rows, soft limit on open files %lu:\n", (unsigned long)softFileLimit());
    rows(1000, 7, false, true);
    return 0;
}
