/*
 * Maps tree items to records in two separate hashes, one per record kind, comparing item pointers
 * without dereferencing them.
 */
#include "modelwidgetelf.h"

ModelWidgetELF::ModelWidgetELF() = default;

ModelWidgetELF::~ModelWidgetELF() = default;

void ModelWidgetELF::addWidgetItem(QTreeWidgetItem* item, elfProgram* record)
{
    // An item inserted again loses its earlier record.
    hashProgram.insert(item, record);
}

void ModelWidgetELF::addWidgetItem(QTreeWidgetItem* item, elfSection* record)
{
    hashSection.insert(item, record);
}

elfProgram* ModelWidgetELF::findWidgetItemProgram(QTreeWidgetItem* item)
{
    return hashProgram.value(item, nullptr);
}

elfSection* ModelWidgetELF::findWidgetItemSection(QTreeWidgetItem* item)
{
    return hashSection.value(item, nullptr);
}
