#include "outputsink.h"

#include "pipe.h"

#include <QFile>

#ifdef Q_OS_UNIX
#include <fcntl.h>
#include <unistd.h>
#endif

// Never destroyed: a runner that outlives the application still finds it.
OutputSink &OutputSink::shared()
{
    static OutputSink *sink = new OutputSink;
    return *sink;
}

QString OutputSink::hold()
{
    if (holders++ == 0)
        open();
    return name;
}

void OutputSink::release()
{
    if (--holders > 0)
        return;
    pipe.reset();
    name.clear();
}

// Opened by name, the writing end is a file of the stage's own, so a stage that makes its
// output non-blocking changes nothing for the others.
void OutputSink::open()
{
#ifdef Q_OS_UNIX
    auto opened = std::make_unique<Pipe>();
    if (!opened->isOpen())
        return;
    const QByteArray path = QFile::encodeName(opened->writeName());
    const int probe = ::open(path.constData(), O_WRONLY | O_CLOEXEC);
    if (probe < 0)
        return;
    ::close(probe);
    name = opened->writeName();
    pipe = std::move(opened);
    QObject::connect(pipe.get(), &Pipe::readable, [this] { drain(); });
#endif
}

// The tool keeps the writing end open, so the pipe never reads as ended.
void OutputSink::drain()
{
    static char buffer[1 << 16];
    while (pipe->read(buffer, sizeof buffer) > 0) {
    }
}
