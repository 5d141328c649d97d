#ifndef ELFSYMBOLMODEL_H
#define ELFSYMBOLMODEL_H

#include <QByteArray>
#include <QByteArrayView>
#include <QHash>
#include <QList>

#include <cstdint>
#include <memory>
#include <utility>
#include <vector>

class elfSymbol;
struct disas_entry;

// One decoded instruction. Once filed in a store, code and opcodes view bytes that
// the store owns: they stay valid while the store lives, so whatever must outlive
// it copies them (toByteArray()). The text is followed by a NUL in the store.
class elfObjectDisas
{
public:
    QByteArrayView code;
    QByteArrayView opcodes;
    long long size = 0;
    unsigned long long address = 0;
};

// The disassembled code of one section: each symbol with its instructions in
// address order. Owns the symbol records it keys on, every instruction record and
// the bytes their views point into.
class ElfSymbolModel
{
public:
    ElfSymbolModel();
    ~ElfSymbolModel();
    ElfSymbolModel(const ElfSymbolModel&) = delete;
    ElfSymbolModel& operator=(const ElfSymbolModel&) = delete;

    // Takes ownership of both. The record's text and bytes are copied into the
    // store, so the caller's need not outlive the call. The symbol's place in
    // getKeysByAddress() is its st_value.
    void setSymbol(elfSymbol* symbol, elfObjectDisas* record);
    QList<elfSymbol*> getKeys();
    QList<elfObjectDisas*>* getASMCode(elfSymbol* symbol);

    // Appends a whole run of decoded instructions to the symbol's list, as
    // setSymbol would one by one, with records and bytes in blocks of the store's
    // own. address (the symbol's value as the reader decoded it) places the symbol
    // in getKeysByAddress(). Takes ownership of the symbol when count is above 0.
    void setSymbolCode(elfSymbol* symbol, uint64_t address, const disas_entry* entries, int count);

    // The symbols by ascending address; symbols at the same address keep the
    // order in which they were first stored (symbol-table order).
    QList<elfSymbol*> getKeysByAddress();

private:
    QList<elfObjectDisas*>* _listOf(elfSymbol* symbol, uint64_t address);
    elfObjectDisas* _newBlockRecord();
    char* _newBlockBytes(size_t size);
    void _fillRecord(elfObjectDisas* record, const char* text, size_t textLength, const void* bytes,
                     size_t byteCount);

    // Declared first, so destroyed last: every record's views point into these.
    std::vector<std::unique_ptr<char[]>> byteBlocks;
    size_t byteBlockSize = 0;
    size_t bytesLeft = 0;
    std::vector<std::unique_ptr<elfObjectDisas[]>> recordBlocks;
    size_t recordBlockSize = 0; // of the last block
    size_t recordsLeft = 0;
    // Records given one by one through setSymbol; those filed by setSymbolCode
    // belong to the record blocks instead.
    std::vector<std::unique_ptr<elfObjectDisas>> singleRecords;

    QHash<elfSymbol*, QList<elfObjectDisas*>*> symbols;
    // Each symbol with the address that orders it, in the order first stored.
    std::vector<std::pair<uint64_t, elfSymbol*>> insertionOrder;
};

#endif // ELFSYMBOLMODEL_H
