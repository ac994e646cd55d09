/*
 * Qt Test suite for the Quorvel main window, driven by data tables. Each test builds a
 * SettingsFolder first, then the Quorvel window, then wraps the window in a QuorvelProbe that
 * exposes its ui, tray icon, actions, timer and check states. Each xxx_data slot fills rows that
 * its namesake fetches with QFETCH and runs once per row. The tests cover translated texts, form
 * properties, loading settings at construction, tray-driven visibility, exiting, row colours,
 * column widths, the verdict computed from an expression and check states, and painting by the
 * item delegate.
 */
#include "myitemdelegate.h"
#include "quorvelprobe.h"

#include <QAction>
#include <QHeaderView>
#include <QPainter>
#include <QScrollBar>
#include <QSignalSpy>
#include <QStandardItemModel>
#include <QStyle>
#include <QTest>
#include <QTranslator>
#include <QValidator>

// Each private slot is a test; QTest runs a slot named name_data before name and repeats name for
// every row it adds.
class WindowTest : public QObject
{
    Q_OBJECT

private slots:
    void texts_data();
    void texts();
    void form();
    void objectNameKept();
    void construction_data();
    void construction();
    void visibility_data();
    void visibility();
    void exitEndsProgram_data();
    void exitEndsProgram();
    void rowColours();
    void commandColumnWidth_data();
    void commandColumnWidth();
    void scrollBarAppears();
    void namesReadable_data();
    void namesReadable();
    void slotArgumentMetaType();
    void verdict_data();
    void verdict();
    void delegate();
};

// Both lists follow the order texts() reads them: first the window title and form widgets with the
// two header cells, then the tray menu's actions followed by the table's actions.
void WindowTest::texts_data()
{
    QTest::addColumn<bool>("russian");
    QTest::addColumn<QStringList>("form");
    QTest::addColumn<QStringList>("menus");
    QTest::newRow("English") << false
                             << QStringList{"Vantora", "Command", "Check", "Add",     "Variable",
                                            "Command", "Result",  "Check", "Default", "Repeat",
                                            "minutes", "Start",   "Stop"}
                             << QStringList{"Hide",       "Restore", "Exit",      "Delete",
                                            "Delete all", "Check",   "Check all", "Save"};
    QTest::newRow("Russian") << true << QStringList{"Вантора",        "Команда",    "Проверить",
                                                    "Добавить",       "Переменная", "Команда",
                                                    "Результат",      "Проверить",  "По умолчанию",
                                                    "Период повтора", "минут",      "Запустить",
                                                    "Остановить"}
                             << QStringList{"Скрыть",        "Восстановить", "Выход",
                                            "Удалить",       "Удалить все",  "Проверить",
                                            "Проверить все", "Сохранить"};
}

void WindowTest::texts()
{
    QFETCH(bool, russian);
    QFETCH(QStringList, form);
    QFETCH(QStringList, menus);
    // Same arguments as the "no file" row of construction_data, so the window starts without saved
    // checks.
    SettingsFolder folder(QByteArray(), false);
    QTranslator translator;
    if (russian)
        QVERIFY(translator.load(":/quorvel_ru.qm", "."));
    // The translator is installed only around construction, so the texts compared below must
    // already be set while the window is being built.
    qApp->installTranslator(&translator);
    Quorvel window;
    qApp->removeTranslator(&translator);

    QuorvelProbe probe{&window};
    Ui_Quorvel *ui = probe.ui();
    const QStringList shown{window.windowTitle(),
                            ui->lCommand->text(),
                            ui->pbCheck->text(),
                            ui->pbAdd->text(),
                            ui->twCommand->horizontalHeaderItem(0)->text(),
                            ui->twCommand->horizontalHeaderItem(1)->text(),
                            ui->lResult->text(),
                            ui->pbResult->text(),
                            ui->pbDefault->text(),
                            ui->lRepeat->text(),
                            ui->lMinutes->text(),
                            ui->pbStart->text(),
                            ui->pbStop->text()};
    QCOMPARE(shown, form);
    QStringList actions;
    // Tray menu actions come first and table actions after, matching the order of the menus
    // column.
    for (QAction *action : probe.trayMenu()->actions() + probe.tableActions())
        actions.append(action->text());
    QCOMPARE(actions, menus);
}

