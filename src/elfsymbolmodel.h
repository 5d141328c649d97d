#ifndef ELFSYMBOLMODEL_H
#define ELFSYMBOLMODEL_H

#include <QByteArray>
#include <QHash>
#include <QList>

#include <memory>
#include <vector>

class elfSymbol;
struct disas_entry;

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

    // Appends a whole run of decoded instructions to the symbol's list, as
    // setSymbol would one by one. Their records, texts and bytes live in blocks
    // of the store's own, which outlive every record in them. Takes ownership of
    // the symbol when count is above 0.
    void setSymbolCode(elfSymbol* symbol, const disas_entry* entries, int count);

    // The symbols by ascending address; symbols at the same address keep the
    // order in which they were first stored (symbol-table order).
    QList<elfSymbol*> getKeysByAddress();

private:
    QList<elfObjectDisas*>* _listOf(elfSymbol* symbol);
    elfObjectDisas* _newBlockRecord();
    char* _newBlockBytes(size_t size);

    QHash<elfSymbol*, QList<elfObjectDisas*>*> symbols;
    QList<elfSymbol*> insertionOrder;
    // Records given one by one through setSymbol; those filed by setSymbolCode
    // belong to the blocks below instead.
    QList<elfObjectDisas*> singleRecords;
    std::vector<std::unique_ptr<elfObjectDisas[]>> recordBlocks;
    size_t recordBlockSize = 0; // of the last block
    size_t recordsLeft = 0;
    std::vector<std::unique_ptr<char[]>> byteBlocks;
    size_t byteBlockSize = 0;
    size_t bytesLeft = 0;
};

#endif // ELFSYMBOLMODEL_H
