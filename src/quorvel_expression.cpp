/*
 * Turns the check states into the verdict of the result expression. resultInvalid parses the field
 * against the current states and fills expression, where a pending check shows as -1.
 * on_pbResult_clicked reduces that text and paints the tray icon and the button green for 1 and
 * red for 0.
 */
#include "quorvel.h"

#include "expression.h"
#include "ui_quorvel.h"

bool Quorvel::resultInvalid()
{
    // Disabled first, so that text which does not parse leaves the button off.
    ui->pbResult->setEnabled(false);
    QVector<int> states;
    states.reserve(checks.size());
    for (const Check &check : checks)
        states.append(check.state);
    const bool invalid = expressionInvalid(ui->leResult->text(), states, &expression);
    if (!invalid)
        ui->pbResult->setEnabled(true);
    return invalid;
}

void Quorvel::on_leResult_textChanged(const QString &)
{
    QPalette palette;
    palette.setColor(QPalette::All, QPalette::Text, Qt::black);
    ui->leResult->setPalette(palette);
    if (!loaded)
        return;
    trayIcon->setIcon(QIcon(":image/Gray.png"));
    ui->pbResult->setIcon(QIcon(":image/Gray.png"));
    // A pending check's "-1" leaves the text black: it may well be valid once the check reports.
    if (resultInvalid() && !expression.contains('-')) {
        palette.setColor(QPalette::All, QPalette::Text, Qt::red);
        ui->leResult->setPalette(palette);
    }
}

void Quorvel::on_pbDefault_clicked()
{
    ui->leResult->setText(defaultExpression(ui->twCommand->rowCount()));
}

void Quorvel::on_pbResult_clicked()
{
    on_leResult_textChanged(QString());
    trayIcon->setIcon(QIcon(":image/Gray.png"));
    ui->pbResult->setIcon(QIcon(":image/Gray.png"));
    // A -1 from a pending check, or text that does not reduce, leaves both icons gray.
    if (expression.contains('-') || !reduceExpression(&expression))
        return;

    const int verdict = expression.toInt();
    // Any other reduced value also keeps the icons gray, but the tooltip is still updated.
    if (verdict == 0 || verdict == 1) {
        const char *path = verdict ? ":image/Green.png" : ":image/Red.png";
        trayIcon->setIcon(QIcon(path));
        ui->pbResult->setIcon(QIcon(path));
    }
    int ok = 0;
    for (const Check &check : checks)
        ok += check.state == 1;
    trayIcon->setToolTip(tr("%1 of %2 tests is successful")
                             .arg(QString::number(ok), QString::number(checks.size())));
}
