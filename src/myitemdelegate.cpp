/*
 * Paints each valid cell through the standard delegate, with a copied option that puts the icon
 * right of the text, vertically centred.
 */
#include "myitemdelegate.h"

MyItemDelegate::MyItemDelegate(QObject *parent) : QStyledItemDelegate(parent) {}

void MyItemDelegate::paint(QPainter *painter, const QStyleOptionViewItem &option,
                           const QModelIndex &index) const
{
    if (!index.isValid())
        return;
    QStyleOptionViewItem copy(option);
    copy.decorationAlignment = Qt::AlignLeft | Qt::AlignVCenter;
    copy.decorationPosition = QStyleOptionViewItem::Right;
    QStyledItemDelegate::paint(painter, copy, index);
}
