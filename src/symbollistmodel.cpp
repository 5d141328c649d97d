#include "symbollistmodel.h"

#include "demangling.h"
#include "elfdata.h"
#include "shownnames.h"

#include <utility>

SymbolListModel::SymbolListModel(QObject* parent) : QAbstractTableModel(parent) {}

void SymbolListModel::setEntries(std::vector<Entry> entries, bool withSources)
{
    beginResetModel();
    all = std::move(entries);
    shown.clear();
    filtered = false;
    sourced = withSources;
    endResetModel();
}

// The view is refilled in one go: removing rows one by one costs a persistent
// index update per row, and a big library lists a hundred thousand names.
void SymbolListModel::setFilter(const QString& text)
{
    beginResetModel();
    shown.clear();
    filter = text;
    filtered = !text.isEmpty();
    if (filtered) {
        for (size_t i = 0; i < all.size(); ++i) {
            const QByteArray& name = all[i].symbol->name;
            if (shownName(name).contains(text, Qt::CaseInsensitive) ||
                QString::fromUtf8(name).contains(text, Qt::CaseInsensitive))
                shown.push_back(int(i));
        }
    }
    endResetModel();
}

// A filter may now keep other rows; without one the rows stay and only their
// texts change.
void SymbolListModel::shownNamesChanged()
{
    if (filtered) {
        setFilter(filter);
        return;
    }
    if (rowCount() > 0)
        emit dataChanged(index(0, 0), index(rowCount() - 1, 0), {Qt::DisplayRole, Qt::EditRole, Qt::ToolTipRole});
}

int SymbolListModel::rowCount(const QModelIndex& parent) const
{
    if (parent.isValid())
        return 0;
    return int(filtered ? shown.size() : all.size());
}

int SymbolListModel::columnCount(const QModelIndex& parent) const
{
    return parent.isValid() ? 0 : (sourced ? 2 : 1);
}

const SymbolListModel::Entry* SymbolListModel::_entryAt(int row) const
{
    if (row < 0 || row >= rowCount())
        return nullptr;
    return &all[filtered ? size_t(shown[size_t(row)]) : size_t(row)];
}

QVariant SymbolListModel::data(const QModelIndex& index, int role) const
{
    const Entry* entry = index.isValid() ? _entryAt(index.row()) : nullptr;
    if (!entry)
        return QVariant();
    if (index.column() == 1)
        return role == Qt::DisplayRole || role == Qt::EditRole ? QVariant(entry->source) : QVariant();
    switch (role) {
    case Qt::DisplayRole:
    case Qt::EditRole:
        return shownName(entry->symbol->name);
    case Qt::ToolTipRole:
        return nameToolTip(entry->symbol->name);
    default:
        return QVariant();
    }
}

elfSymbol* SymbolListModel::symbolAt(int row) const
{
    const Entry* entry = _entryAt(row);
    return entry ? entry->symbol : nullptr;
}

int SymbolListModel::entryCount() const
{
    return int(all.size());
}