void WindowTest::form()
{
    SettingsFolder folder(QByteArray(), false);
    Quorvel window;
    QuorvelProbe probe{&window};
    Ui_Quorvel *ui = probe.ui();

    QCOMPARE(window.objectName(), QString("Quorvel"));
    QCOMPARE(window.size(), QSize(450, 317));
    QVERIFY(!(window.windowFlags() & Qt::WindowMaximizeButtonHint));
    QVERIFY(window.windowFlags() & Qt::WindowMinimizeButtonHint);
    for (QPushButton *button :
         {ui->pbCheck, ui->pbAdd, ui->pbResult, ui->pbDefault, ui->pbStart, ui->pbStop})
        QCOMPARE(button->minimumWidth(), 90);
    QVERIFY(ui->pbStop->isEnabled());
    QVERIFY(ui->pbStart->isEnabled());

    // The spin box clamps out-of-range input: 0 becomes 1 and 100 becomes 99, so only 1 to 99
    // minutes are accepted.
    ui->spTime->setValue(0);
    QCOMPARE(ui->spTime->value(), 1);
    ui->spTime->setValue(100);
    QCOMPARE(ui->spTime->value(), 99);

    QTableWidget *table = ui->twCommand;
    QCOMPARE(table->columnCount(), 2);
    QCOMPARE(table->focusPolicy(), Qt::NoFocus);
    QCOMPARE(table->horizontalScrollBarPolicy(), Qt::ScrollBarAlwaysOff);
    QCOMPARE(table->editTriggers(), QAbstractItemView::NoEditTriggers);
    QCOMPARE(table->selectionMode(), QAbstractItemView::NoSelection);
    QVERIFY(!table->showGrid());
    QVERIFY(!table->wordWrap());
    QVERIFY(table->horizontalHeader()->isHidden());
    QVERIFY(table->verticalHeader()->isHidden());
    // The style may not let a column be narrower than its header's minimum.
    QCOMPARE(table->columnWidth(0), qMax(30, table->horizontalHeader()->minimumSectionSize()));
}

// setupUi must not rename a window that already has a name; form() checks the name Quorvel gets on
// its own.
void WindowTest::objectNameKept()
{
    QMainWindow window;
    window.setObjectName("Elsewhere");
    Ui_Quorvel ui;
    ui.setupUi(&window);
    QCOMPARE(window.objectName(), QString("Elsewhere"));
}

void WindowTest::construction_data()
{
    QTest::addColumn<QByteArray>("file");
    QTest::addColumn<bool>("write");
    QTest::addColumn<int>("minutes");
    QTest::addColumn<QString>("expression");
    QTest::addColumn<QStringList>("commands");
    // Helper commands that exit with 0 and 1, i.e. one check that passes and one that fails.
    const QString pass = TESTHELPER " exit 0";
    const QString fail = TESTHELPER " exit 1";
    QTest::newRow("no file") << QByteArray() << false << 1 << QString() << QStringList();
    // The file lines are the period, the expression and one command per line; 180000 comes back as
    // 3 in the minutes spin box (180000 / 60000 = 3).
    QTest::newRow("two checks")
        << (QStringList{"180000", "x1 & x2", pass, fail}.join('\n').toUtf8()) << true << 3
        << "x1 & x2" << QStringList{pass, fail};
}

