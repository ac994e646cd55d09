/*
 * GUI tests of the Quorvel window. Each test writes a settings folder holding an expression over
 * rows x1, x2 and so on, the row commands and an optional period in minutes, then builds the
 * window; the full run has already begun when the constructor returns. QuorvelProbe reads the
 * window's inner state: the row states, the repeat timer, the tray icon and the runners still in
 * flight. Commands call the test helper with verbs such as exit, sleep, once, block, spawn and
 * crash. A Gate holds a check back until open() is called, which lets a test fix the order in
 * which reports arrive.
 */
#include "procfs.h"
#include "quorvelprobe.h"

#include <QAction>
#include <QTest>
#include <cerrno>
#include <csignal>
#include <memory>

// Every command runs the helper program named by the TESTHELPER build macro, so the tests can
// choose exit codes, delays and blocking.
static const QString helper = TESTHELPER;
static const QString pass = helper + " exit 0";
static const QString fail = helper + " exit 1";
// For example, slow(400, 1) gives "<helper> sleep 400 1". The "first row slowest" case shows that
// such a row ends in the Red state, so a nonzero code counts as a failure.
static QString slow(int ms, int code = 0)
{
    return QString("%1 sleep %2 %3").arg(helper).arg(ms).arg(code);
}

// Each slot builds its own settings folder and window, so no state carries over from one test to
// the next.
class RunsTest : public QObject
{
    Q_OBJECT

private slots:
    void fullRun_data();
    void fullRun();
    void reportInsideRun();
    void emptyTable();
    void stopWhilePending();
    void restartWhileWaiting_data();
    void restartWhileWaiting();
    void period_data();
    void period();
    void commandField_data();
    void commandField();
    void singleCheck_data();
    void singleCheck();
    void singleCheckDuringRun();
    void newestRunDecides();
    void reportAfterRowsMoved();
    void deletionWhilePending_data();
    void deletionWhilePending();
    void deletionKeepsVerdict_data();
    void deletionKeepsVerdict();
    void lateVerdict();
    void commandFieldChangedMeanwhile();
    void addedRows();
    void crashCountsOnce();
    void closingEndsRunningChecks();
};

// Completion waits for the slowest row, whatever order the reports come in.
void RunsTest::fullRun_data()
{
    QTest::addColumn<QStringList>("commands");
    QTest::addColumn<QString>("expression");
    // In states, 1 is a passed row and 0 a failed one. The tooltip counts the passed rows. For
    // example, in "last row slowest" the states are pass 1, fail 0 and slow(400) 1, which gives 2
    // of 3. The verdict is 1 & (0 | 1) = 1, so Green.
    QTest::addColumn<QList<int>>("states");
    QTest::addColumn<QString>("verdict");
    QTest::addColumn<QString>("tooltip");
    QTest::newRow("one row") << QStringList{pass} << "x1" << QList<int>{1} << "Green"
                             << "1 of 1 tests is successful";
    QTest::newRow("last row slowest")
        << QStringList{pass, fail, slow(400)} << "x1 & (x2 | x3)" << QList<int>{1, 0, 1} << "Green"
        << "2 of 3 tests is successful";
    QTest::newRow("first row slowest") << QStringList{slow(400, 1), pass, slow(100)}
                                       << "x1 & x2 & x3" << QList<int>{0, 1, 1} << "Red"
                                       << "2 of 3 tests is successful";
    // A program that cannot start counts as a failed row, not as a pending one, so the run still
    // completes.
    QTest::newRow("program missing")
        << QStringList{"/nonexistent/program", pass} << "x1 | x2" << QList<int>{0, 1} << "Green"
        << "1 of 2 tests is successful";
    QTest::newRow("all fail to start")
        << QStringList{"/nonexistent/a", "/nonexistent/b"} << "x1 | x2" << QList<int>{0, 0} << "Red"
        << "0 of 2 tests is successful";
}

