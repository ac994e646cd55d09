#include "hopwriter.h"

#include "filesizelimit.h"
#include "stageprocess.h"

#include <QProcess>
#include <QSocketNotifier>
#include <QTemporaryFile>
#include <algorithm>

#ifdef Q_OS_UNIX
#include <cerrno>
#include <cstdlib>
#include <fcntl.h>
#include <sys/statvfs.h>
#include <unistd.h>
#else
#include <QFileInfo>
#include <QStorageInfo>
#endif

HopWriter::~HopWriter()
{
    if (StageProcess::pastExec(StageProcess::lastStart()))
        held -= counted;
    else if (counted > 0)
        lingering.emplace_back(StageProcess::lastStart(), counted);
    closeWay();
    file.close();
#ifndef Q_OS_LINUX
    if (!file.fileName().isEmpty())
        file.remove();
#endif
}

bool HopWriter::attach(QProcess *writer, const QString &folder)
{
    stage = writer;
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

qint64 HopWriter::held = 0;
std::vector<std::pair<quint64, qint64>> HopWriter::lingering;

qint64 HopWriter::heldInAll()
{
    letGo();
    return held;
}

// Hops let go count until every child that was forked while they were open has come past its
// exec, which closes its copy.
void HopWriter::letGo()
{
    const auto gone = [](const std::pair<quint64, qint64> &hop) {
        return StageProcess::pastExec(hop.first);
    };
    for (const auto &hop : lingering) {
        if (gone(hop))
            held -= hop.second;
    }
    lingering.erase(std::remove_if(lingering.begin(), lingering.end(), gone), lingering.end());
}

// Moves what has arrived while the hop has room for it; output past that room, or that the file
// system refuses, cuts the hop.
void HopWriter::transfer()
{
    while (!failed) {
        const qint64 most = room();
        const qint64 n = most > 0 ? move(most) : pending();
        if (n == 0)
            return; // nothing more for now, or the writer is gone
        if (n < 0 || most == 0) {
            fail();
            return;
        }
        account(n);
    }
}

// How much more the hop may take: 1 GiB in all, no more than a file may hold under the limit on
// its size, and together with the other live hops at most half of the room their folder would
// have without them. Root may use the blocks kept for it. A folder that reports no size at all
// (ramfs, some FUSE file systems) sets no share.
qint64 HopWriter::room()
{
    letGo();
    qint64 most = std::min(ceiling, fileSizeLimit()) - written;
    qint64 free = -1;
#ifdef Q_OS_UNIX
    struct statvfs fs;
    if (fstatvfs(file.handle(), &fs) == 0 && fs.f_blocks > 0) {
        block = std::max<qint64>(1, qint64(fs.f_frsize));
        free = qint64(geteuid() == 0 ? fs.f_bfree : fs.f_bavail) * block;
    }
#else
    free = QStorageInfo(QFileInfo(file.fileName()).absolutePath()).bytesAvailable();
#endif
    if (free >= 0) {
        const qint64 share = std::max<qint64>(0, (free + held) / 2 - held);
        most = std::min(most, counted + share / block * block - written);
    }
    return std::max<qint64>(0, most);
}

// A hop holds whole blocks of its folder.
void HopWriter::account(qint64 n)
{
    written += n;
    const qint64 blocks = (written + block - 1) / block * block;
    held += blocks - counted;
    counted = blocks;
}

// Moves at most the given count of what has arrived into the hop: the count moved, 0 when
// nothing is there now or every writer is gone, below 0 when it fails.
qint64 HopWriter::move(qint64 most)
{
    static char buffer[1 << 16];
    for (;;) {
        qint64 n = -1;
#ifdef Q_OS_UNIX
#ifdef Q_OS_LINUX
        if (spliced) {
            n = splice(ends[0], nullptr, file.handle(), nullptr,
                       size_t(std::min<qint64>(most, 1 << 20)), SPLICE_F_NONBLOCK);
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
            n = ::read(ends[0], buffer, size_t(std::min<qint64>(most, sizeof buffer)));
            if (n > 0 && file.write(buffer, n) != n)
                return -1;
        }
        if (n < 0 && errno == EINTR)
            continue;
        return arrived(n);
#else
        n = stage->read(buffer, std::min<qint64>(most, sizeof buffer));
        if (n > 0 && file.write(buffer, n) != n)
            return -1;
        return std::max<qint64>(0, n);
#endif
    }
}

// With no room left: whether more has come, read and dropped. 1 when it has, 0 when nothing is
// there now or every writer is gone, below 0 when the read fails.
qint64 HopWriter::pending()
{
    char byte;
#ifdef Q_OS_UNIX
    qint64 n;
    do
        n = ::read(ends[0], &byte, 1);
    while (n < 0 && errno == EINTR);
    return arrived(n);
#else
    return std::max<qint64>(0, stage->read(&byte, 1));
#endif
}

#ifdef Q_OS_UNIX
qint64 HopWriter::arrived(qint64 n)
{
    if (n < 0 && errno == EAGAIN)
        return 0;
    if (n == 0)
        notifier->setEnabled(false); // every writer is gone
    return n;
}
#endif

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
