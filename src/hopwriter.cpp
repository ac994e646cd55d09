#include "hopwriter.h"

#include "filesizelimit.h"
#include "hopbudget.h"
#include "pipe.h"

#include <QProcess>
#include <QTemporaryFile>
#include <algorithm>

#ifdef Q_OS_UNIX
#include <cstdlib>
#include <fcntl.h>
#include <sys/statvfs.h>
#include <unistd.h>
#else
#include <QFileInfo>
#include <QStorageInfo>
#endif

HopWriter::HopWriter(HopBudget &budget) : budget(budget) {}

HopWriter::~HopWriter()
{
    budget.close(counted);
    closePipe();
    file.close();
#ifndef Q_OS_LINUX
    if (!file.fileName().isEmpty())
        file.remove();
#endif
}

bool HopWriter::attach(QProcess *stage, const QString &folder)
{
    writer = stage;
    if (!open(folder))
        return false;
#ifdef Q_OS_UNIX
    pipe = new Pipe(this);
    if (!pipe->isOpen())
        return false;
    writer->setStandardOutputFile(pipe->writeName());
    connect(pipe, &Pipe::readable, this, &HopWriter::transfer);
#else
    connect(writer, &QProcess::readyReadStandardOutput, this, &HopWriter::transfer);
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
    if (pipe)
        pipe->closeWriteEnd();
}

bool HopWriter::finish()
{
    transfer();
    closePipe();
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

// Carries what the writer has sent over while the hop has space for it; output past that space,
// or that the file system refuses, cuts the hop.
void HopWriter::transfer()
{
    while (!failed) {
        const qint64 most = space();
        const qint64 n = most > 0 ? copy(most) : peek();
        if (n == 0)
            return; // nothing more for now, or the writer is gone
        if (n < 0 || most == 0) {
            fail();
            return;
        }
        count(n);
    }
}

// How much more the hop may take: 1 GiB in all, no more than a file may hold under the limit on
// its size, and its share of the folder's free space. Root may use the blocks kept for it. A
// folder that reports no size at all (ramfs, some FUSE file systems) sets no share.
qint64 HopWriter::space()
{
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
    if (free >= 0)
        most = std::min(most, counted + budget.share(free) / block * block - written);
    return std::max<qint64>(0, most);
}

// A hop holds whole blocks of its folder.
void HopWriter::count(qint64 n)
{
    written += n;
    const qint64 blocks = (written + block - 1) / block * block;
    budget.grow(blocks - counted);
    counted = blocks;
}

// Copies at most the given count of what the writer has sent into the hop: the count copied, 0 when
// nothing is there now or the writer is gone, below 0 when it fails.
qint64 HopWriter::copy(qint64 most)
{
    static char buffer[1 << 16];
#ifdef Q_OS_UNIX
#ifdef Q_OS_LINUX
    if (spliced) {
        const qint64 n = uninterrupted([&] {
            return qint64(splice(pipe->readEnd(), nullptr, file.handle(), nullptr,
                                 size_t(std::min<qint64>(most, 1 << 20)), SPLICE_F_NONBLOCK));
        });
        if (n >= 0 || errno != EINVAL) {
            // A writer that fills the pipe gets a larger one, which wakes the tool less often;
            // only such writers, so that many small ones use up nothing of the user's pipes.
            if (n >= 65536 && !grown) {
                fcntl(pipe->readEnd(), F_SETPIPE_SZ, 1 << 20); // refused past the user's share
                grown = true;
            }
            return readOutcome(n);
        }
        spliced = false; // a file system that takes no splice
    }
#endif
    const qint64 n = pipe->read(buffer, std::min<qint64>(most, sizeof buffer));
    if (n > 0 && file.write(buffer, n) != n)
        return -1;
    return readOutcome(n);
#else
    const qint64 n = writer->read(buffer, std::min<qint64>(most, sizeof buffer));
    if (n > 0 && file.write(buffer, n) != n)
        return -1;
    return std::max<qint64>(0, n);
#endif
}

// With no space left: whether more has come, read and dropped. 1 when it has, 0 when nothing is
// there now or the writer is gone, below 0 when the read fails.
qint64 HopWriter::peek()
{
    char byte;
#ifdef Q_OS_UNIX
    return readOutcome(pipe->read(&byte, 1));
#else
    return std::max<qint64>(0, writer->read(&byte, 1));
#endif
}

// What a read from the pipe means here: nothing there now is 0, and so is the end, after which
// the pipe is no longer watched.
qint64 HopWriter::readOutcome(qint64 n)
{
    if (n < 0 && errno == EAGAIN)
        return 0;
    if (n == 0)
        pipe->setWatched(false); // the writer is gone
    return n;
}

void HopWriter::fail()
{
    failed = true;
    emit cut();
}

// Closes the tool's ends of the pipe from the writer; a writer still writing meets a closed pipe.
void HopWriter::closePipe()
{
    delete pipe;
    pipe = nullptr;
}