void RunsTest::fullRun()
{
    QFETCH(QStringList, commands);
    QFETCH(QString, expression);
    QFETCH(QList<int>, states);
    QFETCH(QString, verdict);
    QFETCH(QString, tooltip);
    SettingsFolder folder(settings(expression, commands));
    Quorvel window;
    QuorvelProbe probe{&window};
    Ui_Quorvel *ui = probe.ui();

    // Start stays disabled while the run from the constructor is pending, and the repeat timer
    // stays off until the run completes.
    QVERIFY(!ui->pbStart->isEnabled());
    QVERIFY(!probe.timer()->isActive());
    QVERIFY(probe.fullRunEnded());
    QCOMPARE(probe.states(), states);
    for (int row = 0; row < states.size(); ++row)
        QCOMPARE(iconName(ui->twCommand->item(row, 1)->icon()),
                 QString(states.at(row) ? "Green" : "Red"));
    QCOMPARE(iconName(ui->pbResult->icon()), verdict);
    QCOMPARE(iconName(probe.trayIcon()->icon()), verdict);
    QCOMPARE(probe.trayIcon()->toolTip(), tooltip);
    // When the run completes, the timer is started with the period from the settings.
    QVERIFY(probe.timer()->isActive());
    QCOMPARE(probe.timer()->interval(), testPeriod);
    QCOMPARE(probe.runnersInFlight(), 0);
}

// Lines with nothing to run report from inside run(): the run still completes once, at its end.
void RunsTest::reportInsideRun()
{
    SettingsFolder folder(settings("x1 | x2 | x3", {"|", "| |", pass}));
    Quorvel window;
    QuorvelProbe probe{&window};
    // Lines with nothing to run are 0 as soon as the constructor returns. The passing row is still
    // -1, which marks a row that has not reported yet.
    QCOMPARE(probe.states(), (QList<int>{0, 0, -1}));
    QVERIFY(!probe.ui()->pbStart->isEnabled());
    QVERIFY(probe.fullRunEnded());
    QCOMPARE(probe.trayIcon()->toolTip(), QString("1 of 3 tests is successful"));

    SettingsFolder nothingRuns(settings("x1", {"|", "|"}));
    Quorvel other;
    QuorvelProbe second{&other};
    // When no row runs anything, the whole run completes inside the constructor: Start is enabled
    // again and the timer is already running.
    QVERIFY(second.ui()->pbStart->isEnabled());
    QCOMPARE(second.states(), (QList<int>{0, 0}));
    QCOMPARE(iconName(second.trayIcon()->icon()), QString("Red"));
    QVERIFY(second.timer()->isActive());
}

void RunsTest::emptyTable()
{
    SettingsFolder folder(settings("", {}));
    Quorvel window;
    QuorvelProbe probe{&window};
    // With no rows there is nothing to run. Start stays enabled, the timer never starts and the
    // tooltip stays empty.
    QVERIFY(probe.ui()->pbStart->isEnabled());
    QVERIFY(!probe.timer()->isActive());
    QVERIFY(probe.trayIcon()->toolTip().isEmpty());
    probe.ui()->pbStop->click();
    QVERIFY(!probe.ui()->pbStop->isEnabled());
    // Start still enables Stop here, but with no rows the run never leaves Start disabled and
    // never starts the timer.
    probe.ui()->pbStart->click();
    QVERIFY(probe.ui()->pbStop->isEnabled());
    QVERIFY(probe.ui()->pbStart->isEnabled());
    QVERIFY(!probe.timer()->isActive());
}

void RunsTest::stopWhilePending()
{
    SettingsFolder folder(settings("x1", {slow(300)}));
    Quorvel window;
    QuorvelProbe probe{&window};
    // Stop during a pending run does not drop the run. The slow row still reports and sets the
    // icon, but the timer is not restarted afterwards.
    probe.ui()->pbStop->click();
    QVERIFY(probe.fullRunEnded());
    QCOMPARE(iconName(probe.trayIcon()->icon()), QString("Green"));
    QVERIFY(!probe.timer()->isActive());

    // Start begins a new full run: Start stays disabled until the run completes, and then the
    // timer runs again.
    probe.ui()->pbStart->click();
    QVERIFY(probe.ui()->pbStop->isEnabled());
    QVERIFY(!probe.ui()->pbStart->isEnabled());
    QVERIFY(probe.fullRunEnded());
    QVERIFY(probe.timer()->isActive());
}

