// Times the command runner against the same work done without it, in one run, and prints
// runner time / baseline time as the median of several rounds:
//   (i)  a two-stage pipeline moving 64 MiB, against /bin/sh running the same pipeline;
//   (ii) 100 single-stage runs started at once, against posix_spawn and waitpid.
// Before (ii) a line shows what bare QProcess objects need for the same work, the floor under
// the runner; (ii) is also given as a multiple of it.
#include "benchtools.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QString>
#include <cstdio>
#include <string>

static const int rounds = 7;
static const std::string helper = TESTHELPER;
static const std::string pipeline = helper + " write 67108864 | " + helper + " expect 67108864";
static const QString trivial = QString::fromStdString(helper) + " exit 0";

static double shell()
{
    QElapsedTimer clock;
    clock.start();
    reap(spawn({"/bin/sh", "-c", pipeline.c_str()}));
    return clock.nsecsElapsed() / 1e9;
}

// Measures and prints one line; with a floor ratio, also how many times the floor it is.
static double printRatio(const char *name, double (*measured)(), double (*baseline)(),
                         double floor = 0)
{
    const Medians m = compare(rounds, measured, baseline);
    std::printf("%-45s ratio %.2f", name, m.ratio);
    if (floor > 0)
        std::printf(", %.2f x the floor", m.ratio / floor);
    std::printf("  %.1f ms against %.1f ms\n", m.measured * 1e3, m.baseline * 1e3);
    return m.ratio;
}

int main(int argc, char **argv)
{
    // Each line as soon as it is measured, also into a file.
    std::setvbuf(stdout, nullptr, _IOLBF, 0);
    QCoreApplication app(argc, argv);
    // Until the last has completed and all are released.
    printRatio(
        "(i)  64 MiB pipeline, runner / sh",
        [] { return runners(1, QString::fromStdString(pipeline)).released; }, shell);
    const double floor = printRatio(
        "     floor: bare QProcess / posix_spawn", [] { return bare(100).released; },
        [] { return spawned(100); });
    printRatio(
        "(ii) 100 runs at once, runner / posix_spawn",
        [] { return runners(100, trivial).released; }, [] { return spawned(100); }, floor);
    return 0;
}
