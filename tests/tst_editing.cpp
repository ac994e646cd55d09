/*
 * Drives the Quorvel window through a QuorvelProbe to check editing of the command table: adding
 * rows from the command field, deleting one row or all of them, the table's context menu, and
 * copying a row's command by double-click. Each test writes a settings folder with an expression
 * and commands built on the test helper, opens a window on it and mostly waits for the first full
 * run to end before acting, since icons and states come from that run.
 */
#include "quorvelprobe.h"

#include <QAction>
#include <QContextMenuEvent>
#include <QTest>

// pass and fail are commands whose helper exits with 0 and 1.
static const QString helper = TESTHELPER;
static const QString pass = helper + " exit 0";
static const QString fail = helper + " exit 1";

class EditingTest : public QObject
{
    Q_OBJECT

private slots:
    void add_data();
    void add();
    void addIntoEmptyTable();
    void deleteMiddleRow();
    void deleteWithoutCurrentRow();
    void deleteAll();
    void contextMenu_data();
    void contextMenu();
    void doubleClick();

private:
    QStringList menuFor(Quorvel &window, const QPoint &at);
};

void EditingTest::add_data()
{
    QTest::addColumn<QStringList>("typed");
    QTest::addColumn<QStringList>("rows");
    // Every table starts with the one pass row from settings; an empty or blank field adds
    // nothing, blanks around a command are dropped, and the same command may be added twice.
    QTest::newRow("empty field") << QStringList{""} << QStringList{pass};
    QTest::newRow("blank field") << QStringList{"  \t "} << QStringList{pass};
    QTest::newRow("blanks around") << QStringList{"  " + fail + " "} << QStringList{pass, fail};
    QTest::newRow("same twice") << QStringList{fail, fail} << QStringList{pass, fail, fail};
}

void EditingTest::add()
{
    QFETCH(QStringList, typed);
    QFETCH(QStringList, rows);
    SettingsFolder folder(settings("x1", {pass}));
    Quorvel window;
    QuorvelProbe probe{&window};
    Ui_Quorvel *ui = probe.ui();
    QVERIFY(probe.fullRunEnded());
    for (const QString &text : typed) {
        ui->leCommand->setText(text);
        ui->pbAdd->click();
        // Adding leaves the typed text in the field.
        QCOMPARE(ui->leCommand->text(), text);
    }
    QCOMPARE(ui->twCommand->rowCount(), rows.size());
    QCOMPARE(probe.checks().size(), rows.size());
    for (int row = 0; row < rows.size(); ++row) {
        // Names follow position: row 0 is x1, row 1 is x2 and so on.
        QCOMPARE(ui->twCommand->item(row, 0)->text(), "x" + QString::number(row + 1));
        QCOMPARE(ui->twCommand->item(row, 1)->text(), rows.at(row));
        QCOMPARE(probe.checks().at(row).command, rows.at(row));
    }
    // Once no state is -1, every added row, each running fail, must show Red; with "same twice"
    // that checks rows 1 and 2.
    QTRY_VERIFY_WITH_TIMEOUT(!probe.states().contains(-1), eventually);
    for (int row = 1; row < rows.size(); ++row)
        QCOMPARE(iconName(ui->twCommand->item(row, 1)->icon()), QString("Red"));
}

// The first row of an empty table is a full run of its own.
void EditingTest::addIntoEmptyTable()
{
    SettingsFolder folder(settings("x1", {}));
    Quorvel window;
    QuorvelProbe probe{&window};
    Ui_Quorvel *ui = probe.ui();
    ui->leCommand->setText(helper + " sleep 200");
    ui->pbAdd->click();
    QCOMPARE(ui->twCommand->item(0, 0)->text(), QString("x1"));
    // While the added row's 200 ms sleep runs, Start stays disabled and its icon Gray; the run
    // then ends as a full run of one check.
    QVERIFY(!ui->pbStart->isEnabled());
    QCOMPARE(iconName(ui->twCommand->item(0, 1)->icon()), QString("Gray"));
    QVERIFY(probe.fullRunEnded());
    QCOMPARE(iconName(probe.trayIcon()->icon()), QString("Green"));
    QCOMPARE(probe.trayIcon()->toolTip(), QString("1 of 1 tests is successful"));
    QVERIFY(probe.timer()->isActive());
}