// Start and Check all while the timer runs: it stops for the run and restarts in full after it.
void RunsTest::restartWhileWaiting_data()
{
    QTest::addColumn<bool>("checkAll");
    QTest::newRow("Start") << false;
    QTest::newRow("Check all") << true;
}

void RunsTest::restartWhileWaiting()
{
    QFETCH(bool, checkAll);
    // The third argument of settings is the period in minutes, here 5, so the timer interval is 5
    // * 60000 ms.
    SettingsFolder folder(settings("x1", {slow(200)}, 5));
    Quorvel window;
    QuorvelProbe probe{&window};
    QTRY_VERIFY_WITH_TIMEOUT(probe.timer()->isActive(), eventually);
    // Waiting until more than a second has passed lets the check below tell a fresh timer start
    // apart from a timer that simply kept running.
    QTRY_VERIFY_WITH_TIMEOUT(probe.timer()->remainingTime() < 5 * 60000 - 1000, eventually);
    if (checkAll)
        probe.checkAllAction()->trigger();
    else
        probe.ui()->pbStart->click();
    QVERIFY(!probe.timer()->isActive());
    QVERIFY(!probe.ui()->pbStart->isEnabled());
    QTRY_VERIFY_WITH_TIMEOUT(probe.timer()->isActive(), eventually);
    QCOMPARE(probe.timer()->interval(), 5 * 60000);
    // A remaining time above the full interval less one second shows the timer started over after
    // the run, and did not resume from where it stopped.
    QVERIFY(probe.timer()->remainingTime() > 5 * 60000 - 1000);
    QVERIFY(probe.ui()->pbStop->isEnabled());
}

// The period sets the timer when a run completes, and bounds every check started under it,
// the command field's too: no check outlives the period it repeats in.
void RunsTest::period_data()
{
    QTest::addColumn<int>("minutes");
    QTest::newRow("1") << 1;
    QTest::newRow("99") << 99;
}

void RunsTest::period()
{
    QFETCH(int, minutes);
    SettingsFolder folder;
    const Gate gate{folder.dir.filePath("gate")};
    folder.write(settings("x1", {gate.command()}, 10));
    Quorvel window;
    QuorvelProbe probe{&window};
    Ui_Quorvel *ui = probe.ui();
    // bounds() collects the bound of every runner. It sorts them so the comparison does not depend
    // on the order in which runners() lists them.
    const auto bounds = [&probe] {
        QList<int> result;
        for (const ExecCommand *runner : probe.runners())
            result.append(runner->bound());
        std::sort(result.begin(), result.end());
        return result;
    };
    // While the gate holds the full run's check, its bound still shows the 10-minute period that
    // was set when the run began.
    QCOMPARE(bounds(), QList<int>{10 * 60000});

    ui->spTime->setValue(minutes);
    ui->twCommand->setCurrentCell(0, 0);
    probe.checkAction()->trigger();
    ui->leCommand->setText(gate.command());
    ui->pbCheck->click();
    // The period given after the run began bounds both new checks: the row check and the
    // command-field check. For example, with minutes = 1 the sorted list is {60000, 60000,
    // 600000}.
    QList<int> expected{10 * 60000, minutes * 60000, minutes * 60000};
    std::sort(expected.begin(), expected.end());
    QCOMPARE(bounds(), expected);
    // All three checks wait on the same gate, so opening it lets them all report. The timer then
    // takes the period current at completion, not the one the run began with.
    gate.open();
    QTRY_VERIFY_WITH_TIMEOUT(probe.timer()->isActive() && ui->pbCheck->isEnabled(), eventually);
    QCOMPARE(probe.timer()->interval(), minutes * 60000);
}

// The command-field check colours only the Check button.
void RunsTest::commandField_data()
{
    QTest::addColumn<QString>("command");
    QTest::addColumn<QString>("icon");
    // The blanks around the command must not stop it from running, so the check still passes.
    QTest::newRow("passes, blanks around") << "  " + slow(100) + "  "
                                           << "Green";
    QTest::newRow("fails") << fail << "Red";
    QTest::newRow("cannot start") << "/nonexistent/program"
                                  << "Red";
}

