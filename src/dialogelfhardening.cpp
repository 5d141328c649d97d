#include "dialogelfhardening.h"

#include "elfdata.h"

#include <QHBoxLayout>
#include <QHeaderView>
#include <QPushButton>
#include <QTreeWidget>
#include <QVBoxLayout>

namespace {

// Where a row keeps its item's record and index.
const int recordRole = Qt::UserRole;
const int indexRole = Qt::UserRole + 1;

} // namespace

DialogElfHardening::DialogElfHardening(ElfData* model)
{
    setWindowTitle(QStringLiteral("ELF Hardening"));
    resize(760, 420);

    itemList = new QTreeWidget;
    itemList->setColumnCount(3);
    itemList->setHeaderLabels({QStringLiteral("Item"), QStringLiteral("Value"), QStringLiteral("Evidence")});
    itemList->setRootIsDecorated(false);
    itemList->header()->setSectionResizeMode(QHeaderView::ResizeToContents);
    _fillItems(model);
    connect(itemList, SIGNAL(itemDoubleClicked(QTreeWidgetItem*, int)), this,
            SLOT(_itemDoubleClicked(QTreeWidgetItem*, int)));

    auto* buttonRow = new QHBoxLayout;
    buttonRow->setAlignment(Qt::AlignRight);
    auto* close = new QPushButton(QStringLiteral("Close"));
    connect(close, SIGNAL(clicked()), this, SLOT(close()));
    buttonRow->addWidget(close);

    auto* outer = new QVBoxLayout;
    outer->addWidget(itemList);
    outer->addLayout(buttonRow);
    setLayout(outer);
}

void DialogElfHardening::_fillItems(ElfData* model)
{
    for (const elfHardeningItem& item : model->getHardening()) {
        auto* row = new QTreeWidgetItem(
            {QString::fromUtf8(item.name), QString::fromUtf8(item.value), item.evidence});
        row->setData(0, recordRole, int(item.record));
        row->setData(0, indexRole, item.index);
        if (item.record != elfHardeningItem::NoRecord)
            row->setToolTip(2, QStringLiteral("Double-click to open this record"));
        itemList->addTopLevelItem(row);
    }
}

// The clicked column is ignored. A row marked NoRecord has no dialog to open, so its double-click
// does nothing.
void DialogElfHardening::_itemDoubleClicked(QTreeWidgetItem* item, int)
{
    if (!item)
        return;
    const int record = item->data(0, recordRole).toInt();
    if (record != elfHardeningItem::NoRecord)
        emit recordActivated(record, item->data(0, indexRole).toInt());
}
