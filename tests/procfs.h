#ifndef PROCFS_H
#define PROCFS_H

#include <QDir>
#include <QFile>
#include <unistd.h>
#ifdef VANTORA_SANITIZED
#include <sanitizer/allocator_interface.h>
#endif

// What /proc tells of this process, its open descriptors, its children (zombies included) and
// its memory, of the processes of a group or of an environment, and of what a process does with
// signals.
inline int descriptorCount()
{
    return QDir("/proc/self/fd").entryList(QDir::Files | QDir::System).size();
}

// How many descriptors of a process are open on files of a folder, files that have left its
// listing included.
inline int filesHeld(qint64 pid, const QString &folder)
{
    const QString fds = QString("/proc/%1/fd").arg(pid);
    int count = 0;
    for (const QString &fd : QDir(fds).entryList(QDir::Files | QDir::System))
        count += QFile::symLinkTarget(fds + '/' + fd).startsWith(folder + '/');
    return count;
}

// The fields of every process's stat after its name: state, ppid, process group, ...
inline QList<QList<QByteArray>> processStats()
{
    QList<QList<QByteArray>> stats;
    for (const QString &pid : QDir("/proc").entryList(QDir::Dirs)) {
        QFile stat("/proc/" + pid + "/stat");
        if (!stat.open(QIODevice::ReadOnly))
            continue;
        const QByteArray text = stat.readAll(); // pid (name) state ppid ...; names hold blanks
        stats.append(text.mid(text.lastIndexOf(')') + 2).split(' '));
    }
    return stats;
}

inline int childCount()
{
    const QByteArray self = QByteArray::number(getpid());
    int count = 0;
    for (const QList<QByteArray> &stat : processStats())
        count += stat.value(1) == self;
    return count;
}

// The processes of a group that have not ended; zombies have.
inline int groupCount(qint64 group)
{
    const QByteArray id = QByteArray::number(group);
    int count = 0;
    for (const QList<QByteArray> &stat : processStats())
        count += stat.value(2) == id && stat.value(0) != "Z";
    return count;
}

// The processes whose environment holds an entry (NAME=value); a zombie's is empty.
inline QList<qint64> processesWith(const QByteArray &entry)
{
    QList<qint64> found;
    for (const QString &name : QDir("/proc").entryList(QDir::Dirs)) {
        bool number = false;
        const qint64 pid = name.toLongLong(&number);
        QFile file("/proc/" + name + "/environ");
        if (number && file.open(QIODevice::ReadOnly) && file.readAll().split('\0').contains(entry))
            found.append(pid);
    }
    return found;
}

// Whether a process has not ended; a zombie has.
inline bool running(qint64 pid)
{
    QFile stat(QString("/proc/%1/stat").arg(pid));
    if (!stat.open(QIODevice::ReadOnly))
        return false;
    const QByteArray text = stat.readAll();
    return text.mid(text.lastIndexOf(')') + 2, 1) != "Z";
}

// A set of signals from a process's status (SigIgn, SigCgt, ShdPnd, ...): bit n - 1 stands for
// signal n.
inline quint64 signalSet(qint64 pid, const QByteArray &field)
{
    QFile status(QString("/proc/%1/status").arg(pid));
    if (!status.open(QIODevice::ReadOnly))
        return 0;
    for (const QByteArray &line : status.readAll().split('\n')) {
        if (line.startsWith(field + ':'))
            return line.mid(field.size() + 1).trimmed().toULongLong(nullptr, 16);
    }
    return 0;
}

// The memory the tool holds: what it has resident, or under the sanitizer, whose quarantine of
// freed blocks grows the resident set for long, what it has allocated.
inline long memoryKiB()
{
#ifdef VANTORA_SANITIZED
    return long(__sanitizer_get_current_allocated_bytes() / 1024);
#else
    QFile statm("/proc/self/statm");
    if (!statm.open(QIODevice::ReadOnly))
        return -1;
    return statm.readAll().split(' ').value(1).toLong() * (sysconf(_SC_PAGESIZE) / 1024);
#endif
}

#endif