void WindowTest::construction()
{
    QFETCH(QByteArray, file);
    QFETCH(bool, write);
    QFETCH(int, minutes);
    QFETCH(QString, expression);
    QFETCH(QStringList, commands);
    // The folder has to exist before the window, because construction loads it (probe.loaded() is
    // checked below).
    SettingsFolder folder(file, write);
    Quorvel window;
    QuorvelProbe probe{&window};
    Ui_Quorvel *ui = probe.ui();

    // After construction only the tray icon is visible; the window stays hidden and every icon is
    // Gray until a verdict exists.
    QVERIFY(!window.isVisible());
    QVERIFY(probe.trayIcon()->isVisible());
    QCOMPARE(iconName(probe.trayIcon()->icon()), QString("Gray"));
    QCOMPARE(iconName(ui->pbCheck->icon()), QString("Gray"));
    QCOMPARE(iconName(ui->pbResult->icon()), QString("Gray"));
    QVERIFY(probe.trayIcon()->toolTip().isEmpty());
    QCOMPARE(probe.trayIcon()->contextMenu(), probe.trayMenu());
    QVERIFY(probe.loaded());
    QCOMPARE(ui->spTime->value(), minutes);
    QCOMPARE(ui->leResult->text(), expression);
    QVERIFY(ui->leResult->validator());
    QCOMPARE(ui->twCommand->rowCount(), commands.size());
    for (int row = 0; row < commands.size(); ++row) {
        // Row names are numbered from 1, so row 0 is x1.
        QCOMPARE(ui->twCommand->item(row, 0)->text(), "x" + QString::number(row + 1));
        QCOMPARE(ui->twCommand->item(row, 1)->text(), commands.at(row));
        QCOMPARE(probe.checks().at(row).command, commands.at(row));
    }
    // Every check is running, and the run waits for all of them.
    QCOMPARE(probe.states(), QList<int>(QVector<int>(commands.size(), -1).toList()));
    // Start stays disabled while checks are running and is enabled only when no command was
    // loaded.
    QCOMPARE(ui->pbStart->isEnabled(), commands.isEmpty());
    QVERIFY(!probe.timer()->isActive());
    for (QWidget *widget : {(QWidget *)ui->leCommand, (QWidget *)ui->leResult,
                            (QWidget *)ui->spTime, (QWidget *)&window})
        QCOMPARE(widget->contextMenuPolicy(), Qt::NoContextMenu);
    // The run that construction starts has to end before the window is destroyed.
    QVERIFY(probe.fullRunEnded());
}

// The first five values have the same order as the reasons array in visibility(), so a value
// indexes that array directly; Hide and the later values have their own switch cases.
enum Event {
    Trigger,
    Context,
    DoubleClick,
    MiddleClick,
    Unknown,
    Hide,
    Restore,
    Minimise,
    MinimiseMaximised
};
// Registration lets QTest store Event in a data column.
Q_DECLARE_METATYPE(Event)

void WindowTest::visibility_data()
{
    QTest::addColumn<bool>("tray");
    QTest::addColumn<bool>("shown");
    QTest::addColumn<Event>("event");
    QTest::addColumn<bool>("visible");
    // Every case runs twice, with and without a tray; only the minimise row differs, hiding the
    // window only when a tray exists.
    for (bool tray : {true, false}) {
        const QByteArray where = tray ? "tray, " : "no tray, ";
        auto row = [&](const char *name, bool shown, Event event, bool visible) {
            QTest::newRow(where + name) << tray << shown << event << visible;
        };
        // A left click toggles visibility: it shows a hidden window and hides a shown one, while
        // right and double clicks never change it.
        row("hidden, click", false, Trigger, true);
        row("hidden, Restore", false, Restore, true);
        row("hidden, Hide", false, Hide, false);
        row("hidden, right click", false, Context, false);
        row("hidden, double click", false, DoubleClick, false);
        row("shown, click", true, Trigger, false);
        row("shown, Hide", true, Hide, false);
        row("shown, Restore", true, Restore, true);
        row("shown, right click", true, Context, true);
        row("shown, double click", true, DoubleClick, true);
        row("shown, middle click", true, MiddleClick, true);
        row("shown, unknown", true, Unknown, true);
        row("shown, minimise", true, Minimise, !tray);
        row("shown, minimise maximised", true, MinimiseMaximised, true);
    }
}

void WindowTest::visibility()
{
    QFETCH(bool, tray);
    QFETCH(bool, shown);
    QFETCH(Event, event);
    QFETCH(bool, visible);
    SettingsFolder folder(QByteArray(), false);
    Quorvel window;
    QuorvelProbe probe{&window};
    // Tray availability is set before the window is shown, since minimising behaves differently
    // depending on it.
    probe.setTrayAvailable(tray);
    if (shown)
        window.show();

    switch (event) {
    case Hide:
        probe.hideAction()->trigger();
        break;
    case Restore:
        probe.restoreAction()->trigger();
        break;
    case Minimise:
        window.setWindowState(Qt::WindowMinimized);
        break;
    case MinimiseMaximised:
        window.setWindowState(Qt::WindowMinimized | Qt::WindowMaximized);
        break;
    default: {
        // Indexed by event, which is valid only for Trigger through Unknown; the cases above
        // handle the rest.
        static const QSystemTrayIcon::ActivationReason reasons[] = {
            QSystemTrayIcon::Trigger, QSystemTrayIcon::Context, QSystemTrayIcon::DoubleClick,
            QSystemTrayIcon::MiddleClick, QSystemTrayIcon::Unknown};
        emit probe.trayIcon()->activated(reasons[event]);
    }
    }
    QCOMPARE(window.isVisible(), visible);
    // A window brought back by click or Restore must not stay minimised or maximised.
    if (visible && (event == Trigger || event == Restore))
        QCOMPARE(window.windowState(), Qt::WindowNoState);
}

