#include "stringlistmodel.h"

#include "stringfinder.h"

#include <algorithm>

namespace {

// Shown texts are cut, as no row shows more.
constexpr int shownTextLength = 200;

char lowered(char c)
{
    return c >= 'A' && c <= 'Z' ? char(c - 'A' + 'a') : c;
}

bool containsIgnoringCase(QByteArrayView text, const QByteArray& lowerNeedle)
{
    if (lowerNeedle.isEmpty())
        return true;
    return std::search(text.begin(), text.end(), lowerNeedle.begin(), lowerNeedle.end(),
                       [](char a, char b) { return lowered(a) == b; })
        != text.end();
}

} // namespace

StringListModel::StringListModel(QObject* parent) : QAbstractListModel(parent) {}

void StringListModel::setStrings(const FileStrings* strings)
{
    all = strings;
    _refill();
}

void StringListModel::setFilter(const QString& text)
{
    QByteArray lower = text.toLatin1();
    for (char& c : lower)
        c = lowered(c);
    if (lower == filter)
        return;
    filter = lower;
    _refill();
}

void StringListModel::_refill()
{
    beginResetModel();
    shown.clear();
    shown.shrink_to_fit();
    if (all && !filter.isEmpty()) {
        for (size_t i = 0; i < all->count(); ++i)
            if (containsIgnoringCase(all->text(i), filter))
                shown.push_back(uint32_t(i));
    }
    endResetModel();
}

qint64 StringListModel::stringOfRow(int row) const
{
    if (row < 0 || size_t(row) >= _shownCount())
        return -1;
    return filter.isEmpty() ? qint64(row) : qint64(shown[size_t(row)]);
}

size_t StringListModel::_shownCount() const
{
    if (!all)
        return 0;
    return std::min<size_t>(filter.isEmpty() ? all->count() : shown.size(), INT32_MAX);
}

int StringListModel::rowCount(const QModelIndex& parent) const
{
    return parent.isValid() ? 0 : int(_shownCount());
}

QVariant StringListModel::data(const QModelIndex& index, int role) const
{
    const qint64 string = index.column() == 0 ? stringOfRow(index.row()) : -1;
    if (string < 0)
        return QVariant();
    const size_t i = size_t(string);
    switch (role) {
    case Qt::ToolTipRole: {
        const uint64_t address = all->address(i);
        return address ? QStringLiteral("Address 0x%1, %2 characters").arg(address, 0, 16).arg(all->at(i).length)
                       : QStringLiteral("Not loaded, %1 characters").arg(all->at(i).length);
    }
    case OffsetRole:
        return QStringLiteral("0x%1").arg(all->at(i).offset, 0, 16);
    case SectionRole:
        return QString::fromUtf8(all->sectionName(i));
    case TextRole:
        return QString::fromUtf8(escapedString(all->text(i), shownTextLength));
    case Qt::DisplayRole:
        // In columns of a fixed font: offsets of up to 8 digits, most sections' names.
        return data(index, OffsetRole).toString().leftJustified(10) + QLatin1String("  ")
               + data(index, SectionRole).toString().leftJustified(18) + QLatin1String("  ")
               + data(index, TextRole).toString();
    default:
        return QVariant();
    }
}
