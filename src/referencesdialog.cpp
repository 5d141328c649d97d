#include "referencesdialog.h"

#include "hexnumber.h"

#include <QHeaderView>
#include <QLabel>
#include <QTreeWidget>
#include <QVBoxLayout>

#include <algorithm>
#include <utility>

namespace {

// The order must match the header labels and the strings given to each item.
enum Column { AddressColumn, EntryColumn, TextColumn, KindColumn };

// Each item keeps the index of its reference, so that a sorted list still
// follows the right one.
const int referenceRole = Qt::UserRole + 1;

QString hexAddress(quint64 address)
{
    return HexNumber::format(address);
}

} // namespace

QString annotatedPlace(const QString& annotation)
{
    const qsizetype close = annotation.indexOf(QLatin1Char('>'));
    if (!annotation.startsWith(QLatin1Char('<')) || close < 2)
        return QString();
    return annotation.mid(1, close - 1);
}

namespace {

QString countOf(size_t count, const QString& one, const QString& many)
{
    return QStringLiteral("%1 %2").arg(count).arg(count == 1 ? one : many);
}

// "3 references to printf@plt (0x1030)", and how many of them come from the
// target's own code when some do.
QString summaryOf(const ReferenceTarget& target, size_t all, size_t inside)
{
    QString place = target.name;
    const QString address = hexAddress(target.address);
    if (place != address)
        place += QStringLiteral(" (%1)").arg(address);
    if (all == 0)
        return QStringLiteral("No references to %1").arg(place);
    QString text = countOf(all, QStringLiteral("reference"), QStringLiteral("references")) +
                   QStringLiteral(" to ") + place;
    if (inside > 0)
        text += QStringLiteral(": %1 from elsewhere, %2 inside").arg(all - inside).arg(inside);
    return text;
}

} // namespace

ReferencesDialog::ReferencesDialog(QWidget* parent) : QDialog(parent)
{
    // Non-modal, so the other windows stay usable while the list is open.
    setModal(false);
    summary = new QLabel;
    list = new QTreeWidget;
    list->setRootIsDecorated(false);
    list->setUniformRowHeights(true);
    list->setHeaderLabels({QStringLiteral("Address"), QStringLiteral("Entry"), QStringLiteral("Instruction"),
                           QStringLiteral("Kind")});
    list->setAccessibleName(QStringLiteral("References"));
    auto* layout = new QVBoxLayout;
    layout->addWidget(summary);
    layout->addWidget(list);
    setLayout(layout);
    resize(720, 360);
    connect(list, SIGNAL(itemActivated(QTreeWidgetItem*, int)), this, SLOT(_itemActivated(QTreeWidgetItem*, int)));
}

void ReferencesDialog::setReferences(const ReferenceTarget& target, const std::vector<ReferenceRow>& rows,
                                     const std::function<bool(const ReferenceRow&)>& inside)
{
    shown = rows;
    std::stable_sort(shown.begin(), shown.end(), [](const ReferenceRow& a, const ReferenceRow& b) {
        return std::make_pair(a.reference.sourceSection, a.reference.source) <
               std::make_pair(b.reference.sourceSection, b.reference.source);
    });
    const size_t fromInside =
        inside ? size_t(std::count_if(shown.begin(), shown.end(), [&](const ReferenceRow& row) { return inside(row); }))
               : 0;
    setWindowTitle(QStringLiteral("References to %1").arg(target.name));
    summary->setText(summaryOf(target, shown.size(), fromInside));
    list->clear();
    QList<QTreeWidgetItem*> items;
    items.reserve(int(shown.size()));
    for (size_t i = 0; i < shown.size(); ++i) {
        const ReferenceRow& row = shown[i];
        auto* item = new QTreeWidgetItem(QStringList{hexAddress(row.reference.source), row.entry, row.text,
                                                     referenceKindName(row.reference.kind)});
        item->setData(AddressColumn, referenceRole, int(i));
        items.append(item);
    }
    list->addTopLevelItems(items);
    for (int column = AddressColumn; column <= KindColumn; ++column)
        list->resizeColumnToContents(column);
    if (!items.isEmpty())
        list->setCurrentItem(items.first());
}

int ReferencesDialog::referenceCount() const
{
    return int(shown.size());
}

void ReferencesDialog::followReference(int index)
{
    // An index outside the current rows is ignored and nothing is emitted.
    if (index < 0 || size_t(index) >= shown.size())
        return;
    const ReferenceRow& row = shown[size_t(index)];
    // The row may be -1, so the section and source address go along to identify the place without
    // it.
    emit followRequested(row.row, row.reference.sourceSection, row.reference.source);
}

void ReferencesDialog::_itemActivated(QTreeWidgetItem* item, int)
{
    if (item)
        followReference(item->data(AddressColumn, referenceRole).toInt());
}
