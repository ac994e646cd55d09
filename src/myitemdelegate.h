#ifndef MYITEMDELEGATE_H
#define MYITEMDELEGATE_H

#include <QStyledItemDelegate>

// Draws a cell's icon at the right end of the cell, after its text.
class MyItemDelegate : public QStyledItemDelegate
{
    Q_OBJECT

public:
    explicit MyItemDelegate(QObject *parent = nullptr);

    void paint(QPainter *painter, const QStyleOptionViewItem &option,
               const QModelIndex &index) const override;
};

#endif