void RunsTest::commandField()
{
    QFETCH(QString, command);
    QFETCH(QString, icon);
    SettingsFolder folder(settings("x1", {pass}));
    Quorvel window;
    QuorvelProbe probe{&window};
    Ui_Quorvel *ui = probe.ui();
    QVERIFY(probe.fullRunEnded());
    const QString tooltip = probe.trayIcon()->toolTip();

    ui->leCommand->setText(command);
    ui->pbCheck->click();
    QVERIFY(!ui->pbCheck->isEnabled());
    // The Check button is Gray and disabled while its check runs.
    QCOMPARE(iconName(ui->pbCheck->icon()), QString("Gray"));
    QTRY_VERIFY_WITH_TIMEOUT(ui->pbCheck->isEnabled(), eventually);
    QCOMPARE(iconName(ui->pbCheck->icon()), icon);
    // The field's check leaves the row states, the row icon, Start and the tray tooltip as the
    // full run left them.
    QCOMPARE(probe.states(), QList<int>{1});
    QCOMPARE(iconName(ui->twCommand->item(0, 1)->icon()), QString("Green"));
    QVERIFY(ui->pbStart->isEnabled());
    QCOMPARE(probe.trayIcon()->toolTip(), tooltip);

    // A command of only blanks starts nothing, so Check stays enabled right after the click.
    ui->leCommand->setText("   ");
    ui->pbCheck->click();
    QVERIFY(ui->pbCheck->isEnabled());
}

// A single check, row 0 included, changes its own row and nothing of the repeat.
void RunsTest::singleCheck_data()
{
    QTest::addColumn<int>("row");
    QTest::newRow("row 0") << 0;
    QTest::newRow("row 1") << 1;
}

void RunsTest::singleCheck()
{
    QFETCH(int, row);
    SettingsFolder folder(settings("x1 & x2", {pass, pass}));
    Quorvel window;
    QuorvelProbe probe{&window};
    Ui_Quorvel *ui = probe.ui();
    QTRY_VERIFY_WITH_TIMEOUT(probe.timer()->isActive(), eventually);
    // Letting the timer run for over a second first makes a restart visible below as a larger
    // remaining time.
    QTRY_VERIFY_WITH_TIMEOUT(probe.timer()->remainingTime() < testPeriod - 1000, eventually);
    const int remaining = probe.timer()->remainingTime();

    ui->twCommand->setCurrentCell(row, 0);
    probe.checkAction()->trigger();
    // The checked row goes to -1 while its check runs. Start and the timer stay as they were,
    // because a single check is not a full run.
    QCOMPARE(probe.states().at(row), -1);
    QVERIFY(ui->pbStart->isEnabled());
    QVERIFY(probe.timer()->isActive());
    QTRY_COMPARE_WITH_TIMEOUT(probe.states().at(row), 1, eventually);
    QVERIFY(ui->pbStart->isEnabled());
    QVERIFY(probe.timer()->isActive());
    // A remaining time that has not grown shows the single check did not restart the repeat timer.
    QVERIFY(probe.timer()->remainingTime() <= remaining);
    QCOMPARE(probe.runnersInFlight(), 0);

    // With no current cell, the Check action starts no runner.
    ui->twCommand->setCurrentCell(-1, -1);
    probe.checkAction()->trigger();
    QCOMPARE(probe.runnersInFlight(), 0);
}

// A single check during a full run neither completes it early nor holds it up.
void RunsTest::singleCheckDuringRun()
{
    SettingsFolder folder;
    const Gate gate{folder.dir.filePath("gate")};
    folder.write(settings("x1 & x2", {pass, gate.command()}));
    Quorvel window;
    QuorvelProbe probe{&window};
    Ui_Quorvel *ui = probe.ui();
    QTRY_COMPARE_WITH_TIMEOUT(probe.states().at(0), 1, eventually);
    ui->twCommand->setCurrentCell(0, 0);
    probe.checkAction()->trigger();
    QTRY_COMPARE_WITH_TIMEOUT(probe.states().at(0), 1, eventually);
    // The one runner left is the full run's gated row. The run stays pending, with Start disabled,
    // until the gate opens.
    QCOMPARE(probe.runnersInFlight(), 1);
    QVERIFY(!ui->pbStart->isEnabled());
    gate.open();
    QVERIFY(probe.fullRunEnded());
    QCOMPARE(iconName(probe.trayIcon()->icon()), QString("Green"));
}

