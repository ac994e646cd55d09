#ifndef QUORVELPROBE_H
#define QUORVELPROBE_H

#include "execcommand.h"
#include "quorvel.h"
#include "ui_quorvel.h"
#include "waits.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QImage>
#include <QMenu>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>

// Reads and drives the window's private state for the tests.
struct QuorvelProbe {
    Quorvel *w;

    Ui_Quorvel *ui() const { return w->ui; }
    QTimer *timer() const { return w->timer; }
    QSystemTrayIcon *trayIcon() const { return w->trayIcon; }
    QMenu *trayMenu() const { return w->trayMenu; }
    const QVector<Check> &checks() const { return w->checks; }
    QString expression() const { return w->expression; }
    bool loaded() const { return w->loaded; }
    bool pending() const { return !w->awaited.isEmpty(); }
    int runnersInFlight() const { return w->runs.size(); }
    QList<ExecCommand *> runners() const { return w->runs.keys(); }
    void setTrayAvailable(bool available)
    {
        w->trayAvailable = [available] { return available; };
    }
    void relayout() { w->relayout(); }
    QAction *hideAction() const { return w->hideAction; }
    QAction *restoreAction() const { return w->restoreAction; }
    QAction *exitAction() const { return w->exitAction; }
    QAction *deleteAction() const { return w->deleteAction; }
    QAction *deleteAllAction() const { return w->deleteAllAction; }
    QAction *checkAction() const { return w->checkAction; }
    QAction *checkAllAction() const { return w->checkAllAction; }
    QAction *saveAction() const { return w->saveAction; }
    // The table's actions in the order its context menu shows them.
    QList<QAction *> tableActions() const
    {
        return {deleteAction(), deleteAllAction(), checkAction(), checkAllAction(), saveAction()};
    }
    // Whether the full run ends (Start enabled again) within eventually ms, events processed
    // meanwhile, as QTRY_VERIFY_WITH_TIMEOUT waits. Where it does not, it says what still runs,
    // and, as a QTRY does, whether the end came in twice that time again.
    bool fullRunEnded() const
    {
        const auto ended = [this] { return w->ui->pbStart->isEnabled(); };
        if (QTest::qWaitFor(ended, eventually))
            return true;
        const int left = runnersInFlight();
        QElapsedTimer late;
        late.start();
        const QString after = QTest::qWaitFor(ended, 2 * eventually)
                                  ? QString("it ended %1 ms later").arg(late.elapsed())
                                  : QString("nor had it after twice that time more");
        qWarning("the full run had not ended after %d ms, %d runners in flight; %s", eventually,
                 left, qPrintable(after));
        return false;
    }
    // The process ids of the stages started and not yet ended.
    QList<qint64> runningPids() const
    {
        QList<qint64> pids;
        for (auto it = w->runs.constBegin(); it != w->runs.constEnd(); ++it) {
            for (const QProcess *process : it.key()->processes) {
                if (process->processId() > 0)
                    pids.append(process->processId());
            }
        }
        return pids;
    }
    QList<int> states() const
    {
        QList<int> result;
        for (const Check &check : w->checks)
            result.append(check.state);
        return result;
    }
};

// Lets every released runner and process object go: nothing of theirs can report after.
inline void settle()
{
    QCoreApplication::processEvents();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
}

// The image an icon shows at 16 x 16, for comparing icons by what they show.
inline QImage iconImage(const QIcon &icon)
{
    return icon.pixmap(16, 16).toImage().convertToFormat(QImage::Format_ARGB32);
}

inline QString iconName(const QIcon &icon)
{
    const QImage image = iconImage(icon);
    for (const char *name : {"Gray", "Green", "Red"}) {
        if (image == iconImage(QIcon(QString(":image/%1.png").arg(name))))
            return name;
    }
    return icon.isNull() ? "none" : "other";
}

// The period of the tests' settings, unless a test is about the period: the longest, so that
// no check meets the bound it sets and no repeat comes while a test runs, however slow the
// machine.
constexpr int testMinutes = 99;
constexpr int testPeriod = testMinutes * 60000;

// A setting.txt of a period in minutes, an expression and the command lines.
inline QByteArray settings(const QString &expression, const QStringList &commands,
                           int minutes = testMinutes)
{
    return (QStringList{QString::number(minutes * 60000), expression} + commands)
        .join('\n')
        .toUtf8();
}

// A temporary working folder holding the given setting.txt, current while it lives.
struct SettingsFolder {
    QTemporaryDir dir;
    QString previous = QDir::currentPath();

    explicit SettingsFolder(const QByteArray &text = QByteArray(), bool create = true)
    {
        QDir::setCurrent(dir.path());
        if (create)
            write(text);
    }
    ~SettingsFolder() { QDir::setCurrent(previous); }
    void write(const QByteArray &text) const
    {
        QFile file(dir.filePath("setting.txt"));
        file.open(QIODevice::WriteOnly);
        file.write(text);
    }
    QByteArray saved() const
    {
        QFile file(dir.filePath("setting.txt"));
        return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
    }
};

#endif
