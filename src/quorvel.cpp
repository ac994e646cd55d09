/*
 * Builds the window: the tray icon with its Hide, Restore and Exit menu, the table's right-click
 * actions and delegate, the repeat timer and the result field's validator. It then reads the saved
 * settings and starts a full run of the loaded rows. The destructor hands every runner that has
 * not reported to ExecCommand::endAll before the checks and the interface go.
 */
#include "quorvel.h"

#include "execcommand.h"
#include "myitemdelegate.h"
#include "settingsfile.h"
#include "ui_quorvel.h"

#include <QAction>
#include <QApplication>
#include <QHeaderView>
#include <QMenu>
#include <QRegExpValidator>
#include <QScrollBar>
#include <QTimer>

Quorvel::Quorvel(QWidget *parent) : QMainWindow(parent, Qt::WindowFlags()), ui(new Ui_Quorvel)
{
    ui->setupUi(this);
    setWindowFlags(Qt::Window | Qt::WindowMinimizeButtonHint | Qt::WindowCloseButtonHint);
    createTrayIcon();

    readSettings();
    // Set only after readSettings, so the result text set while reading returns early in
    // on_leResult_textChanged and leaves the icons alone.
    loaded = true;

    ui->twCommand->setItemDelegate(new MyItemDelegate(this));
    connect(ui->twCommand->verticalHeader(), SIGNAL(sectionResized(int, int, int)), this,
            SLOT(resizeRows(int, int, int)));
    connect(ui->twCommand->horizontalHeader(), SIGNAL(sectionResized(int, int, int)), this,
            SLOT(resizeCol(int, int, int)));
    // 30 pixels is the floor that fitNames keeps for the names column.
    ui->twCommand->setColumnWidth(0, 30);
    ui->pbCheck->setIcon(QIcon(":image/Gray.png"));
    ui->pbResult->setIcon(QIcon(":image/Gray.png"));

    connect(hideAction, SIGNAL(triggered()), this, SLOT(hide()));
    connect(restoreAction, SIGNAL(triggered()), this, SLOT(showmy()));
    connect(exitAction, SIGNAL(triggered()), this, SLOT(close()));
    createTableActions();
    ui->twCommand->installEventFilter(this);

    // The timer has no parent, so the destructor deletes it by hand.
    timer = new QTimer;
    connect(timer, SIGNAL(timeout()), this, SLOT(update()));

    // No widget has a menu of its own; a right-click in the table reaches its event filter.
    for (QWidget *widget : QApplication::allWidgets())
        widget->setContextMenuPolicy(Qt::NoContextMenu);
    ui->twCommand->verticalScrollBar()->setContextMenuPolicy(Qt::NoContextMenu);

    // Only x, digits, spaces, &, | and parentheses can be typed, which is what an expression of
    // row names such as x1 & (x2 | x3) is made of.
    ui->leResult->setValidator(new QRegExpValidator(QRegExp("[x0-9 &|()]*"), this));
    // period comes from readSettings and is shown in minutes; checksave multiplies the minutes
    // back by 60000.
    ui->spTime->setValue(periodMinutes(period));
    // With no rows, update() returns without disabling the start button or stopping the timer.
    update();
}

Quorvel::~Quorvel()
{
    // Checks still running end with the window: no report is awaited any more, their processes
    // are killed with whatever they started and reaped rather than left behind, and their hop
    // files go with their runners.
    ExecCommand::endAll(runs.keys());
    checks.clear();
    delete timer;
    // ui has no Qt parent either and is deleted last.
    delete ui;
}

void Quorvel::createTrayIcon()
{
    hideAction = new QAction(QIcon(":image/Down.png"), tr("Hide"), this);
    restoreAction = new QAction(QIcon(":image/Top.png"), tr("Restore"), this);
    exitAction = new QAction(QIcon(":image/Logout.png"), tr("Exit"), this);

    trayMenu = new QMenu(this);
    trayMenu->addAction(hideAction);
    trayMenu->addAction(restoreAction);
    trayMenu->addAction(exitAction);

    trayIcon = new QSystemTrayIcon(this);
    trayIcon->setIcon(QIcon(":image/Gray.png"));
    trayIcon->setContextMenu(trayMenu);
    connect(trayIcon, SIGNAL(activated(QSystemTrayIcon::ActivationReason)), this,
            SLOT(iconActivated(QSystemTrayIcon::ActivationReason)));
    trayIcon->setVisible(true);
}

void Quorvel::createTableActions()
{
    deleteAction = new QAction(QIcon(":image/Delete.png"), tr("Delete"), this);
    deleteAllAction = new QAction(QIcon(":image/Delall.png"), tr("Delete all"), this);
    checkAction = new QAction(QIcon(":image/Check.png"), tr("Check"), this);
    checkAllAction = new QAction(QIcon(":image/Checkall.png"), tr("Check all"), this);
    saveAction = new QAction(QIcon(":image/Save.png"), tr("Save"), this);

    connect(deleteAction, SIGNAL(triggered()), this, SLOT(deleterow()));
    connect(deleteAllAction, SIGNAL(triggered()), this, SLOT(deleteall()));
    connect(checkAction, SIGNAL(triggered()), this, SLOT(checkrow()));
    // Check all starts the same full run that the timer fires.
    connect(checkAllAction, SIGNAL(triggered()), this, SLOT(update()));
    connect(saveAction, SIGNAL(triggered()), this, SLOT(checksave()));
}
