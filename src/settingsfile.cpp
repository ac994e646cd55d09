#include "settingsfile.h"

#include <QByteArray>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <QSaveFile>
#include <QTextCodec>
#include <QTextStream>
#include <QtGlobal>

#ifdef Q_OS_UNIX
#include <cerrno>
#include <fcntl.h>
#include <unistd.h>
#endif

static const int utf8Mib = 106;

bool looksLikeExpression(const QString &line)
{
    static const QRegularExpression expression("^[x0-9 &|()]*x[x0-9 &|()]*$");
    return expression.match(line).hasMatch();
}

Settings readSettings(QIODevice *device)
{
    Settings settings;
    // No codec set: the locale's 8-bit codec, the counterpart of toLocal8Bit, with BOM detection.
    QTextStream stream(device);
    enum { Period, Expression, AfterBlank, Commands } next = Period;
    while (!stream.atEnd()) {
        const QString line = stream.readLine().trimmed();
        if (line.isEmpty()) {
            // A saved empty expression leaves a blank line after the period; so may a hand edit.
            if (next == Expression)
                next = AfterBlank;
            continue;
        }
        switch (next) {
        case Period:
            settings.period = line.toInt();
            next = Expression;
            break;
        case AfterBlank:
            next = Commands;
            if (!looksLikeExpression(line)) {
                settings.commands.append(line);
                break;
            }
            Q_FALLTHROUGH();
        case Expression:
            settings.expression = line;
            next = Commands;
            break;
        case Commands:
            settings.commands.append(line);
        }
    }
    return settings;
}

Settings readSettingsFile(const QString &path)
{
    // Opening a named pipe waits for a writer that may never come: only a plain file is read.
    QFile file(path);
    if (!QFileInfo(path).isFile() || !file.open(QIODevice::ReadOnly))
        return Settings();
    return readSettings(&file);
}

QByteArray settingsText(int periodMs, const QString &expression, const QStringList &commands)
{
    const QLatin1Char lineEnd('\n');
    QString text = QString::number(periodMs) + lineEnd + expression + lineEnd;
    for (const QString &command : commands)
        text += command + lineEnd;
    QTextCodec *local = QTextCodec::codecForLocale();
    if (local->canEncode(text) || local->mibEnum() == utf8Mib)
        return local->fromUnicode(text);
    // The stream that reads the file back takes the mark and decodes the rest as UTF-8.
    return QByteArray("\xEF\xBB\xBF") + text.toUtf8();
}

// The file a save of path writes: where path is a symbolic link, the end of its chain, followed
// the way QSaveFile follows it (QFileInfo::symLinkTarget, at most 126 links; a longer chain or a
// loop is not followed, and then the link itself is the file).
static QString savedFile(const QString &path)
{
    QFileInfo file(path);
    if (!file.isSymLink())
        return path;
    int maxDepth = 128;
    while (--maxDepth && file.isSymLink())
        file.setFile(file.symLinkTarget());
    return maxDepth > 0 ? file.filePath() : path;
}

// Whether the folder of path refuses new files: not the user's to write, immutable or read-only.
// Anything else that keeps a new file from being made (no room, no inode, a quota, no
// descriptor left) is no reason to write the old one in place.
static bool folderRefuses(const QString &path)
{
    const QString folder = QFileInfo(path).absolutePath();
#ifdef Q_OS_UNIX
    // The effective user decides, as it does for the file that could not be made.
    return faccessat(AT_FDCWD, QFile::encodeName(folder), W_OK | X_OK, AT_EACCESS) != 0 &&
           (errno == EACCES || errno == EPERM || errno == EROFS);
#else
    return !QFileInfo(folder).isWritable();
#endif
}

// Whether what was written has reached the disk; a file system that cannot sync says so.
static bool synced(QFileDevice &file)
{
#ifdef Q_OS_UNIX
    return ::fsync(file.handle()) == 0 || errno == EINVAL;
#else
    Q_UNUSED(file)
    return true;
#endif
}

// Writes data at offset, all of it.
static bool writeAt(QFile &file, qint64 offset, const QByteArray &data)
{
    return file.seek(offset) && file.write(data) == data.size();
}

// Whether the file system has promised room for length bytes of the file. Where it cannot
// promise (on Linux, a file system that answers EOPNOTSUPP: ext2, NFS before 4.2, many FUSE file
// systems; elsewhere, always), nothing is promised and nothing is refused.
enum class Room { Reserved, Unreserved, Refused };
static Room reserve(QFile &file, qint64 length)
{
#ifdef Q_OS_LINUX
    // Blocks the old file holds already are kept; only what it lacks is asked for.
    if (fallocate(file.handle(), FALLOC_FL_KEEP_SIZE, 0, length) == 0)
        return Room::Reserved;
    return errno == EOPNOTSUPP ? Room::Unreserved : Room::Refused;
#else
    Q_UNUSED(file)
    Q_UNUSED(length)
    return Room::Unreserved;
#endif
}

// Overwrites the file from its start and then cuts it to the text, once the file has room for
// all of it: promised by the file system, or else taken first by writing the part of the text
// past the old end there. The file holds the old text or the new one, never a mix: what fails
// before the old text is touched cuts the file back to its old length, and a write that fails
// later (a file system that copies on write needs room for every block it rewrites) puts the old
// text back.
static bool writeInPlace(const QString &path, const QByteArray &text)
{
    QFile file(path);
    if (!QFileInfo(path).isFile() || !file.open(QIODevice::ReadWrite | QIODevice::Unbuffered))
        return false;
    const qint64 oldLength = file.size();
    const QByteArray old = file.read(oldLength);
    if (old.size() != oldLength)
        return false;
    const Room room = reserve(file, text.size());
    if (room == Room::Refused)
        return false;
    if (room == Room::Unreserved && text.size() > oldLength &&
        (!writeAt(file, oldLength, text.mid(oldLength)) || !synced(file))) {
        file.resize(oldLength);
        synced(file);
        return false;
    }
    if (!writeAt(file, 0, text) || !file.resize(text.size()) || !synced(file)) {
        writeAt(file, 0, old);
        file.resize(oldLength);
        synced(file);
        return false;
    }
    file.close();
    return file.error() == QFileDevice::NoError;
}

// The text is written unbuffered, so that every write error is seen before the new file
// replaces the old one. Through a symbolic link the file it leads to is saved and the link
// stays; whether that file is written in place is decided by the folder it lies in.
bool writeSettingsFile(const QString &path, const QByteArray &text)
{
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Unbuffered)) {
        const QString target = savedFile(path);
        return folderRefuses(target) && writeInPlace(target, text);
    }
    if (file.write(text) != text.size() || !synced(file)) {
        file.cancelWriting();
        return false;
    }
    if (file.commit())
        return true;
    // Refused, not failed: the file may not be replaced (a sticky folder, a file mounted on its
    // own, another file system) though it may be written.
    return file.error() == QFileDevice::RenameError && writeInPlace(savedFile(path), text);
}

int periodMinutes(int periodMs)
{
    return qBound(1, periodMs / 60000, 99);
}
