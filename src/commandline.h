#ifndef COMMANDLINE_H
#define COMMANDLINE_H

#include <QString>
#include <QStringList>
#include <QVector>

// One program of a pipeline, trimmed of white space, with the arguments it receives, each exactly
// as written.
struct Stage {
    QString program;
    QStringList arguments;
};

// Cuts a command line into its stages: at "|", then at blanks, with no quoting or escaping.
// Gives no stage at all when any stage lacks a program, so a line is either run whole or not.
QVector<Stage> cutCommandLine(const QString &line);

#endif
