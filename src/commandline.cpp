#include "commandline.h"

QVector<Stage> cutCommandLine(const QString &line)
{
    QVector<Stage> stages;
    const QStringList pieces = line.split(QLatin1Char('|'), Qt::SkipEmptyParts);
    for (const QString &piece : pieces) {
        // Only the blank separates words; a tab stays inside its word.
        QStringList words = piece.split(QLatin1Char(' '), Qt::SkipEmptyParts);
        const QString program = words.isEmpty() ? QString() : words.takeFirst().trimmed();
        if (program.isEmpty())
            return {};
        stages.append({program, words});
    }
    return stages;
}
