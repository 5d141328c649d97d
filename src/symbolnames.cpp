#include "symbolnames.h"

NameItem::NameItem(const QByteArray& shownName) : name(shownName) {}

QVariant NameItem::data(int column, int role) const
{
    if (column != 0)
        return QTreeWidgetItem::data(column, role);
    switch (role) {
    case Qt::DisplayRole:
    case Qt::EditRole:
        return QString::fromUtf8(name);
    case Qt::ToolTipRole:
        return nameToolTip(text(0).toUtf8());
    default:
        return QTreeWidgetItem::data(column, role);
    }
}
