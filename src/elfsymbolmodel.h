#ifndef ELFSYMBOLMODEL_H
#define ELFSYMBOLMODEL_H

#include <QByteArray>
#include <QHash>
#include <QList>

class elfSymbol;

// One decoded instruction.
class elfObjectDisas
{
public:
    QByteArray code;
    QByteArray opcodes;
    long long size = 0;
    unsigned long long address = 0;
};

// The disassembled code of one section: each symbol with its instructions in
// address order. Owns the symbol records it keys on and every instruction.
class ElfSymbolModel
{
public:
    ElfSymbolModel();
    ~ElfSymbolModel();
    ElfSymbolModel(const ElfSymbolModel&) = delete;
    ElfSymbolModel& operator=(const ElfSymbolModel&) = delete;

    void setSymbol(elfSymbol* symbol, elfObjectDisas* record);
    QList<elfSymbol*> getKeys();
    QList<elfObjectDisas*>* getASMCode(elfSymbol* symbol);

    // The symbols by ascending address; symbols at the same address keep the
    // order in which they were first stored (symbol-table order).
    QList<elfSymbol*> getKeysByAddress();

private:
    QHash<elfSymbol*, QList<elfObjectDisas*>*> symbols;
    QList<elfSymbol*> insertionOrder;
};

#endif // ELFSYMBOLMODEL_H
