#include "hopwriter.h"

#include <QProcess>
#include <QSocketNotifier>
#include <algorithm>

#ifdef Q_OS_UNIX
#include <cerrno>
#include <fcntl.h>
#include <unistd.h>
#endif

HopWriter::~HopWriter()
{
    close();
}

bool HopWriter::attach(QProcess *writer, const QString &hop, qint64 most)
{
    close();
    stage = writer;
    ceiling = most;
    written = 0;
    failed = false;
    spliced = true;
    grown = false;
    file.setFileName(hop);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Unbuffered))
        return false;
#ifdef Q_OS_UNIX
    // The stage opens the writing end by name, as a file of its own.
    if (pipe2(ends, O_CLOEXEC | O_NONBLOCK) != 0)
        return false;
    stage->setStandardOutputFile("/dev/fd/" + QString::number(ends[1]));
    notifier = new QSocketNotifier(ends[0], QSocketNotifier::Read, this);
    connect(notifier, &QSocketNotifier::activated, this, &HopWriter::transfer);
#else
    connect(stage, &QProcess::readyReadStandardOutput, this, &HopWriter::transfer);
#endif
    return true;
}

void HopWriter::started()
{
#ifdef Q_OS_UNIX
    ::close(ends[1]);
    ends[1] = -1;
#endif
}

bool HopWriter::finish()
{
    transfer();
    const bool whole = !failed;
    close();
    return whole && file.error() == QFileDevice::NoError;
}

// Moves what has arrived; one byte more than the ceiling allows tells that the output passes it.
void HopWriter::transfer()
{
    static char buffer[1 << 16];
    while (!failed) {
        const qint64 left = ceiling - written + 1;
        const qint64 wanted = std::min<qint64>(left, sizeof buffer);
        qint64 n = -1;
#ifdef Q_OS_UNIX
#ifdef Q_OS_LINUX
        if (spliced) {
            n = splice(ends[0], nullptr, file.handle(), nullptr,
                       size_t(std::min<qint64>(left, 1 << 20)), SPLICE_F_NONBLOCK);
            if (n < 0 && errno == EINVAL) {
                spliced = false; // a file system that takes no splice
                continue;
            }
            // A writer that fills the pipe gets a larger one, which wakes the tool less often;
            // only such writers, so that many small ones use up nothing of the user's pipes.
            if (n >= 65536 && !grown) {
                fcntl(ends[0], F_SETPIPE_SZ, 1 << 20); // refused beyond what the user may have
                grown = true;
            }
        } else
#endif
        {
            n = ::read(ends[0], buffer, size_t(wanted));
            if (n > 0 && file.write(buffer, n) != n)
                n = -1;
        }
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0 && errno == EAGAIN)
            return;
        if (n == 0) {
            notifier->setEnabled(false); // every writer is gone
            return;
        }
#else
        n = stage->read(buffer, wanted);
        if (n <= 0)
            return;
        if (file.write(buffer, n) != n)
            n = -1;
#endif
        if (n < 0 || (written += n) > ceiling) {
            fail();
            return;
        }
    }
}

void HopWriter::fail()
{
    failed = true;
    emit cut();
}

void HopWriter::close()
{
    delete notifier;
    notifier = nullptr;
#ifdef Q_OS_UNIX
    for (int &end : ends) {
        if (end >= 0)
            ::close(end);
        end = -1;
    }
#else
    if (stage)
        disconnect(stage, nullptr, this, nullptr);
#endif
    file.close();
}
