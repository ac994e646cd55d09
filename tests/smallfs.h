#ifndef SMALLFS_H
#define SMALLFS_H

#include "waits.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QStorageInfo>
#include <sys/mount.h>

// A small file system at path while it lives: a tmpfs of the given size, an ext4 image of 8 MiB
// that keeps half its blocks for root, as disks keep some, or an ext2 image of 8 MiB in blocks of
// 1 KiB, which cannot reserve room ahead (fallocate with FALLOC_FL_KEEP_SIZE answers EOPNOTSUPP),
// or a ramfs, which has no size at all and reports none (0 blocks, 0 free).
// The current folder is restored before it goes. Mounting takes root and, for an image, a loop
// device; where either is not to be had, mounted stays false.
struct SmallFileSystem {
    enum Kind { Tmpfs, Ext4, Ext2, Ramfs };

    QString path;
    QString previous = QDir::currentPath();
    bool mounted = false;

    explicit SmallFileSystem(const QString &path, Kind kind = Tmpfs, const QByteArray &size = "64k")
        : path(path)
    {
        if (!QDir().mkpath(path))
            return;
        if (kind == Tmpfs) {
            mounted = ::mount("tmpfs", QFile::encodeName(path), "tmpfs", 0, "size=" + size) == 0;
            return;
        }
        if (kind == Ramfs) {
            mounted = ::mount("ramfs", QFile::encodeName(path), "ramfs", 0, nullptr) == 0;
            return;
        }
        QFile image(path + ".img");
        const QStringList format =
            kind == Ext4 ? QStringList{"-q", "-m", "50"} : QStringList{"-q", "-b", "1024"};
        mounted = image.open(QIODevice::WriteOnly) && image.resize(8 << 20) &&
                  quiet(kind == Ext4 ? "mkfs.ext4" : "mkfs.ext2",
                        format + QStringList{image.fileName()}) &&
                  quiet("mount", {"-o", "loop", image.fileName(), path});
    }
    ~SmallFileSystem()
    {
        QDir::setCurrent(previous);
        if (mounted)
            ::umount2(QFile::encodeName(path), MNT_DETACH);
        QFile::remove(path + ".img");
    }
    // Writes a file until the file system is full, then gives back keep bytes of it. Ever
    // smaller writes take the last blocks too where they are smaller than a page.
    bool fill(const QString &name, qint64 keep)
    {
        QFile file(name);
        if (!file.open(QIODevice::WriteOnly | QIODevice::Unbuffered))
            return false;
        for (int size = 4096; size > 0; size /= 2) {
            const QByteArray block(size, 'f');
            while (file.write(block) == block.size()) {
            }
        }
        return file.resize(qMax<qint64>(0, file.size() - keep));
    }
    // Writes a file until the space left to ordinary users is gone; what is kept for root
    // stays free.
    bool useUp(const QString &name)
    {
        QFile file(name);
        if (!file.open(QIODevice::WriteOnly | QIODevice::Unbuffered))
            return false;
        const QByteArray block(4096, 'f');
        while (QStorageInfo(path).bytesAvailable() > 0) {
            if (file.write(block) != block.size())
                return false;
        }
        return true;
    }

private:
    static bool quiet(const QString &program, const QStringList &arguments)
    {
        QProcess process;
        process.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        process.start(program, arguments);
        return process.waitForFinished(eventually) &&
               process.exitStatus() == QProcess::NormalExit && process.exitCode() == 0;
    }
};

#endif
