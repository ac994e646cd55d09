#include "outputsink.h"

#include <QSocketNotifier>

#ifdef Q_OS_UNIX
#include <fcntl.h>
#include <unistd.h>
#endif

int OutputSink::holders = 0;
int OutputSink::ends[2] = {-1, -1};
QString OutputSink::name;
QSocketNotifier *OutputSink::notifier = nullptr;

QString OutputSink::hold()
{
    if (holders++ == 0)
        open();
    return name;
}

void OutputSink::release()
{
    if (--holders == 0)
        close();
}

// Opened by name, the writing end is a file of the stage's own, so a stage that makes its
// output non-blocking changes nothing for the others. Both ends close on exec.
void OutputSink::open()
{
#ifdef Q_OS_UNIX
    if (pipe2(ends, O_CLOEXEC) != 0)
        return;
    fcntl(ends[0], F_SETFL, O_NONBLOCK);
    const QByteArray path = "/dev/fd/" + QByteArray::number(ends[1]);
    const int probe = ::open(path.constData(), O_WRONLY | O_CLOEXEC);
    if (probe < 0) {
        close();
        return;
    }
    ::close(probe);
    name = QString::fromLatin1(path);
    notifier = new QSocketNotifier(ends[0], QSocketNotifier::Read);
    QObject::connect(notifier, &QSocketNotifier::activated, [] { drain(); });
#endif
}

void OutputSink::close()
{
    delete notifier;
    notifier = nullptr;
    name.clear();
#ifdef Q_OS_UNIX
    for (int &end : ends) {
        if (end >= 0)
            ::close(end);
        end = -1;
    }
#endif
}

// The tool keeps the writing end open, so the pipe never reads as ended.
void OutputSink::drain()
{
#ifdef Q_OS_UNIX
    static char buffer[1 << 16];
    while (read(ends[0], buffer, sizeof buffer) > 0) {
    }
#endif
}
