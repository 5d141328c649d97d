#ifndef MODELWIDGETELF_H
#define MODELWIDGETELF_H

#include <QHash>

class QTreeWidgetItem;
class elfProgram;
class elfSection;
class elfSymbol;

// Ties the entries of the inspection window's trees to the records they show,
// so that a double-clicked entry leads back to its record. Owns neither side.
class ModelWidgetELF
{
public:
    ModelWidgetELF();
    ~ModelWidgetELF();

    void addWidgetItem(QTreeWidgetItem* item, elfProgram* record);
    void addWidgetItem(QTreeWidgetItem* item, elfSection* record);
    void addWidgetItem(QTreeWidgetItem* item, elfSymbol* record);
    // Room for count symbol items, before a big list registers them.
    void reserveSymbols(qsizetype count);

    // Null when the item was never registered as that kind of record.
    elfProgram* findWidgetItemProgram(QTreeWidgetItem* item);
    elfSection* findWidgetItemSection(QTreeWidgetItem* item);
    elfSymbol* findWidgetItemSymbol(QTreeWidgetItem* item);

private:
    QHash<QTreeWidgetItem*, elfProgram*> hashProgram;
    QHash<QTreeWidgetItem*, elfSection*> hashSection;
    QHash<QTreeWidgetItem*, elfSymbol*> hashSymbol;
};

#endif // MODELWIDGETELF_H