void WindowTest::exitEndsProgram_data()
{
    QTest::addColumn<bool>("shown");
    QTest::addColumn<bool>("byMenu");
    // Exit has to end the loop even when the window was never shown.
    QTest::newRow("Exit, hidden") << false << true;
    QTest::newRow("Exit, shown") << true << true;
    QTest::newRow("close button") << true << false;
}

void WindowTest::exitEndsProgram()
{
    QFETCH(bool, shown);
    QFETCH(bool, byMenu);
    SettingsFolder folder(QByteArray(), false);
    Quorvel window;
    QuorvelProbe probe{&window};
    if (shown)
        window.show();
    QSignalSpy lastClosed(qApp, &QGuiApplication::lastWindowClosed);
    // Delayed to zero so the exit starts only after qApp->exec() has entered the event loop.
    QTimer::singleShot(0, [&] {
        if (byMenu)
            probe.exitAction()->trigger();
        else
            window.close();
    });
    // The fallback exit code 1 makes a loop that does not end fail the compare below, instead of
    // blocking the test.
    QTimer::singleShot(eventually, [] { qApp->exit(1); }); // in case the loop does not end
    QCOMPARE(qApp->exec(), 0);
    // Exactly one lastWindowClosed, whichever way the exit was started.
    QCOMPARE(lastClosed.count(), 1);
    QVERIFY(!window.isVisible());
}

void WindowTest::rowColours()
{
    const QString pass = TESTHELPER " exit 0";
    SettingsFolder folder(settings("x1", {pass, pass, pass}));
    Quorvel window;
    QuorvelProbe probe{&window};
    QTableWidget *table = probe.ui()->twCommand;
    // Lists each row's first-cell colour, adding black whenever the row's two cells differ, so any
    // unevenly coloured row shows up in the comparison.
    auto colours = [table] {
        QList<QColor> result;
        for (int row = 0; row < table->rowCount(); ++row) {
            result.append(table->item(row, 0)->background().color());
            if (table->item(row, 1)->background() != table->item(row, 0)->background())
                result.append(Qt::black);
        }
        return result;
    };
    // Rows alternate white and cyan starting with white.
    QCOMPARE(colours(), (QList<QColor>{Qt::white, Qt::cyan, Qt::white}));
    table->setCurrentCell(0, 0);
    // Deleting row 0 renumbers and recolours the remaining rows: the old x2 becomes a white x1,
    // and the old x3 becomes a cyan x2.
    QMetaObject::invokeMethod(&window, "deleterow");
    QCOMPARE(colours(), (QList<QColor>{Qt::white, Qt::cyan}));
    QCOMPARE(table->item(0, 0)->text(), QString("x1"));
    QVERIFY(probe.fullRunEnded());
}

void WindowTest::commandColumnWidth_data()
{
    QTest::addColumn<int>("rows");
    QTest::addColumn<bool>("scrollBar");
    QTest::newRow("one row") << 1 << false;
    QTest::newRow("more rows than fit") << 40 << true;
}

void WindowTest::commandColumnWidth()
{
    QFETCH(int, rows);
    QFETCH(bool, scrollBar);
    SettingsFolder folder(settings("x1", QVector<QString>(rows, TESTHELPER " exit 0").toList()));
    Quorvel window;
    QuorvelProbe probe{&window};
    window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&window));
    QTableWidget *table = probe.ui()->twCommand;
    probe.relayout();

    // Column 1 takes all the width column 0 and the vertical header leave; with 40 rows the table
    // overflows, so the scroll bar's width is taken off as well.
    int expected = table->width() - table->columnWidth(0) - table->verticalHeader()->width();
    if (scrollBar)
        expected -= table->verticalScrollBar()->width();
    QCOMPARE(table->columnWidth(1), expected);
    QVERIFY(probe.fullRunEnded());
}

