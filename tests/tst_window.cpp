#include "myitemdelegate.h"
#include "quorvelprobe.h"

#include <QAction>
#include <QHeaderView>
#include <QPainter>
#include <QScrollBar>
#include <QSignalSpy>
#include <QStandardItemModel>
#include <QTest>
#include <QTranslator>
#include <QValidator>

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
    void delegate();
};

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
    SettingsFolder folder(QByteArray(), false);
    QTranslator translator;
    if (russian)
        QVERIFY(translator.load(":/quorvel_ru.qm", "."));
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
    const QString pass = TESTHELPER " exit 0";
    const QString fail = TESTHELPER " exit 1";
    QTest::newRow("no file") << QByteArray() << false << 1 << QString() << QStringList();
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
    SettingsFolder folder(file, write);
    Quorvel window;
    QuorvelProbe probe{&window};
    Ui_Quorvel *ui = probe.ui();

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
        QCOMPARE(ui->twCommand->item(row, 0)->text(), "x" + QString::number(row + 1));
        QCOMPARE(ui->twCommand->item(row, 1)->text(), commands.at(row));
        QCOMPARE(probe.checks().at(row).command, commands.at(row));
    }
    // Every check is running, and the run waits for all of them.
    QCOMPARE(probe.states(), QList<int>(QVector<int>(commands.size(), -1).toList()));
    QCOMPARE(ui->pbStart->isEnabled(), commands.isEmpty());
    QVERIFY(!probe.timer()->isActive());
    for (QWidget *widget : {(QWidget *)ui->leCommand, (QWidget *)ui->leResult,
                            (QWidget *)ui->spTime, (QWidget *)&window})
        QCOMPARE(widget->contextMenuPolicy(), Qt::NoContextMenu);
    QTRY_VERIFY_WITH_TIMEOUT(ui->pbStart->isEnabled(), eventually);
}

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
Q_DECLARE_METATYPE(Event)

void WindowTest::visibility_data()
{
    QTest::addColumn<bool>("tray");
    QTest::addColumn<bool>("shown");
    QTest::addColumn<Event>("event");
    QTest::addColumn<bool>("visible");
    for (bool tray : {true, false}) {
        const QByteArray where = tray ? "tray, " : "no tray, ";
        auto row = [&](const char *name, bool shown, Event event, bool visible) {
            QTest::newRow(where + name) << tray << shown << event << visible;
        };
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
    probe.setTrayAvailable(tray);
    if (shown)
        window.show();

    const QList<QAction *> menu = probe.trayMenu()->actions();
    switch (event) {
    case Hide:
        menu.at(0)->trigger();
        break;
    case Restore:
        menu.at(1)->trigger();
        break;
    case Minimise:
        window.setWindowState(Qt::WindowMinimized);
        break;
    case MinimiseMaximised:
        window.setWindowState(Qt::WindowMinimized | Qt::WindowMaximized);
        break;
    default: {
        static const QSystemTrayIcon::ActivationReason reasons[] = {
            QSystemTrayIcon::Trigger, QSystemTrayIcon::Context, QSystemTrayIcon::DoubleClick,
            QSystemTrayIcon::MiddleClick, QSystemTrayIcon::Unknown};
        emit probe.trayIcon()->activated(reasons[event]);
    }
    }
    QCOMPARE(window.isVisible(), visible);
    if (visible && (event == Trigger || event == Restore))
        QCOMPARE(window.windowState(), Qt::WindowNoState);
}

void WindowTest::exitEndsProgram_data()
{
    QTest::addColumn<bool>("shown");
    QTest::addColumn<bool>("byMenu");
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
    QTimer::singleShot(0, [&] {
        if (byMenu)
            probe.trayMenu()->actions().at(2)->trigger();
        else
            window.close();
    });
    QTimer::singleShot(5000, [] { qApp->exit(1); }); // in case the loop does not end
    QCOMPARE(qApp->exec(), 0);
    QCOMPARE(lastClosed.count(), 1);
    QVERIFY(!window.isVisible());
}

void WindowTest::rowColours()
{
    const QString pass = TESTHELPER " exit 0";
    SettingsFolder folder(QStringList{"60000", "x1", pass, pass, pass}.join('\n').toUtf8());
    Quorvel window;
    QuorvelProbe probe{&window};
    QTableWidget *table = probe.ui()->twCommand;
    auto colours = [table] {
        QList<QColor> result;
        for (int row = 0; row < table->rowCount(); ++row) {
            result.append(table->item(row, 0)->background().color());
            if (table->item(row, 1)->background() != table->item(row, 0)->background())
                result.append(Qt::black);
        }
        return result;
    };
    QCOMPARE(colours(), (QList<QColor>{Qt::white, Qt::cyan, Qt::white}));
    table->setCurrentCell(0, 0);
    QMetaObject::invokeMethod(&window, "deleterow");
    QCOMPARE(colours(), (QList<QColor>{Qt::white, Qt::cyan}));
    QCOMPARE(table->item(0, 0)->text(), QString("x1"));
    QTRY_VERIFY_WITH_TIMEOUT(probe.ui()->pbStart->isEnabled(), eventually);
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
    QStringList lines{"60000", "x1"};
    for (int i = 0; i < rows; ++i)
        lines.append(TESTHELPER " exit 0");
    SettingsFolder folder(lines.join('\n').toUtf8());
    Quorvel window;
    QuorvelProbe probe{&window};
    window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&window));
    QTableWidget *table = probe.ui()->twCommand;
    probe.relayout();

    int expected = table->width() - table->columnWidth(0) - table->verticalHeader()->width();
    if (scrollBar)
        expected -= table->verticalScrollBar()->width();
    QCOMPARE(table->columnWidth(1), expected);
    QTRY_VERIFY_WITH_TIMEOUT(probe.ui()->pbStart->isEnabled(), eventually);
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

    auto render = [&](const QModelIndex &index) {
        QImage image(200, 20, QImage::Format_ARGB32);
        image.fill(Qt::transparent);
        QPainter painter(&image);
        MyItemDelegate().paint(&painter, option, index);
        return image;
    };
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
    QVERIFY2(columns.first() > 100, qPrintable(QString::number(columns.first())));

    QImage empty(200, 20, QImage::Format_ARGB32);
    empty.fill(Qt::transparent);
    QCOMPARE(render(QModelIndex()), empty);
}

QTEST_MAIN(WindowTest)
#include "tst_window.moc"
