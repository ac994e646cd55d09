#include "quorvel.h"

#include "execcommand.h"
#include "ui_quorvel.h"

#include <QProcess>
#include <QTimer>

#include <algorithm>

// A full run (row 0 first) or an added row takes part in the pending run; a single check
// (single) only ever changes its own row.
void Quorvel::runRow(int row, bool single)
{
    if (row < 0 || row >= ui->twCommand->rowCount())
        return;
    markRow(row, single);
    startRow(row, !single);
}

// Row 0 of a full run begins it, before its runner starts: that runner may report at once.
void Quorvel::markRow(int row, bool single)
{
    if (row == 0 && !single) {
        awaited.clear();
        lateRows.clear();
        ui->pbStart->setEnabled(false);
        timer->stop();
    }
    ui->twCommand->item(row, 1)->setIcon(QIcon(":image/Gray.png"));
    Check &check = checks[row];
    check.state = -1;
    check.lastRun = ++lastRun;
}

void Quorvel::startRow(int row, bool inRun)
{
    const Check &check = checks.at(row);
    startRunner(row, ui->twCommand->item(row, 1)->text(), {check.serial, check.lastRun}, inRun);
}

// The runner is known before it starts, since it may report from inside run(). No check
// outlives the period it repeats in.
void Quorvel::startRunner(int row, const QString &command, RunTag tag, bool inRun)
{
    ExecCommand *runner = new ExecCommand(row);
    runner->setBound(ExecCommand::boundForPeriod(ui->spTime->value()));
    connect(runner, SIGNAL(allfinished(ExecCommand *)), this, SLOT(exitCommand(ExecCommand *)));
    runs.insert(runner, tag);
    if (inRun)
        awaited.insert(runner);
    runner->run(command);
}

// Every row is marked before the first process starts: each start write-protects the window's
// memory for the child, and every page the window writes afterwards costs a fault, a copy while
// the child has not replaced its image yet. Reports can arrive while the rows are still being
// started (a line with nothing to run); the run completes only once every row has been started.
void Quorvel::update()
{
    if (ui->twCommand->rowCount() == 0)
        return;
    startingRows = true;
    for (int row = 0; row < ui->twCommand->rowCount(); ++row)
        markRow(row, false);
    for (int row = 0; row < ui->twCommand->rowCount(); ++row)
        startRow(row, true);
    startingRows = false;
    if (awaited.isEmpty())
        completeRun(true);
}

void Quorvel::checkrow()
{
    runRow(ui->twCommand->currentRow(), true);
}

void Quorvel::on_pbStart_clicked()
{
    ui->pbStop->setEnabled(true);
    update();
}

void Quorvel::on_pbStop_clicked()
{
    ui->pbStop->setEnabled(false);
    timer->stop();
}

void Quorvel::on_pbCheck_clicked()
{
    if (ui->leCommand->text().trimmed().isEmpty())
        return;
    ui->pbCheck->setIcon(QIcon(":image/Gray.png"));
    ui->pbCheck->setEnabled(false);
    fieldChecked = ui->leCommand->text();
    startRunner(-1, fieldChecked, {0, ++lastRun}, false);
}

void Quorvel::exitCommand(ExecCommand *obj)
{
    const auto found = runs.constFind(obj);
    if (found == runs.constEnd())
        return; // reported already
    const RunTag tag = found.value();
    runs.erase(found);

    const char *icon = obj->result == 0 ? ":image/Green.png" : ":image/Red.png";
    if (obj->row == -1) {
        // A report that comes after the text has changed is no verdict on the text shown.
        if (ui->leCommand->text() == fieldChecked)
            ui->pbCheck->setIcon(QIcon(icon));
        ui->pbCheck->setEnabled(true);
    } else {
        // Rows keep the order they were added in, so the serials ascend down the table.
        const auto check = std::lower_bound(
            checks.begin(), checks.end(), tag.serial,
            [](const Check &entry, quint64 serial) { return entry.serial < serial; });
        if (check != checks.end() && check->serial == tag.serial && check->lastRun == tag.run) {
            check->state = obj->result == 0 ? 1 : 0;
            ui->twCommand->item(int(check - checks.begin()), 1)->setIcon(QIcon(icon));
            // The verdict the last run could not give without this check.
            if (lateRows.remove(tag.serial))
                on_pbResult_clicked();
        }
        if (awaited.remove(obj) && awaited.isEmpty() && !startingRows)
            completeRun(true);
    }

    for (QProcess *process : obj->processes)
        process->deleteLater();
    obj->processes.clear();
    obj->deleteLater();
}

// A run that ends by a report is evaluated; one that ends because its last awaited rows were
// deleted keeps the verdict shown, as deletions do. Checks still pending then wait for a newer
// single check, whose report gives the verdict.
void Quorvel::completeRun(bool evaluate)
{
    if (evaluate) {
        on_pbResult_clicked();
        for (const Check &check : qAsConst(checks)) {
            if (check.state == -1)
                lateRows.insert(check.serial);
        }
    }
    ui->pbStart->setEnabled(true);
    if (ui->pbStop->isEnabled())
        timer->start(ui->spTime->value() * 60000);
}

// Checks leaving the table are no longer waited for; the run they were in may be complete now.
void Quorvel::forgetChecks(int first, int count)
{
    QSet<quint64> gone;
    for (int row = first; row < first + count; ++row)
        gone.insert(checks.at(row).serial);
    checks.remove(first, count);
    lateRows.subtract(gone);

    const bool waiting = !awaited.isEmpty();
    for (auto it = runs.constBegin(); it != runs.constEnd(); ++it) {
        if (gone.contains(it.value().serial))
            awaited.remove(it.key());
    }
    if (waiting && awaited.isEmpty())
        completeRun(false);
}