// The row that brings the scroll bar leaves no gap: the command column is sized for the bar
// as it will be once laid out.
void WindowTest::scrollBarAppears()
{
    SettingsFolder folder(settings("x1", {}));
    Quorvel window;
    QuorvelProbe probe{&window};
    Ui_Quorvel *ui = probe.ui();
    window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&window));
    QTableWidget *table = ui->twCommand;
    ui->leCommand->setText("|");
    int rowsHeight = 0;
    // Adds rows until their combined height plus the header exceeds the table, i.e. the last click
    // adds the row that brings the scroll bar.
    while (rowsHeight + table->horizontalHeader()->height() <= table->height()) {
        ui->pbAdd->click();
        rowsHeight += table->rowHeight(table->rowCount() - 1);
    }
    // Width read straight after the add, before the scroll bar has become visible.
    const int atAdd = table->columnWidth(1);
    QTRY_VERIFY_WITH_TIMEOUT(table->verticalScrollBar()->isVisible(), eventually);
    // Once the bar is shown, a fresh layout must give the same width, so adding did not leave a
    // gap for the bar.
    probe.relayout();
    QCOMPARE(atAdd, table->columnWidth(1));
}

// Column 0 keeps 30 pixels while the names fit, and widens to show the widest name whole.
void WindowTest::namesReadable_data()
{
    QTest::addColumn<int>("rows");
    QTest::newRow("one") << 1;
    QTest::newRow("twelve") << 12;
    QTest::newRow("a thousand") << 1000;
}

void WindowTest::namesReadable()
{
    QFETCH(int, rows);
    // Every command is "|", so only the number of rows matters; with 1000 rows the widest name is
    // x1000.
    SettingsFolder folder(settings("x1", QVector<QString>(rows, "|").toList()));
    Quorvel window;
    QuorvelProbe probe{&window};
    QTableWidget *table = probe.ui()->twCommand;
    window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&window));

    probe.relayout();
    const QString widest = "x" + QString::number(rows);
    // The view leaves the focus frame margin plus one pixel on each side of the text.
    const int margin =
        table->style()->pixelMetric(QStyle::PM_FocusFrameHMargin, nullptr, table) + 1;
    const QFontMetricsF metrics(table->font());
    // Eliding to the usable width must leave the name unchanged, meaning the widest name is shown
    // in full.
    QCOMPARE(metrics.elidedText(widest, Qt::ElideRight, table->columnWidth(0) - 2 * margin),
             widest);
    // A name that fits in 30 pixels keeps the default width, which the style may raise to the
    // header's minimum section size; otherwise column 0 must have grown.
    if (metrics.horizontalAdvance(widest) + 2 * margin <= 30)
        QCOMPARE(table->columnWidth(0), qMax(30, table->horizontalHeader()->minimumSectionSize()));
    else
        QVERIFY(table->columnWidth(0) > 30);
    // Both columns together always fill the viewport, less the scroll bar only while it is
    // visible.
    QCOMPARE(
        table->columnWidth(0) + table->columnWidth(1),
        table->width() - table->verticalHeader()->width() -
            (table->verticalScrollBar()->isVisible() ? table->verticalScrollBar()->width() : 0));
}

// Asked for the meta-type of a slot's argument, the window answers for exitCommand's runner.
void WindowTest::slotArgumentMetaType()
{
    const QMetaObject &meta = Quorvel::staticMetaObject;
    // methodOffset skips inherited methods, so index 0 is the first method Quorvel itself
    // declares.
    QCOMPARE(meta.method(meta.methodOffset()).methodSignature(),
             QByteArray("exitCommand(ExecCommand*)"));
    // Starts at -1 so a call that answers nothing fails the comparison; the argument index 0 asks
    // about the slot's first parameter.
    int type = -1;
    int argument = 0;
    void *arguments[] = {&type, &argument};
    meta.static_metacall(QMetaObject::RegisterMethodArgumentMetaType, 0, arguments);
    QCOMPARE(type, qMetaTypeId<ExecCommand *>());
}