// A report from an older run of a check started again since changes nothing of that check,
// yet still completes the full run it belongs to.
void RunsTest::newestRunDecides()
{
    SettingsFolder folder;
    const QString marker = folder.dir.filePath("first-run");
    const Gate gate{folder.dir.filePath("gate")};
    folder.write(settings("x1", {helper + " once " + marker + " " + gate.path}));

    Quorvel window;
    QuorvelProbe probe{&window};
    Ui_Quorvel *ui = probe.ui();
    // The marker file shows the full run's invocation of the row has begun. That invocation is
    // held by the gate while the newer single check reports first.
    QTRY_VERIFY_WITH_TIMEOUT(QFile::exists(marker), eventually);
    ui->twCommand->setCurrentCell(0, 0);
    probe.checkAction()->trigger();
    QTRY_COMPARE_WITH_TIMEOUT(probe.states().at(0), 1, eventually);
    QVERIFY(!ui->pbStart->isEnabled());
    gate.open();
    QVERIFY(probe.fullRunEnded());
    // The older report, released by the gate, completes the full run but leaves the state from the
    // newer check in place.
    QCOMPARE(probe.states().at(0), 1);
    QCOMPARE(iconName(ui->twCommand->item(0, 1)->icon()), QString("Green"));
}

// A report finds its check after rows above it were deleted, and nothing once it is gone.
void RunsTest::reportAfterRowsMoved()
{
    SettingsFolder folder;
    const Gate gate{folder.dir.filePath("gate")};
    // Row 0 passes at once. Rows 1 and 2 wait on the same gate, so both reports come only after
    // the two deletions.
    folder.write(settings("x1", {pass, gate.command(1), gate.command()}));
    Quorvel window;
    QuorvelProbe probe{&window};
    Ui_Quorvel *ui = probe.ui();
    QTRY_COMPARE_WITH_TIMEOUT(probe.states().at(0), 1, eventually);
    ui->twCommand->setCurrentCell(0, 0);
    // Deleting row 0 twice removes the passing row and then the row that was row 1. The row that
    // was row 2 moves up to row 0.
    QMetaObject::invokeMethod(&window, "deleterow");
    ui->twCommand->setCurrentCell(0, 0);
    QMetaObject::invokeMethod(&window, "deleterow");
    QCOMPARE(ui->twCommand->rowCount(), 1);
    QVERIFY(!ui->pbStart->isEnabled());
    gate.open();
    QVERIFY(probe.fullRunEnded());
    // The deleted row's check, released by the same gate, may report after the run completed.
    QTRY_COMPARE_WITH_TIMEOUT(probe.runnersInFlight(), 0, eventually);
    // Only the report of the remaining row lands, now on row 0. The expression x1 refers to that
    // row.
    QCOMPARE(probe.states(), QList<int>{1});
    QCOMPARE(iconName(ui->twCommand->item(0, 1)->icon()), QString("Green"));
}

// Deleting rows during a run never leaves it pending for good, nor ends it early.
void RunsTest::deletionWhilePending_data()
{
    QTest::addColumn<bool>("all");
    QTest::newRow("the slow row") << false;
    QTest::newRow("every row") << true;
}

