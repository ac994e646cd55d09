/*
 * Wraps a non-blocking, close-on-exec pipe whose reading end a socket notifier watches. The
 * notifier doubles as the open flag, so a failed pipe2 or a non-Unix build leaves isOpen() false
 * and both ends at -1.
 */
#include "pipe.h"

#include <QSocketNotifier>

#ifdef Q_OS_UNIX
#include <fcntl.h>
#include <unistd.h>
#endif

Pipe::Pipe(QObject *parent) : QObject(parent)
{
#ifdef Q_OS_UNIX
    if (pipe2(ends, O_CLOEXEC | O_NONBLOCK) != 0)
        return;
    notifier = new QSocketNotifier(ends[0], QSocketNotifier::Read, this);
    connect(notifier, &QSocketNotifier::activated, this, &Pipe::readable);
#endif
}

Pipe::~Pipe()
{
    // The notifier is deleted before the descriptor it watches is closed.
    delete notifier;
#ifdef Q_OS_UNIX
    for (const int end : ends) {
        if (end >= 0)
            ::close(end);
    }
#endif
}

bool Pipe::isOpen() const
{
    return notifier != nullptr;
}

int Pipe::readEnd() const
{
    return ends[0];
}

int Pipe::writeEnd() const
{
    return ends[1];
}

QString Pipe::writeName() const
{
    return "/dev/fd/" + QString::number(ends[1]);
}

void Pipe::closeWriteEnd()
{
#ifdef Q_OS_UNIX
    if (ends[1] >= 0)
        ::close(ends[1]);
#endif
    // Set to -1 so that the destructor does not close this end a second time.
    ends[1] = -1;
}

qint64 Pipe::read(char *data, qint64 most)
{
#ifdef Q_OS_UNIX
    return uninterrupted([&] { return qint64(::read(ends[0], data, size_t(most))); });
#else
    Q_UNUSED(data)
    Q_UNUSED(most)
    return -1;
#endif
}

void Pipe::setWatched(bool watched)
{
    if (notifier)
        notifier->setEnabled(watched);
}
