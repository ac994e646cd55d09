#ifndef QUORVEL_H
#define QUORVEL_H

#include "check.h"
#include "execcommand.h"

#include <QHash>
#include <QMainWindow>
#include <QSet>
#include <QSystemTrayIcon>
#include <QVector>

#include <functional>

class QAction;
class QMenu;
class QModelIndex;
class QTimer;
class Ui_Quorvel;

// The tool's one window: the check table, the result expression, the repeat timer and the tray
// icon.
class Quorvel : public QMainWindow
{
    Q_OBJECT

public:
    explicit Quorvel(QWidget *parent = nullptr);
    ~Quorvel() override;

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;
    void changeEvent(QEvent *event) override;

private slots:
    void exitCommand(ExecCommand *obj);
    void on_pbCheck_clicked();
    void resizeRows(int, int, int);
    void resizeCol(int, int, int);
    void update();
    void iconActivated(QSystemTrayIcon::ActivationReason reason);
    void showmy();
    void deleterow();
    void deleteall();
    void checkrow();
    void checksave();
    void on_pbAdd_clicked();
    void on_pbResult_clicked();
    void on_leResult_textChanged(const QString &arg1);
    void on_pbStart_clicked();
    void on_pbStop_clicked();
    void on_pbDefault_clicked();
    void on_leCommand_textChanged(const QString &arg1);
    void on_twCommand_doubleClicked(const QModelIndex &index);

private:
    // What the window remembers of a runner until its report: whose run it is.
    struct RunTag {
        quint64 serial; // the check's serial, 0 for the command field
        quint64 run;
    };

    void createTrayIcon();
    void createTableActions();
    void readSettings();
    void appendCheck(const QString &command);
    void runRow(int row, bool single = false);
    void markRow(int row, bool single);
    void startRow(int row, bool inRun);
    void startRunner(int row, const QString &command, RunTag tag, bool inRun);
    void forgetChecks(int first, int count);
    void completeRun(bool evaluate);
    void relayout();
    void fitNames();
    bool resultInvalid();

    int period = 0;
    QVector<Check> checks;
    QTimer *timer = nullptr;
    QString expression;
    bool loaded = false;
    QHash<ExecCommand *, RunTag> runs; // every runner that has not reported yet
    QSet<ExecCommand *> awaited;       // the runners the pending run still waits for
    QSet<quint64> lateRows; // checks the last run ended without: a newer single check runs
    QString fieldChecked;   // the command field's text when its check started
    Ui_Quorvel *ui = nullptr;
    QMenu *trayMenu = nullptr;
    QAction *hideAction = nullptr;
    QAction *restoreAction = nullptr;
    QAction *exitAction = nullptr;
    QAction *deleteAction = nullptr;
    QAction *deleteAllAction = nullptr;
    QAction *checkAction = nullptr;
    QAction *checkAllAction = nullptr;
    QAction *saveAction = nullptr;
    QSystemTrayIcon *trayIcon = nullptr;
    bool startingRows = false; // update() is still starting the rows of a full run
    // Asked at each use: a notification area may come or go while the tool runs.
    std::function<bool()> trayAvailable = &QSystemTrayIcon::isSystemTrayAvailable;
    quint64 lastSerial = 0;
    quint64 lastRun = 0;

    friend struct QuorvelProbe; // lets the tests read the window's state
};

#endif
