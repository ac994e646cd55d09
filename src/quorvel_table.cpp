#include "quorvel.h"

#include "ui_quorvel.h"

#include <QFontMetricsF>
#include <QHeaderView>
#include <QScrollBar>
#include <QStyle>
#include <QtMath>

// Rows alternate white and cyan by position; the command column takes the rest of the width.
void Quorvel::relayout()
{
    QTableWidget *table = ui->twCommand;
    const int rows = table->rowCount();
    int sum = 0;
    for (int i = 0; i < rows; ++i) {
        sum += table->rowHeight(i);
        const QBrush brush(i % 2 ? Qt::cyan : Qt::white, Qt::SolidPattern);
        table->item(i, 0)->setBackground(brush);
        table->item(i, 1)->setBackground(brush);
    }
    fitNames();
    int width = table->width() - table->columnWidth(0) - table->verticalHeader()->width();
    // The scroll bar may not be laid out yet: its width then is no measure of what it takes.
    if (sum + table->horizontalHeader()->height() > table->height())
        width -= table->verticalScrollBar()->sizeHint().width();
    table->setColumnWidth(1, width);
}

// The names column keeps 30 pixels while the widest name fits, and widens to it from there.
// The last name has the most digits, and digits are alike in width.
void Quorvel::fitNames()
{
    QTableWidget *table = ui->twCommand;
    const QString widest = "x" + QString::number(table->rowCount());
    const int margin =
        table->style()->pixelMetric(QStyle::PM_FocusFrameHMargin, nullptr, table) + 1;
    const int needed = qCeil(QFontMetricsF(table->font()).horizontalAdvance(widest)) + 2 * margin;
    table->setColumnWidth(0, qMax(30, needed));
}

void Quorvel::resizeRows(int, int, int)
{
    relayout();
}

void Quorvel::resizeCol(int, int, int)
{
    relayout();
}

void Quorvel::resizeEvent(QResizeEvent *event)
{
    relayout();
    QMainWindow::resizeEvent(event);
}
