#include "hopwriter.h"

#include <QProcess>
#include <QSocketNotifier>
#include <QTemporaryFile>
#include <algorithm>

#ifdef Q_OS_UNIX
#include <cerrno>
#include <cstdlib>
#include <fcntl.h>
#include <unistd.h>
#endif

HopWriter::~HopWriter()
{
    closeWay();
    file.close();
#ifndef Q_OS_LINUX
    if (!file.fileName().isEmpty())
        file.remove();
#endif
}

bool HopWriter::attach(QProcess *writer, const QString &folder, qint64 most)
{
    stage = writer;
    ceiling = most;
    if (!open(folder))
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

// On Linux a file of no name (or one unlinked at once, where the file system makes none); the
// reader opens it anew through the descriptor, from its start.
bool HopWriter::open(const QString &folder)
{
#ifdef Q_OS_LINUX
    const QByteArray path = QFile::encodeName(folder);
    int hop = ::open(path.constData(), O_TMPFILE | O_WRONLY | O_CLOEXEC, 0600);
    if (hop < 0) {
        QByteArray name = path + "/vantora-hop-XXXXXX";
        hop = mkostemp(name.data(), O_CLOEXEC);
        if (hop >= 0)
            unlink(name.constData());
    }
    if (hop < 0)
        return false;
    if (file.open(hop, QIODevice::WriteOnly | QIODevice::Unbuffered, QFileDevice::AutoCloseHandle))
        return true;
    ::close(hop);
    return false;
#else
    QTemporaryFile hop(folder + "/vantora-hop-XXXXXX");
    hop.setAutoRemove(false);
    if (!hop.open())
        return false;
    file.setFileName(hop.fileName());
    return file.open(QIODevice::WriteOnly | QIODevice::Unbuffered);
#endif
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
    closeWay();
#ifndef Q_OS_LINUX
    file.close(); // the reader opens it by name
#endif
    return !failed && file.error() == QFileDevice::NoError;
}

QString HopWriter::input() const
{
#ifdef Q_OS_LINUX
    return "/dev/fd/" + QString::number(file.handle());
#else
    return file.fileName();
#endif
}

void HopWriter::readerStarted()
{
    file.close();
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

// Closes the tool's ends of the way from the stage; a stage still writing meets a closed pipe.
void HopWriter::closeWay()
{
    delete notifier;
    notifier = nullptr;
#ifdef Q_OS_UNIX
    for (int &end : ends) {
        if (end >= 0)
            ::close(end);
        end = -1;
    }
#endif
}
