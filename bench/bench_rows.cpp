// Times the window's start-up, its first full run included, with a table of n rows and with
// one of 4n rows, and prints the cost of a row at 4n rows / at n rows as the median of several
// rounds: near 1 while a row costs the same however many there are, near 4 where every row
// costs time in proportion to the whole table. Every row is a line that the runner reports at
// once, so no process is started and the window's own work is what is measured.
#include "quorvel.h"

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QTemporaryDir>
#include <algorithm>
#include <cstdio>
#include <memory>
#include <vector>

static const int rounds = 5;
static const int rows = 10000;

static double startUp(int count)
{
    QTemporaryDir dir;
    QDir::setCurrent(dir.path());
    QFile file("setting.txt");
    if (!file.open(QIODevice::WriteOnly))
        return 0;
    file.write("60000\nx1\n");
    for (int i = 0; i < count; ++i)
        file.write("| |\n");
    file.close();
    QElapsedTimer clock;
    clock.start();
    auto window = std::make_unique<Quorvel>();
    const double seconds = clock.nsecsElapsed() / 1e9;
    window.reset();
    QApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    return seconds;
}

static double median(std::vector<double> values)
{
    std::sort(values.begin(), values.end());
    return values[values.size() / 2];
}

int main(int argc, char **argv)
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    // The line as soon as it is measured, also into a file.
    std::setvbuf(stdout, nullptr, _IOLBF, 0);
    QApplication app(argc, argv);
    startUp(rows); // warm up
    std::vector<double> ratios, small, large;
    for (int r = 0; r < rounds; ++r) {
        small.push_back(startUp(rows));
        large.push_back(startUp(4 * rows));
        ratios.push_back(large.back() / 4 / small.back());
    }
    std::printf("start-up per row, %d rows / %d rows: ratio %.2f  %.0f ms against %.0f ms\n",
                4 * rows, rows, median(ratios), median(large) * 1e3, median(small) * 1e3);
    return 0;
}
