#include "modelwidgetelf.h"

ModelWidgetELF::ModelWidgetELF() = default;

ModelWidgetELF::~ModelWidgetELF() = default;

void ModelWidgetELF::addWidgetItem(QTreeWidgetItem* item, elfProgram* record)
{
    hashProgram.insert(item, record);
}

void ModelWidgetELF::addWidgetItem(QTreeWidgetItem* item, elfSection* record)
{
    hashSection.insert(item, record);
}

void ModelWidgetELF::addWidgetItem(QTreeWidgetItem* item, elfSymbol* record)
{
    hashSymbol.insert(item, record);
}

void ModelWidgetELF::reserveSymbols(qsizetype count)
{
    hashSymbol.reserve(hashSymbol.size() + count);
}

elfProgram* ModelWidgetELF::findWidgetItemProgram(QTreeWidgetItem* item)
{
    return hashProgram.value(item, nullptr);
}

elfSection* ModelWidgetELF::findWidgetItemSection(QTreeWidgetItem* item)
{
    return hashSection.value(item, nullptr);
}

elfSymbol* ModelWidgetELF::findWidgetItemSymbol(QTreeWidgetItem* item)
{
    return hashSymbol.value(item, nullptr);
}