void RunsTest::deletionWhilePending()
{
    QFETCH(bool, all);
    // Row 1 is the slow failing check. If its report were taken, the verdict would be Red.
    SettingsFolder folder(settings("x1", {slow(300), slow(800, 1)}));
    Quorvel window;
    QuorvelProbe probe{&window};
    Ui_Quorvel *ui = probe.ui();
    ui->twCommand->setCurrentCell(1, 0);
    QMetaObject::invokeMethod(&window, all ? "deleteall" : "deleterow");
    // Deleting every row leaves nothing pending, so the run completes during the deletion and
    // Start comes back at once. Deleting only row 1 leaves row 0 pending.
    QCOMPARE(ui->pbStart->isEnabled(), all);
    QVERIFY(probe.fullRunEnded());
    QVERIFY(probe.timer()->isActive());
    // The deleted check's report colours nothing.
    QTRY_COMPARE_WITH_TIMEOUT(probe.runnersInFlight(), 0, eventually);
    if (!all) {
        // Only the surviving row shows a state, and its Green icon shows the deleted failing check
        // coloured nothing.
        QCOMPARE(probe.states(), QList<int>{1});
        QCOMPARE(iconName(ui->twCommand->item(0, 1)->icon()), QString("Green"));
    }
}

// A run that its deletions complete keeps the verdict shown: icons, tooltip, and the
// expression's colour and button. Start and the timer come back as after any run.
void RunsTest::deletionKeepsVerdict_data()
{
    QTest::addColumn<bool>("all");
    QTest::newRow("the pending row") << false;
    QTest::newRow("every row") << true;
}

void RunsTest::deletionKeepsVerdict()
{
    QFETCH(bool, all);
    SettingsFolder folder;
    const QString marker = folder.dir.filePath("first-run");
    const Gate first{folder.dir.filePath("first")};
    const Gate later{folder.dir.filePath("later")};
    folder.write(
        settings("x1", {pass, helper + " once " + marker + " " + first.path + " " + later.path}));
    Quorvel window;
    QuorvelProbe probe{&window};
    Ui_Quorvel *ui = probe.ui();
    first.open();
    QVERIFY(probe.fullRunEnded());
    // The tooltip shows the second row failed in the first full run, while the verdict x1 was
    // still Green.
    const QString tooltip = "1 of 2 tests is successful";
    QCOMPARE(probe.trayIcon()->toolTip(), tooltip);

    probe.checkAllAction()->trigger(); // the second row waits for the later gate
    QTRY_COMPARE_WITH_TIMEOUT(probe.states(), (QList<int>{1, -1}), eventually);
    QVERIFY(!ui->pbStart->isEnabled());
    ui->twCommand->setCurrentCell(1, 0);
    QMetaObject::invokeMethod(&window, all ? "deleteall" : "deleterow");
    // Deleting the one pending row completes the Check-all run on the spot.
    QVERIFY(ui->pbStart->isEnabled());
    QVERIFY(probe.timer()->isActive());
    QCOMPARE(iconName(probe.trayIcon()->icon()), QString("Green"));
    QCOMPARE(iconName(ui->pbResult->icon()), QString("Green"));
    QCOMPARE(probe.trayIcon()->toolTip(), tooltip);
    QVERIFY(ui->pbResult->isEnabled());
    // The expression field keeps its plain black text, so the verdict stays shown and is not
    // greyed.
    QCOMPARE(ui->leResult->palette().color(QPalette::Text), QColor(Qt::black));

    later.open();
    QTRY_COMPARE_WITH_TIMEOUT(probe.runnersInFlight(), 0, eventually);
    // The later report belongs to a deleted row and leaves the tooltip as it was.
    QCOMPARE(probe.trayIcon()->toolTip(), tooltip);
}

