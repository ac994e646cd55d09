#include "settingsfile.h"

#include <QByteArray>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <QSaveFile>
#include <QTextCodec>
#include <QTextStream>
#include <QtGlobal>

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

// Where no new file can be made beside it (a folder the user may not write, or an immutable
// one), or where the new file, written whole, may not replace it (a sticky folder, a file
// mounted on its own), the file is written in place, as it can be. A write that failed keeps
// the old file.
bool writeSettingsFile(const QString &path, const QByteArray &text)
{
    QSaveFile file(path);
    file.setDirectWriteFallback(true);
    if (file.open(QIODevice::WriteOnly)) {
        if (file.write(text) == text.size() && file.commit())
            return true;
        if (file.error() != QFileDevice::RenameError)
            return false;
    }
    QFile inPlace(path);
    if (!QFileInfo(path).isFile() || !inPlace.open(QIODevice::WriteOnly))
        return false;
    return inPlace.write(text) == text.size() && inPlace.flush();
}

int periodMinutes(int periodMs)
{
    return qBound(1, periodMs / 60000, 99);
}
