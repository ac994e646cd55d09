#ifndef PROCFS_H
#define PROCFS_H

#include <QDir>
#include <QFile>
#include <unistd.h>

// What /proc tells of this process: its open descriptors and its children, zombies included.
inline int descriptorCount()
{
    return QDir("/proc/self/fd").entryList(QDir::Files | QDir::System).size();
}

inline int childCount()
{
    const QByteArray self = QByteArray::number(getpid());
    int count = 0;
    for (const QString &pid : QDir("/proc").entryList(QDir::Dirs)) {
        QFile stat("/proc/" + pid + "/stat");
        if (!stat.open(QIODevice::ReadOnly))
            continue;
        const QByteArray text = stat.readAll(); // pid (name) state ppid ...; names hold blanks
        count += text.mid(text.lastIndexOf(')') + 2).split(' ').value(1) == self;
    }
    return count;
}

#endif