void EditingTest::deleteMiddleRow()
{
    // The third command is stored with a trailing blank, yet after the shift its row shows pass
    // without it.
    SettingsFolder folder(settings("x1 & x3", {pass, fail, pass + " "}));
    Quorvel window;
    QuorvelProbe probe{&window};
    Ui_Quorvel *ui = probe.ui();
    QVERIFY(probe.fullRunEnded());
    ui->twCommand->setCurrentCell(1, 1);
    // deleterow is called by name through the meta-object system, so it must stay invokable under
    // that name.
    QMetaObject::invokeMethod(&window, "deleterow");

    QCOMPARE(ui->twCommand->rowCount(), 2);
    QCOMPARE(ui->twCommand->item(1, 0)->text(), QString("x2"));
    QCOMPARE(ui->twCommand->item(1, 1)->text(), pass);
    QCOMPARE(probe.checks().at(1).command, pass);
    QCOMPARE(probe.states(), (QList<int>{1, 1}));
    QCOMPARE(iconName(ui->twCommand->item(1, 1)->icon()), QString("Green"));
    // The expression still names x3 after the table shrinks to two rows.
    QCOMPARE(ui->leResult->text(), QString("x1 & x3"));
    QCOMPARE(ui->twCommand->item(1, 0)->background().color(), QColor(Qt::cyan));
}

void EditingTest::deleteWithoutCurrentRow()
{
    SettingsFolder folder(settings("x1", {pass, fail}));
    Quorvel window;
    QuorvelProbe probe{&window};
    QVERIFY(probe.fullRunEnded());
    // With no current row, deleting removes nothing.
    probe.ui()->twCommand->setCurrentCell(-1, -1);
    QMetaObject::invokeMethod(&window, "deleterow");
    QCOMPARE(probe.ui()->twCommand->rowCount(), 2);
    QCOMPARE(probe.checks().size(), 2);
    QCOMPARE(probe.ui()->twCommand->item(1, 0)->text(), QString("x2"));
}

// Delete all keeps the expression and the last verdict.
void EditingTest::deleteAll()
{
    SettingsFolder folder(settings("x1 | x2", {pass, fail}));
    Quorvel window;
    QuorvelProbe probe{&window};
    Ui_Quorvel *ui = probe.ui();
    QVERIFY(probe.fullRunEnded());
    // Rows and checks go, but the expression, the Green verdict and the tray tooltip counting 1 of
    // 2 from the last run remain.
    QMetaObject::invokeMethod(&window, "deleteall");
    QCOMPARE(ui->twCommand->rowCount(), 0);
    QVERIFY(probe.checks().isEmpty());
    QCOMPARE(ui->leResult->text(), QString("x1 | x2"));
    QCOMPARE(iconName(ui->pbResult->icon()), QString("Green"));
    QCOMPARE(iconName(probe.trayIcon()->icon()), QString("Green"));
    QCOMPARE(probe.trayIcon()->toolTip(), QString("1 of 2 tests is successful"));
}

// Opens the table's menu as a right-click at the given viewport point does, and reads it.
QStringList EditingTest::menuFor(Quorvel &window, const QPoint &at)
{
    QWidget *viewport = QuorvelProbe{&window}.ui()->twCommand->viewport();
    QStringList entries;
    // For entries to be filled when this returns, the popup must run its own event loop while
    // open; this zero timer fires there, records the action texts and closes the popup so
    // sendEvent can return.
    QTimer::singleShot(0, [&entries] {
        if (QWidget *popup = QApplication::activePopupWidget()) {
            for (QAction *action : popup->actions())
                entries.append(action->text());
            popup->close();
        }
    });
    QContextMenuEvent event(QContextMenuEvent::Mouse, at, viewport->mapToGlobal(at));
    QApplication::sendEvent(viewport, &event);
    return entries;
}