// The verdict as the window shows it, from the expression typed in and the rows' states: the
// icons, the tooltip, the expression's colour and the result button. A valid expression is
// evaluated by the result button, an invalid one at the end of a full run.
void WindowTest::verdict_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<QList<int>>("states");
    QTest::addColumn<bool>("invalid");
    QTest::addColumn<QString>("verdict");
    QTest::addColumn<bool>("tooltip");

    // States are 1 for passed, 0 for failed and -1 for still running; here x1 passes, x2 fails and
    // x3 passes. For "x1 & (x2 | x3)" that is 1 & (0 | 1) = 1, Green, while "x1 & x2 & x3" gives 1
    // & 0 & 1 = 0, Red.
    const QList<int> three{1, 0, 1};
    QTest::newRow("and of a group") << "x1 & (x2 | x3)" << three << false << "Green" << true;
    QTest::newRow("and chain") << "x1 & x2 & x3" << three << false << "Red" << true;
    QTest::newRow("group or") << "(x1 & x2) | x3" << three << false << "Green" << true;
    QTest::newRow("or takes the digit") << "x2 & x2 & x2 | x1" << three << false << "Red" << true;
    QTest::newRow("digits mixed") << "0&0&0|1" << three << true << "Red" << true;
    // With states 0, 1, 0 this is 0 | (1 & 0) = 0, so & binds tighter than |.
    QTest::newRow("or then and") << "x1 | x2 & x3" << QList<int>{0, 1, 0} << false << "Red" << true;
    QTest::newRow("and rules first") << "x1 | x2 & x2" << three << false << "Green" << true;
    QTest::newRow("and rules first, or last")
        << "x2 & x2 | x1" << three << false << "Green" << true;
    QTest::newRow("nested parentheses") << "((x1))" << three << false << "Green" << true;
    QTest::newRow("empty") << "" << three << false << "Red" << true;
    QTest::newRow("empty, no entries") << "" << QList<int>() << false << "Red" << true;
    QTest::newRow("lone and") << "&" << three << false << "Red" << true;
    QTest::newRow("lone or") << "|" << three << false << "Red" << true;
    QTest::newRow("succeeded") << "x1" << three << false << "Green" << true;
    QTest::newRow("failed") << "x2" << three << false << "Red" << true;
    // Invalid expressions are evaluated only at the end of a full run: a lone 1 gives Green, a
    // lone 0 gives Red.
    QTest::newRow("invalid 1") << "1" << three << true << "Green" << true;
    QTest::newRow("invalid 0") << "0" << three << true << "Red" << true;
    QTest::newRow("open parenthesis") << "(" << three << true << "Red" << true;
    QTest::newRow("close parenthesis") << ")" << three << true << "Red" << true;
    QTest::newRow("lone x") << "x" << three << true << "Red" << true;
    // A lone digit from 2 to 9 leaves the verdict Gray.
    for (int digit = 2; digit <= 9; ++digit)
        QTest::addRow("lone %d", digit)
            << QString::number(digit) << three << true << "Gray" << true;
    QTest::newRow("non-ASCII digit reads 0")
        << QString::fromUtf8("\u0661") << three << true << "Red" << true;
    // While any check is still running no verdict is made: the icon stays Gray and the tooltip is
    // not touched.
    QTest::newRow("pending") << "x1 & x2" << QList<int>{1, -1, 1} << false << "Gray" << false;
    QTest::newRow("pending, invalid")
        << "x2 & x" << QList<int>{1, -1, 1} << true << "Gray" << false;
    // Rows whose tooltip is false end Gray with the tooltip unchanged, for both valid and invalid
    // text.
    QTest::newRow("minus from the file") << "-" << three << false << "Gray" << false;
    QTest::newRow("groups side by side")
        << "(x1)(x2)" << QList<int>{1, 0} << false << "Gray" << false;
    QTest::newRow("variables joined") << "x1&x2x3" << three << false << "Gray" << false;
    QTest::newRow("variables apart") << "x1 x2" << three << false << "Gray" << false;
    QTest::newRow("beyond the entries") << "x1 & x9" << three << true << "Gray" << false;
    QTest::newRow("number beyond int") << "x11111111111" << three << false << "Gray" << false;
    QTest::newRow("tab is no blank") << "x1\t& x2" << three << false << "Gray" << false;
}

