#include "quorvel.h"

#include "ui_quorvel.h"

#include <QHeaderView>
#include <QScrollBar>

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
    int width = table->width() - table->columnWidth(0) - table->verticalHeader()->width();
    if (sum + table->horizontalHeader()->height() > table->height())
        width -= table->verticalScrollBar()->width();
    table->setColumnWidth(1, width);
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
