#include "sectiontreemodel.h"

#include "demangling.h"
#include "disassemblylistmodel.h"
#include "elfdata.h"
#include "shownnames.h"

#include <algorithm>

namespace {

// A section's entry has no parent: its internal id is 0. A symbol's entry
// keeps its section's index, plus one.
constexpr quintptr topLevel = 0;

} // namespace

SectionTreeModel::SectionTreeModel(const DisassemblyListModel* list, QObject* parent)
    : QAbstractItemModel(parent), rows(list)
{
    const int rowTotal = rows->rowCount();
    headerCount = rowTotal > 0 ? rows->headerOf(rowTotal - 1) + 1 : 0;
    // A section's row is the first header in it, and the headers are in list
    // order: each is found by a search over the headers after the last one.
    sectionHeaders.reserve(size_t(std::max(rows->sectionCount(), 0)));
    for (int section = 0; section < rows->sectionCount(); ++section) {
        int low = sectionHeaders.empty() ? 0 : sectionHeaders.back() + 1;
        int high = headerCount;
        while (low < high) {
            const int middle = low + (high - low) / 2;
            if (rows->sectionOfRow(rows->headerRow(middle)) < section)
                low = middle + 1;
            else
                high = middle;
        }
        sectionHeaders.push_back(low);
    }
}

int SectionTreeModel::_childCount(int section) const
{
    if (section < 0 || size_t(section) >= sectionHeaders.size())
        return 0;
    const size_t next = size_t(section) + 1;
    const int end = next < sectionHeaders.size() ? sectionHeaders[next] : headerCount;
    return std::max(end - sectionHeaders[size_t(section)] - 1, 0);
}

QModelIndex SectionTreeModel::index(int row, int column, const QModelIndex& parent) const
{
    if (row < 0 || column != 0)
        return QModelIndex();
    if (!parent.isValid())
        return size_t(row) < sectionHeaders.size() ? createIndex(row, 0, topLevel) : QModelIndex();
    if (parent.internalId() != topLevel || row >= _childCount(parent.row()))
        return QModelIndex();
    return createIndex(row, 0, quintptr(parent.row()) + 1);
}

QModelIndex SectionTreeModel::parent(const QModelIndex& child) const
{
    if (!child.isValid() || child.internalId() == topLevel)
        return QModelIndex();
    return createIndex(int(child.internalId() - 1), 0, topLevel);
}

int SectionTreeModel::rowCount(const QModelIndex& parent) const
{
    if (!parent.isValid())
        return int(sectionHeaders.size());
    return parent.internalId() == topLevel ? _childCount(parent.row()) : 0;
}

int SectionTreeModel::columnCount(const QModelIndex&) const
{
    return 1;
}

bool SectionTreeModel::hasChildren(const QModelIndex& parent) const
{
    return rowCount(parent) > 0;
}

int SectionTreeModel::_headerOf(const QModelIndex& index) const
{
    if (!index.isValid())
        return -1;
    if (index.internalId() == topLevel)
        return sectionHeaders[size_t(index.row())];
    return sectionHeaders[size_t(index.internalId() - 1)] + 1 + index.row();
}

int SectionTreeModel::listRow(const QModelIndex& index) const
{
    const int header = _headerOf(index);
    return header < 0 ? -1 : rows->headerRow(header);
}

QModelIndex SectionTreeModel::indexOfHeader(int header) const
{
    if (header < 0 || header >= headerCount || sectionHeaders.empty())
        return QModelIndex();
    const auto after = std::upper_bound(sectionHeaders.begin(), sectionHeaders.end(), header);
    if (after == sectionHeaders.begin())
        return QModelIndex();
    const int section = int(after - sectionHeaders.begin()) - 1;
    const int first = sectionHeaders[size_t(section)];
    if (header == first)
        return createIndex(section, 0, topLevel);
    return createIndex(header - first - 1, 0, quintptr(section) + 1);
}

QVariant SectionTreeModel::data(const QModelIndex& index, int role) const
{
    if (role != Qt::DisplayRole && role != Qt::EditRole && role != Qt::ToolTipRole)
        return QVariant();
    const int row = listRow(index);
    if (row < 0)
        return QVariant();
    QByteArray name;
    if (index.internalId() == topLevel) {
        name = rows->sectionName(index.row());
    } else if (const elfSymbol* symbol = rows->symbolAt(row)) {
        name = symbol->name;
    }
    return role == Qt::ToolTipRole ? QVariant(nameToolTip(name)) : QVariant(shownName(name));
}