// A run that ends while a newer single check of one of its rows runs gives its verdict when
// that check reports; no other single check evaluates the verdict.
void RunsTest::lateVerdict()
{
    SettingsFolder folder;
    const QString marker = folder.dir.filePath("first-run");
    const Gate first{folder.dir.filePath("first")};
    const Gate later{folder.dir.filePath("later")};
    folder.write(settings(
        "x1 & x2", {pass, helper + " once " + marker + " " + first.path + " " + later.path}));
    Quorvel window;
    QuorvelProbe probe{&window};
    Ui_Quorvel *ui = probe.ui();
    QTRY_VERIFY_WITH_TIMEOUT(QFile::exists(marker), eventually);
    ui->twCommand->setCurrentCell(1, 0);
    probe.checkAction()->trigger();
    // The single check of row 1 starts before the first gate opens. The full run's report of row 1
    // is therefore older and cannot set that row.
    first.open(); // the full run's report of row 2 comes first and is the older one
    QVERIFY(probe.fullRunEnded());
    QCOMPARE(probe.states(), (QList<int>{1, -1}));
    // The full run has ended, but row 1 still waits on the newer check, so no verdict is shown
    // yet: Gray icon and empty tooltip.
    QCOMPARE(iconName(probe.trayIcon()->icon()), QString("Gray"));
    QVERIFY(probe.trayIcon()->toolTip().isEmpty());
    QTRY_VERIFY_WITH_TIMEOUT(probe.timer()->remainingTime() < testPeriod - 1000, eventually);
    const int remaining = probe.timer()->remainingTime();

    later.open();
    // The newer check's report is the one that evaluates the verdict the full run left open.
    QTRY_COMPARE_WITH_TIMEOUT(probe.states(), (QList<int>{1, 1}), eventually);
    QCOMPARE(iconName(probe.trayIcon()->icon()), QString("Green"));
    QCOMPARE(iconName(ui->pbResult->icon()), QString("Green"));
    QCOMPARE(probe.trayIcon()->toolTip(), QString("2 of 2 tests is successful"));
    QVERIFY(ui->pbStart->isEnabled());
    // Giving the verdict late does not restart the repeat timer.
    QVERIFY(probe.timer()->remainingTime() <= remaining);

    // A change of the expression greys the verdict; a single check now leaves it grey.
    ui->leResult->setText("x1");
    ui->twCommand->setCurrentCell(0, 0);
    probe.checkAction()->trigger();
    QTRY_COMPARE_WITH_TIMEOUT(probe.runnersInFlight(), 0, eventually);
    QCOMPARE(iconName(probe.trayIcon()->icon()), QString("Gray"));
}

// The command field's report colours the Check button only beside the text that was checked.
void RunsTest::commandFieldChangedMeanwhile()
{
    SettingsFolder folder(settings("x1", {pass}));
    const Gate gate{folder.dir.filePath("gate")};
    Quorvel window;
    QuorvelProbe probe{&window};
    Ui_Quorvel *ui = probe.ui();
    // The gated command is the one being checked. The field then holds other text when the report
    // arrives, so the button stays Gray.
    ui->leCommand->setText(gate.command(1));
    ui->pbCheck->click();
    ui->leCommand->setText(pass);
    gate.open();
    QTRY_VERIFY_WITH_TIMEOUT(ui->pbCheck->isEnabled(), eventually);
    QCOMPARE(iconName(ui->pbCheck->icon()), QString("Gray"));

    // Changed and changed back: the field holds the checked text again.
    ui->leCommand->setText(fail);
    ui->pbCheck->click();
    ui->leCommand->setText(pass);
    // Changing the field and changing it back leaves it equal to the checked text, so the failing
    // report colours the button Red.
    ui->leCommand->setText(fail);
    QTRY_VERIFY_WITH_TIMEOUT(ui->pbCheck->isEnabled(), eventually);
    QCOMPARE(iconName(ui->pbCheck->icon()), QString("Red"));
}

