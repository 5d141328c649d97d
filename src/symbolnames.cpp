#include "symbolnames.h"

#include "shownnames.h"

NameItem::NameItem(const QByteArray* shownName) : name(shownName) {}

QVariant NameItem::data(int column, int role) const
{
    if (column != 0)
        return QTreeWidgetItem::data(column, role);
    switch (role) {
    case Qt::DisplayRole:
    case Qt::EditRole:
        return shownName(*name);
    case Qt::ToolTipRole:
        return nameToolTip(*name);
    default:
        return QTreeWidgetItem::data(column, role);
    }
}