void EditingTest::contextMenu_data()
{
    QTest::addColumn<bool>("pending");
    QTest::addColumn<int>("current");
    QTest::addColumn<QStringList>("entries");
    const QStringList all{"Delete", "Delete all", "Check", "Check all", "Save"};
    // A pending run drops "Check all"; with no current row no menu entries are read.
    QTest::newRow("waiting") << false << 0 << all;
    QTest::newRow("run pending") << true << 1
                                 << QStringList{"Delete", "Delete all", "Check", "Save"};
    QTest::newRow("no current row") << false << -1 << QStringList();
}

void EditingTest::contextMenu()
{
    QFETCH(bool, pending);
    QFETCH(int, current);
    QFETCH(QStringList, entries);
    SettingsFolder folder;
    const Gate gate{folder.dir.filePath("gate")};
    // In the pending case the first check waits on the gate, so the full run stays unfinished
    // until gate.open below.
    folder.write(settings("x1", {pending ? gate.command() : pass, pass}));
    Quorvel window;
    QuorvelProbe probe{&window};
    Ui_Quorvel *ui = probe.ui();
    window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&window));
    if (!pending)
        QVERIFY(probe.fullRunEnded());
    ui->twCommand->setCurrentCell(current, 0);

    // Below the last row: the menu acts on the current row.
    const QPoint below(10, ui->twCommand->viewport()->height() - 5);
    QCOMPARE(menuFor(window, below), entries);
    QCOMPARE(ui->twCommand->currentRow(), current);
    gate.open();
    // Opening the gate lets the pending run end before the window and folder go.
    QVERIFY(probe.fullRunEnded());
}

// Copying a row's command into a field that already holds it changes nothing.
void EditingTest::doubleClick()
{
    SettingsFolder folder(settings("x1", {pass, fail}));
    Quorvel window;
    QuorvelProbe probe{&window};
    Ui_Quorvel *ui = probe.ui();
    window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&window));
    // Checking fail from the field turns the Check button Red, the state the double-clicks are
    // measured against.
    ui->leCommand->setText(fail);
    ui->pbCheck->click();
    QTRY_VERIFY_WITH_TIMEOUT(ui->pbCheck->isEnabled(), eventually);
    QCOMPARE(iconName(ui->pbCheck->icon()), QString("Red"));

    // A double-click's press makes the row current before the signal arrives.
    auto doubleClickRow = [ui](int row) {
        QTableWidgetItem *item = ui->twCommand->item(row, 1);
        const QPoint at = ui->twCommand->visualItemRect(item).center();
        QTest::mousePress(ui->twCommand->viewport(), Qt::LeftButton, Qt::NoModifier, at);
        QTest::mouseRelease(ui->twCommand->viewport(), Qt::LeftButton, Qt::NoModifier, at);
        // The signal is emitted by hand after the press and release, which have already made the
        // row current.
        emit ui->twCommand->doubleClicked(ui->twCommand->model()->index(row, 1));
    };
    doubleClickRow(1);
    QCOMPARE(ui->twCommand->currentRow(), 1);
    // Row 1 holds fail, the field's own text, so neither the text nor the Red icon changes.
    QCOMPARE(ui->leCommand->text(), fail);
    QCOMPARE(iconName(ui->pbCheck->icon()), QString("Red"));

    doubleClickRow(0);
    // Row 0's pass replaces the field's text and resets the Check icon to Gray.
    QCOMPARE(ui->leCommand->text(), pass);
    QCOMPARE(iconName(ui->pbCheck->icon()), QString("Gray"));
}

QTEST_MAIN(EditingTest)
#include "tst_editing.moc"