void WindowTest::verdict()
{
    QFETCH(QString, text);
    QFETCH(QList<int>, states);
    QFETCH(bool, invalid);
    QFETCH(QString, verdict);
    QFETCH(bool, tooltip);

    SettingsFolder folder;
    // Rows in state -1 run the gate's command so they stay pending; the gate is opened only at the
    // end of the test.
    const Gate gate{folder.dir.filePath("gate")};
    QStringList commands;
    for (const int state : states)
        commands.append(state == 1   ? TESTHELPER " exit 0"
                        : state == 0 ? TESTHELPER " exit 1"
                                     : gate.command());
    // The settings are written before the window is built, with an empty expression, because
    // construction loads them.
    folder.write(settings("", commands));
    Quorvel window;
    QuorvelProbe probe{&window};
    Ui_Quorvel *ui = probe.ui();
    const bool pending = states.contains(-1);
    // Without pending rows the run started by construction is allowed to finish, so the states can
    // settle to 0 and 1.
    if (!pending)
        QVERIFY(probe.fullRunEnded());
    QTRY_COMPARE_WITH_TIMEOUT(probe.states(), states, eventually);
    const QString untouched = "no verdict";
    // A marker tooltip shows whether the verdict rewrote the tooltip.
    probe.trayIcon()->setToolTip(untouched);

    ui->leResult->setText(text);
    QCOMPARE(ui->pbResult->isEnabled(), !invalid);
    // Invalid text turns red only when no check is pending; otherwise it stays black.
    const bool red = invalid && !pending;
    QCOMPARE(ui->leResult->palette().color(QPalette::Text), QColor(red ? Qt::red : Qt::black));
    // A valid expression is evaluated by the result button; an invalid one only by a full rerun,
    // and with pending rows nothing is evaluated at all.
    if (!invalid) {
        ui->pbResult->click();
    } else if (!pending) {
        probe.checkAllAction()->trigger();
        QVERIFY(probe.fullRunEnded());
    }
    QCOMPARE(iconName(probe.trayIcon()->icon()), verdict);
    QCOMPARE(iconName(ui->pbResult->icon()), verdict);
    // Counts the passed checks: with states 1, 0, 1 the tooltip reads "2 of 3 tests is
    // successful".
    int passed = 0;
    for (const int state : states)
        passed += state == 1;
    QCOMPARE(probe.trayIcon()->toolTip(),
             tooltip ? QString("%1 of %2 tests is successful").arg(passed).arg(states.size())
                     : untouched);
    gate.open();
}

// The icon stands right of the text, and an invalid index draws nothing at all.
void WindowTest::delegate()
{
    QStandardItemModel model(1, 1);
    model.setData(model.index(0, 0), "x1 command");
    model.setData(model.index(0, 0), QIcon(":image/Green.png"), Qt::DecorationRole);
    QStyleOptionViewItem option;
    option.rect = QRect(0, 0, 200, 20);
    option.decorationSize = QSize(16, 16);
    option.features |= QStyleOptionViewItem::HasDecoration | QStyleOptionViewItem::HasDisplay;
    option.palette = qApp->palette();
    option.state = QStyle::State_Enabled;

    // Paints the delegate for an index onto a transparent 200 by 20 image, matching the option's
    // rect.
    auto render = [&](const QModelIndex &index) {
        QImage image(200, 20, QImage::Format_ARGB32);
        image.fill(Qt::transparent);
        QPainter painter(&image);
        MyItemDelegate().paint(&painter, option, index);
        return image;
    };
    // Collects each x where some pixel is nearly opaque and clearly green, its green channel more
    // than 60 above both red and blue.
    auto greenColumns = [](const QImage &image) {
        QList<int> columns;
        for (int x = 0; x < image.width(); ++x) {
            for (int y = 0; y < image.height(); ++y) {
                const QColor c = image.pixelColor(x, y);
                if (c.alpha() > 200 && c.green() > c.red() + 60 && c.green() > c.blue() + 60) {
                    columns.append(x);
                    break;
                }
            }
        }
        return columns;
    };
    const QList<int> columns = greenColumns(render(model.index(0, 0)));
    QVERIFY(!columns.isEmpty());
    // The first green column lies past the middle of the 200 pixel rect, so the icon is drawn to
    // the right of the text.
    QVERIFY2(columns.first() > 100, qPrintable(QString::number(columns.first())));

    QImage empty(200, 20, QImage::Format_ARGB32);
    empty.fill(Qt::transparent);
    // An invalid index must leave every pixel transparent, identical to an unpainted image.
    QCOMPARE(render(QModelIndex()), empty);
}

// QTEST_MAIN creates the application object that qApp refers to throughout; the moc include is
// needed because the Q_OBJECT class is declared in this .cpp file.
QTEST_MAIN(WindowTest)
#include "tst_window.moc"
