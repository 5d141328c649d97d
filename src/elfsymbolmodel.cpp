#include "elfsymbolmodel.h"

#include "elfdata.h"
#include "functions.h"

#include <algorithm>

ElfSymbolModel::ElfSymbolModel() = default;

ElfSymbolModel::~ElfSymbolModel()
{
    for (auto it = symbols.cbegin(); it != symbols.cend(); ++it) {
        delete it.value();
        delete it.key();
    }
}

SymbolCode* ElfSymbolModel::_codeOf(elfSymbol* symbol, uint64_t address)
{
    // A new key gets a null slot, which marks a symbol not yet stored. Its first address orders
    // it; an address given on a later call is ignored.
    SymbolCode*& code = symbols[symbol];
    if (!code) {
        code = new SymbolCode;
        insertionOrder.emplace_back(address, symbol);
    }
    return code;
}

void ElfSymbolModel::_holdBlock(const std::shared_ptr<const CodeBlock>& block)
{
    // Only the last block is compared, enough to hold a block once when its slices arrive in
    // succession.
    if (blocks.empty() || blocks.back() != block)
        blocks.push_back(block);
}

// Records given one by one come from callers outside the reader, with no decoded
// value beside them: the symbol's own value bytes place it.
void ElfSymbolModel::setSymbol(elfSymbol* symbol, elfObjectDisas* record)
{
    const std::unique_ptr<elfObjectDisas> owned(record);
    if (!ownBlock) {
        ownBlock = std::make_shared<CodeBlock>();
        blocks.push_back(ownBlock);
    }
    ownBlock->appendRecord(*record);
    // A single record never splits, so the last part is exactly the one just added.
    const uint32_t part = uint32_t(ownBlock->partCount() - 1);
    _codeOf(symbol, valueOfBytes(symbol->st_value))->_append(ownBlock.get(), part, ownBlock->part(part).firstRecord, 1);
}

void ElfSymbolModel::setSymbolCode(elfSymbol* symbol, uint64_t address, const disas_entry* entries, int count)
{
    if (count <= 0)
        return;
    if (!ownBlock) {
        ownBlock = std::make_shared<CodeBlock>();
        blocks.push_back(ownBlock);
    }
    SymbolCode* code = _codeOf(symbol, address);
    const size_t firstPart = ownBlock->partCount();
    ownBlock->reserveFor(entries, count, true);
    ownBlock->appendPart(entries, count, nullptr, entries[0].address);
    // One run may have been split into several parts, and each becomes a piece of its own, in
    // order.
    for (size_t part = firstPart; part < ownBlock->partCount(); ++part)
        code->_append(ownBlock.get(), uint32_t(part), ownBlock->part(part).firstRecord, ownBlock->part(part).count);
}

void ElfSymbolModel::setSymbolCode(elfSymbol* symbol, uint64_t address, const CodeSlice& slice)
{
    if (slice.count == 0 || !slice.block)
        return;
    // The block is held before a piece stores its plain pointer.
    _holdBlock(slice.block);
    _codeOf(symbol, address)->_append(slice.block.get(), slice.part, slice.first, slice.count);
}

QList<elfSymbol*> ElfSymbolModel::getKeys() const
{
    return symbols.keys();
}

// The key is only compared, never written through.
const SymbolCode* ElfSymbolModel::getASMCode(const elfSymbol* symbol) const
{
    return symbols.value(const_cast<elfSymbol*>(symbol), nullptr);
}

QList<elfSymbol*> ElfSymbolModel::getKeysByAddress() const
{
    std::vector<std::pair<uint64_t, elfSymbol*>> keyed = insertionOrder;
    std::stable_sort(keyed.begin(), keyed.end(),
                     [](const auto& a, const auto& b) { return a.first < b.first; });
    QList<elfSymbol*> ordered;
    ordered.reserve(qsizetype(keyed.size()));
    for (const auto& entry : keyed)
        ordered.append(entry.second);
    return ordered;
}

