#include "symbolnames.h"

#include "shownnames.h"

NameItem::NameItem(const QByteArray* shownName, const bool* namesReadable) : name(shownName), readable(namesReadable)
{
}

QVariant NameItem::data(int column, int role) const
{
    if (column != 0)
        return QTreeWidgetItem::data(column, role);
    switch (role) {
    case Qt::DisplayRole:
    case Qt::EditRole:
        return *readable ? shownName(*name) : QString();
    case Qt::ToolTipRole:
        return *readable ? nameToolTip(*name) : QVariant();
    default:
        return QTreeWidgetItem::data(column, role);
    }
}
