#ifndef MODELWIDGETELF_H
#define MODELWIDGETELF_H

#include <QHash>

class QTreeWidgetItem;
class elfProgram;
class elfSection;

// Ties the explorer's program and section entries to the records they show,
// so that a double-clicked entry leads back to its record (a symbol list's
// entries carry their symbol themselves). Owns neither side.
class ModelWidgetELF
{
public:
    ModelWidgetELF();
    ~ModelWidgetELF();

    void addWidgetItem(QTreeWidgetItem* item, elfProgram* record);
    void addWidgetItem(QTreeWidgetItem* item, elfSection* record);

    // Null when the item was never registered as that kind of record.
    elfProgram* findWidgetItemProgram(QTreeWidgetItem* item);
    elfSection* findWidgetItemSection(QTreeWidgetItem* item);

private:
    QHash<QTreeWidgetItem*, elfProgram*> hashProgram;
    QHash<QTreeWidgetItem*, elfSection*> hashSection;
};

#endif // MODELWIDGETELF_H
