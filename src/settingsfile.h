#ifndef SETTINGSFILE_H
#define SETTINGSFILE_H

#include <QString>
#include <QStringList>

class QByteArray;
class QIODevice;

// What the settings file holds: the repeat period in milliseconds, the result expression and
// the command lines of the checks in table order.
struct Settings {
    int period = 0;
    QString expression;
    QStringList commands;
};

// Lines are trimmed and empty ones skipped. The line after the period is the expression; when
// it is blank, the next line is the expression if it looks like one (x, digits, blanks, "&",
// "|", parentheses, at least one x), else the expression is empty, as a save writes it, and that
// line is the first check.
Settings readSettings(QIODevice *device);
// Whether a line is made only of what a result expression is made of, with at least one x.
bool looksLikeExpression(const QString &line);
// A file that is missing, cannot be read or is no plain file gives the defaults.
Settings readSettingsFile(const QString &path);

// One line each, every one ended by LF, in the local 8-bit encoding; text that encoding cannot
// hold is written as UTF-8 behind a byte order mark instead, so that no character is lost.
QByteArray settingsText(int periodMs, const QString &expression, const QStringList &commands);
// Replaces the file only once the whole text is written, so a failed save leaves the old one;
// where the folder refuses a new file beside it, or the file may be written but not replaced,
// writes it in place, once there is room for the whole text, and puts the old text back should
// a write fail all the same. Through a symbolic link the file it leads to is saved, as QSaveFile
// finds it, and its folder decides. True only when the file holds exactly the text.
bool writeSettingsFile(const QString &path, const QByteArray &text);

// The period in whole minutes within the spin box's range 1..99.
int periodMinutes(int periodMs);

#endif
