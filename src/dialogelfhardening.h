#ifndef DIALOGELFHARDENING_H
#define DIALOGELFHARDENING_H

#include <QDialog>

class ElfData;
class QTreeWidget;
class QTreeWidgetItem;

// The hardening summary of the file, one row per item with its value and its
// evidence; filled once, at construction. A double-click on a row whose
// evidence is a record asks for that record's dialog (recordActivated, with the
// item's elfHardeningItem::Record and index).
class DialogElfHardening : public QDialog
{
    Q_OBJECT
public:
    explicit DialogElfHardening(ElfData* model);

    QTreeWidget* getItemList() const { return itemList; }

signals:
    void recordActivated(int record, int index);

private slots:
    void _itemDoubleClicked(QTreeWidgetItem* item, int column);

private:
    void _fillItems(ElfData* model);

    QTreeWidget* itemList;
};

#endif // DIALOGELFHARDENING_H
