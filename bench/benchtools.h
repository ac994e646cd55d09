#ifndef BENCHTOOLS_H
#define BENCHTOOLS_H

#include <functional>
#include <sys/types.h>
#include <vector>

class QString;

// What the benchmarks share: the baselines they measure against and the rounds that compare.

// Ends the benchmark under its program's name: a number measured on a failed run means nothing.
[[noreturn]] void fail(const char *what);

// Seconds from the start until the last of a batch has reported, and until all are released
// as well; the benchmarks differ in which of the two they count.
struct Timing {
    double reported;
    double released;
};

// count runners of one command line, started together.
Timing runners(int count, const QString &line);

// The same as count runners of "helper exit 0" with nothing of the runner's own: the floor
// under them.
Timing bare(int count);

pid_t spawn(std::vector<const char *> argv);
void reap(pid_t pid);

// Seconds for count runs of "helper exit 0" started at once with posix_spawn and reaped with
// waitpid: the baseline with nothing of Qt's own.
double spawned(int count);

double median(std::vector<double> values);

// Medians over rounds, each round measuring both, after one round that warms up caches and
// the helper's pages.
struct Medians {
    double ratio;
    double measured; // seconds
    double baseline; // seconds
};
Medians compare(int rounds, const std::function<double()> &measured,
                const std::function<double()> &baseline);

#endif
