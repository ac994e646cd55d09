#ifndef WAITS_H
#define WAITS_H

#include <QFile>
#include <QString>
#include <QtGlobal>

// The longest a test waits for an event: far beyond what the slowest and busiest machine
// needs, so that reaching it means the event never came. A QTRY that fails waits twice as long
// again to tell whether it would have passed later, well inside the time a test function has:
// under CTest not Qt Test's 300 s but CTest's own limit on the test (see tests/CMakeLists.txt).
constexpr int eventually = 60000;

// The size of a heavy case: full in the normal build, smaller in the sanitized one, which
// starts processes and allocates many times slower.
constexpr int sized(int full, int sanitized)
{
#ifdef VANTORA_SANITIZED
    Q_UNUSED(full)
    return sanitized;
#else
    Q_UNUSED(sanitized)
    return full;
#endif
}

// A check that runs until the test lets it end: the helper waits for the gate's file.
struct Gate {
    QString path; // free of blanks, as every argument of a command line

    QString command(int code = 0) const
    {
        return QString(TESTHELPER " gate %1 %2").arg(path).arg(code);
    }
    void open() const
    {
        QFile file(path);
        file.open(QIODevice::WriteOnly);
    }
};

#endif
