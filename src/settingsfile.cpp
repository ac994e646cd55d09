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

// Overwrites the file from its start and then cuts it to the text, once the file system has
// promised room for all of it: a save that cannot be written whole leaves the old text whole.
static bool writeInPlace(const QString &path, const QByteArray &text)
{
    QFile file(path);
    if (!QFileInfo(path).isFile() || !file.open(QIODevice::ReadWrite | QIODevice::Unbuffered))
        return false;
#ifdef Q_OS_LINUX
    // Blocks the old file holds already are kept; only what it lacks is asked for.
    if (fallocate(file.handle(), FALLOC_FL_KEEP_SIZE, 0, text.size()) != 0 &&
        errno != EOPNOTSUPP)
        return false;
#endif
    if (file.write(text) != text.size() || !file.resize(text.size()) || !synced(file))
        return false;
    file.close();
    return file.error() == QFileDevice::NoError;
}

// The text is written unbuffered, so that every write error is seen before the new file
// replaces the old one.
bool writeSettingsFile(const QString &path, const QByteArray &text)
{
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Unbuffered))
        return folderRefuses(path) && writeInPlace(path, text);
    if (file.write(text) != text.size() || !synced(file)) {
        file.cancelWriting();
        return false;
    }
    if (file.commit())
        return true;
    // Refused, not failed: the file may not be replaced (a sticky folder, a file mounted on its
    // own, another file system) though it may be written.
    return file.error() == QFileDevice::RenameError && writeInPlace(path, text);
}

int periodMinutes(int periodMs)
{
    return qBound(1, periodMs / 60000, 99);
}
