// Times the command runner against the same work done without it, in one run, and prints
// runner time / baseline time as the median of several rounds:
//   (i)  a two-stage pipeline moving 64 MiB, against /bin/sh running the same pipeline;
//   (ii) 100 single-stage runs started at once, against posix_spawn and waitpid.
// A third line shows what bare QProcess objects need for (ii): the floor under the runner.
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

struct Case {
    const char *name;
    double goal; // 0: no goal, shown for comparison
    double (*measured)();
    double (*baseline)();
};

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    // Until the last has completed and all are released.
    const Case cases[] = {
        {"(i)  64 MiB pipeline, runner / sh", 1.3,
         [] { return runners(1, QString::fromStdString(pipeline)).released; }, shell},
        {"(ii) 100 runs at once, runner / posix_spawn", 1.5,
         [] { return runners(100, trivial).released; }, [] { return spawned(100); }},
        {"     floor: bare QProcess / posix_spawn", 0, [] { return bare(100).released; },
         [] { return spawned(100); }},
    };
    for (const Case &c : cases) {
        const Medians m = compare(rounds, c.measured, c.baseline);
        std::printf("%-45s ratio %.2f", c.name, m.ratio);
        if (c.goal > 0)
            std::printf(" (goal <= %.1f, %s)", c.goal, m.ratio <= c.goal ? "met" : "missed");
        std::printf("  %.1f ms against %.1f ms\n", m.measured * 1e3, m.baseline * 1e3);
    }
    return 0;
}
