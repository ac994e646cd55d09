#include "settingsfile.h"

#include <QByteArray>
#include <QFile>
#include <QFileInfo>
#include <QSaveFile>
#include <QTextCodec>
#include <QTextStream>
#include <QtGlobal>

static const int utf8Mib = 106;

Settings readSettings(QIODevice *device)
{
    Settings settings;
    // No codec set: the locale's 8-bit codec, the counterpart of toLocal8Bit, with BOM detection.
    QTextStream stream(device);
    int taken = 0;
    while (!stream.atEnd()) {
        const QString line = stream.readLine().trimmed();
        if (line.isEmpty() && taken != 1)
            continue;
        if (taken == 0)
            settings.period = line.toInt();
        else if (taken == 1)
            settings.expression = line;
        else
            settings.commands.append(line);
        ++taken;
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

bool writeSettingsFile(const QString &path, const QByteArray &text)
{
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly))
        return false;
    return file.write(text) == text.size() && file.commit();
}

int periodMinutes(int periodMs)
{
    return qBound(1, periodMs / 60000, 99);
}
