#ifndef ELFSYMBOLMODEL_H
#define ELFSYMBOLMODEL_H

#include "symbolcode.h"

#include <QHash>
#include <QList>

#include <cstdint>
#include <memory>
#include <utility>
#include <vector>

class elfSymbol;

// The disassembled code of one section: each symbol with its instructions in
// address order. Owns the symbol records it keys on and shares the blocks their
// instructions lie in; the bytes of instructions filed from a file's buffer
// are that buffer's, which must outlive the store.
class ElfSymbolModel
{
public:
    ElfSymbolModel();
    ~ElfSymbolModel();
    ElfSymbolModel(const ElfSymbolModel&) = delete;
    ElfSymbolModel& operator=(const ElfSymbolModel&) = delete;

    // Takes ownership of both. The record's text and bytes are copied into the
    // store, and the record itself released. The symbol's place in
    // getKeysByAddress() is its st_value.
    void setSymbol(elfSymbol* symbol, elfObjectDisas* record);
    QList<elfSymbol*> getKeys() const;
    // The symbol's instructions, or null when it has none; the store keeps them.
    const SymbolCode* getASMCode(const elfSymbol* symbol) const;

    // Appends a whole run of decoded instructions to the symbol's list, as
    // setSymbol would one by one, bytes copied. address (the symbol's value as
    // the reader decoded it) places the symbol in getKeysByAddress(). Takes
    // ownership of the symbol when count is above 0.
    void setSymbolCode(elfSymbol* symbol, uint64_t address, const disas_entry* entries, int count);
    // The same for a slice of a block built by a decode worker: a cost per
    // slice, not per instruction.
    void setSymbolCode(elfSymbol* symbol, uint64_t address, const CodeSlice& slice);

    // The symbols by ascending address; symbols at the same address keep the
    // order in which they were first stored (symbol-table order).
    QList<elfSymbol*> getKeysByAddress() const;

private:
    SymbolCode* _codeOf(elfSymbol* symbol, uint64_t address);
    void _holdBlock(const std::shared_ptr<const CodeBlock>& block);

    // Declared first, so released last: the symbols' pieces point into them.
    std::vector<std::shared_ptr<const CodeBlock>> blocks;
    // The records given one by one, and the runs given as entries.
    std::shared_ptr<CodeBlock> ownBlock;

    QHash<elfSymbol*, SymbolCode*> symbols;
    // Each symbol with the address that orders it, in the order first stored.
    std::vector<std::pair<uint64_t, elfSymbol*>> insertionOrder;
};

#endif // ELFSYMBOLMODEL_H