// An added row joins a pending run; after a completed run it completes on its own report.
void RunsTest::addedRows()
{
    // The period here is 2 minutes. The expression refers to x2 before that row exists.
    SettingsFolder folder(settings("x1 & x2", {slow(300)}, 2));
    const Gate gate{folder.dir.filePath("gate")};
    Quorvel window;
    QuorvelProbe probe{&window};
    Ui_Quorvel *ui = probe.ui();
    ui->leCommand->setText(gate.command(1));
    // Adding a row while the run is pending makes the run wait for it too, so Start stays disabled
    // until the gate opens.
    ui->pbAdd->click();
    QTRY_COMPARE_WITH_TIMEOUT(probe.states().at(0), 1, eventually);
    QVERIFY(!ui->pbStart->isEnabled());
    gate.open();
    QVERIFY(probe.fullRunEnded());
    // The added gated row reports 0, so x1 & x2 evaluates to Red.
    QCOMPARE(probe.states(), (QList<int>{1, 0}));
    QCOMPARE(iconName(probe.trayIcon()->icon()), QString("Red"));

    QTRY_VERIFY_WITH_TIMEOUT(probe.timer()->remainingTime() < 2 * 60000 - 1000, eventually);
    ui->leResult->setText("x1 & x3");
    ui->leCommand->setText(pass);
    // After the run has completed, adding a row starts no full run, so Start stays enabled. The
    // new row's report alone gives the verdict over x1 & x3.
    ui->pbAdd->click();
    QVERIFY(ui->pbStart->isEnabled());
    QTRY_COMPARE_WITH_TIMEOUT(iconName(probe.trayIcon()->icon()), QString("Green"), eventually);
    QCOMPARE(probe.trayIcon()->toolTip(), QString("2 of 3 tests is successful"));
    // Completing through the added row's report restarts the timer with its full 2-minute
    // interval.
    QVERIFY(probe.timer()->remainingTime() > 2 * 60000 - 1000);
}

// A crash is reported as an error and then as a finish; the window takes it once.
void RunsTest::crashCountsOnce()
{
    SettingsFolder folder(settings("x1 | x2", {helper + " crash", helper + " crash | " + pass}));
    Quorvel window;
    QuorvelProbe probe{&window};
    QVERIFY(probe.fullRunEnded());
    // settle() comes after the run ends, so any second report from either crash arrives before the
    // checks below. The failed rows and the empty runner count show each crash was taken once.
    settle();
    QCOMPARE(probe.states(), (QList<int>{0, 0}));
    QCOMPARE(probe.runnersInFlight(), 0);
    QCOMPARE(iconName(probe.trayIcon()->icon()), QString("Red"));
}

// Checks still running when the window goes are ended with it and with whatever they started,
// leaving no process or hop.
void RunsTest::closingEndsRunningChecks()
{
    SettingsFolder folder;
    const QString started = folder.dir.filePath("started");
    // Two rows block and the third spawns a child that writes its pid to the started file. All
    // three stay running until the window goes.
    folder.write(settings("x1 & x2 & x3", {helper + " block", helper + " block | " + pass,
                                           helper + " spawn " + started}));
    QTemporaryDir temp;
    QVERIFY(temp.isValid());
    const QByteArray tmpdir = qgetenv("TMPDIR");
    // TMPDIR points at the temporary folder only while the window is built, so the hops made at
    // start land there. It is set back right after.
    qputenv("TMPDIR", QFile::encodeName(temp.path()));
    auto window = std::make_unique<Quorvel>();
    qputenv("TMPDIR", tmpdir);
    const QList<qint64> pids = QuorvelProbe{window.get()}.runningPids();
    QCOMPARE(pids.size(), 3);
    // The folder lists no file, yet this process holds one open file under it. The hop is open
    // while it has no name in the folder.
    QCOMPARE(QDir(temp.path()).entryList(QDir::Files), QStringList());
    QCOMPARE(filesHeld(QCoreApplication::applicationPid(), temp.path()), 1);
    QTRY_VERIFY_WITH_TIMEOUT(QFile::exists(started), eventually);
    QFile file(started);
    QVERIFY(file.open(QIODevice::ReadOnly));
    const qint64 child = file.readAll().trimmed().toLongLong();
    QVERIFY(running(child));

    window.reset();
    // kill with signal 0 failing with ESRCH shows each runner's process is already gone when
    // reset() returns, not later.
    for (const qint64 pid : pids)
        QVERIFY2(::kill(pid, 0) == -1 && errno == ESRCH, qPrintable(QString::number(pid)));
    // The grandchild started by the spawn command is ended too, though only eventually, since it
    // is not a direct child.
    QTRY_VERIFY_WITH_TIMEOUT(!running(child), eventually);
    QCOMPARE(QDir(temp.path()).entryList(QDir::Files), QStringList());
    // With the window gone, this process holds no file under the temporary folder any more.
    QCOMPARE(filesHeld(QCoreApplication::applicationPid(), temp.path()), 0);
}

QTEST_MAIN(RunsTest)
#include "tst_runs.moc"
