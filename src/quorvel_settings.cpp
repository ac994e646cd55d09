/*
 * Loads and saves the checks in setting.txt in the working directory. Reading fills the period,
 * the result expression and one gray row per command. Saving writes the spin box period, the
 * result text and the commands as the table shows them.
 */
#include "quorvel.h"

#include "settingsfile.h"
#include "ui_quorvel.h"

static const char settingsPath[] = "setting.txt";

void Quorvel::readSettings()
{
    const Settings settings = readSettingsFile(settingsPath);
    period = settings.period;
    ui->leResult->setText(settings.expression);
    for (const QString &command : settings.commands) {
        appendCheck(command);
        ui->twCommand->item(checks.size() - 1, 1)->setIcon(QIcon(":image/Gray.png"));
    }
}

// A new row named after its position, with its command and a fresh pending check beside it.
void Quorvel::appendCheck(const QString &command)
{
    const int row = ui->twCommand->rowCount();
    ui->twCommand->setRowCount(row + 1);
    ui->twCommand->setItem(row, 0, new QTableWidgetItem("x" + QString::number(row + 1)));
    ui->twCommand->setItem(row, 1, new QTableWidgetItem(command));
    Check check;
    check.command = command;
    // Serials come from lastSerial, so they ascend down the table, and exitCommand's binary search
    // relies on that.
    check.serial = ++lastSerial;
    checks.append(check);
}

void Quorvel::checksave()
{
    QStringList commands;
    const int rows = ui->twCommand->rowCount();
    for (int row = 0; row < rows; ++row)
        commands.append(ui->twCommand->item(row, 1)->text());
    // The period is saved in milliseconds, converted from the spin box's minutes.
    writeSettingsFile(settingsPath,
                      settingsText(ui->spTime->value() * 60000, ui->leResult->text(), commands));
}
