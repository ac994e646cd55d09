/*
 * Edits the check table. Adding a command from the field checks it at once. Deleting rows
 * renumbers the names and drops their checks from the pending run. A right-click with a current
 * row opens the row menu.
 */
#include "quorvel.h"

#include "ui_quorvel.h"

#include <QContextMenuEvent>
#include <QCursor>
#include <QMenu>

void Quorvel::on_pbAdd_clicked()
{
    const QString command = ui->leCommand->text().trimmed();
    if (command.isEmpty())
        return;
    appendCheck(command);
    relayout();
    runRow(checks.size() - 1);
}

void Quorvel::deleterow()
{
    const int row = ui->twCommand->currentRow();
    ui->twCommand->removeRow(row);
    const int rows = ui->twCommand->rowCount();
    // Names follow position: after x2 of three rows is deleted, the old x3 becomes x2.
    for (int i = 0; i < rows; ++i)
        ui->twCommand->item(i, 0)->setText("x" + QString::number(i + 1));
    relayout();
    // With no current row, row is -1 and checks stay untouched.
    if (row >= 0 && row < checks.size())
        forgetChecks(row, 1);
}

void Quorvel::deleteall()
{
    ui->twCommand->setRowCount(0);
    ui->twCommand->clearContents();
    relayout();
    forgetChecks(0, checks.size());
}

void Quorvel::on_leCommand_textChanged(const QString &)
{
    ui->pbCheck->setIcon(QIcon(":image/Gray.png"));
}

void Quorvel::on_twCommand_doubleClicked(const QModelIndex &)
{
    const int row = ui->twCommand->currentRow();
    if (row >= 0)
        ui->leCommand->setText(ui->twCommand->item(row, 1)->text());
}

bool Quorvel::eventFilter(QObject *watched, QEvent *event)
{
    if (event->type() != QEvent::ContextMenu || ui->twCommand->currentRow() < 0)
        return QMainWindow::eventFilter(watched, event);

    QMenu menu;
    menu.addAction(deleteAction);
    menu.addAction(deleteAllAction);
    menu.addAction(checkAction);
    // Offered only while no full run is pending: pbStart is disabled from a run's start until it
    // completes.
    if (ui->pbStart->isEnabled())
        menu.addAction(checkAllAction);
    menu.addAction(saveAction);
    menu.exec(QCursor::pos());
    return true;
}
