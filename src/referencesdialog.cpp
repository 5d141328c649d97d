#include "referencesdialog.h"

#include "hexnumber.h"

#include <QHeaderView>
#include <QLabel>
#include <QTreeWidget>
#include <QVBoxLayout>

namespace {

enum Column { AddressColumn, EntryColumn, TextColumn, KindColumn };

// Each item keeps the index of its reference, so that a sorted list still
// follows the right one.
const int referenceRole = Qt::UserRole + 1;

QString hexAddress(quint64 address)
{
    return HexNumber::format(address);
}

} // namespace

ReferencesDialog::ReferencesDialog(QWidget* parent) : QDialog(parent)
{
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

void ReferencesDialog::setReferences(const ReferenceTarget& target, const std::vector<ReferenceRow>& rows)
{
    shown = rows;
    setWindowTitle(QStringLiteral("References to %1").arg(target.name));
    summary->setText(rows.empty() ? QStringLiteral("No references to %1").arg(target.name)
                     : rows.size() == 1 ? QStringLiteral("1 reference to %1").arg(target.name)
                                        : QStringLiteral("%1 references to %2").arg(rows.size()).arg(target.name));
    list->clear();
    QList<QTreeWidgetItem*> items;
    items.reserve(int(rows.size()));
    for (size_t i = 0; i < rows.size(); ++i) {
        const ReferenceRow& row = rows[i];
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
    if (index < 0 || size_t(index) >= shown.size())
        return;
    const ReferenceRow& row = shown[size_t(index)];
    emit followRequested(row.row, row.reference.sourceSection, row.reference.source);
}

void ReferencesDialog::_itemActivated(QTreeWidgetItem* item, int)
{
    if (item)
        followReference(item->data(AddressColumn, referenceRole).toInt());
}
