#include "elfsymbolmodel.h"

#include "disasasm.h"
#include "elfdata.h"
#include "functions.h"

#include <algorithm>
#include <cstring>

namespace {

// A block holds the records of up to a few thousand instructions, a byte block
// their texts and bytes: one allocation each instead of three per instruction.
// Blocks double from a small first one, so a small file wastes little.
const size_t firstRecordBlock = 64;
const size_t largestRecordBlock = 4096;
const size_t firstByteBlock = 4 * 1024;
const size_t largestByteBlock = 256 * 1024;

size_t blockSize(size_t first, size_t largest, size_t blocksSoFar)
{
    return blocksSoFar >= 6 ? largest : std::min(largest, first << blocksSoFar);
}

} // namespace

ElfSymbolModel::ElfSymbolModel() = default;

ElfSymbolModel::~ElfSymbolModel()
{
    for (auto it = symbols.cbegin(); it != symbols.cend(); ++it) {
        delete it.value();
        delete it.key();
    }
}

QList<elfObjectDisas*>* ElfSymbolModel::_listOf(elfSymbol* symbol, uint64_t address)
{
    QList<elfObjectDisas*>*& instructions = symbols[symbol];
    if (!instructions) {
        instructions = new QList<elfObjectDisas*>;
        insertionOrder.emplace_back(address, symbol);
    }
    return instructions;
}

// Records given one by one come from callers outside the reader, with no decoded
// value beside them: the symbol's own value bytes place it.
void ElfSymbolModel::setSymbol(elfSymbol* symbol, elfObjectDisas* record)
{
    singleRecords.emplace_back(record);
    _fillRecord(record, record->code.data(), size_t(record->code.size()), record->opcodes.data(),
                size_t(record->opcodes.size()));
    _listOf(symbol, valueOfBytes(symbol->st_value))->append(record);
}

elfObjectDisas* ElfSymbolModel::_newBlockRecord()
{
    if (recordsLeft == 0) {
        recordBlockSize = blockSize(firstRecordBlock, largestRecordBlock, recordBlocks.size());
        recordBlocks.emplace_back(new elfObjectDisas[recordBlockSize]);
        recordsLeft = recordBlockSize;
    }
    return &recordBlocks.back()[recordBlockSize - recordsLeft--];
}

char* ElfSymbolModel::_newBlockBytes(size_t size)
{
    if (size > bytesLeft) {
        byteBlockSize = std::max(size, blockSize(firstByteBlock, largestByteBlock, byteBlocks.size()));
        byteBlocks.emplace_back(new char[byteBlockSize]);
        bytesLeft = byteBlockSize;
    }
    char* bytes = &byteBlocks.back()[byteBlockSize - bytesLeft];
    bytesLeft -= size;
    return bytes;
}

// The text keeps a NUL after it in the block, so its data is terminated like a
// QByteArray's; the bytes follow it.
void ElfSymbolModel::_fillRecord(elfObjectDisas* record, const char* text, size_t textLength, const void* bytes,
                                 size_t byteCount)
{
    char* copy = _newBlockBytes(textLength + 1 + byteCount);
    if (textLength)
        std::memcpy(copy, text, textLength);
    copy[textLength] = '\0';
    if (byteCount)
        std::memcpy(copy + textLength + 1, bytes, byteCount);
    record->code = QByteArrayView(copy, qsizetype(textLength));
    record->opcodes = QByteArrayView(copy + textLength + 1, qsizetype(byteCount));
}

void ElfSymbolModel::setSymbolCode(elfSymbol* symbol, uint64_t address, const disas_entry* entries, int count)
{
    if (count <= 0)
        return;
    QList<elfObjectDisas*>* instructions = _listOf(symbol, address);
    for (int i = 0; i < count; ++i) {
        const disas_entry& entry = entries[i];
        elfObjectDisas* record = _newBlockRecord();
        _fillRecord(record, entry.code, strnlen(entry.code, sizeof entry.code - 1), entry.opcodes,
                    size_t(std::clamp<int64_t>(entry.size, 0, sizeof entry.opcodes)));
        record->size = entry.size;
        record->address = entry.address;
        instructions->append(record);
    }
}

QList<elfSymbol*> ElfSymbolModel::getKeys()
{
    return symbols.keys();
}

QList<elfObjectDisas*>* ElfSymbolModel::getASMCode(elfSymbol* symbol)
{
    return symbols.value(symbol, nullptr);
}

QList<elfSymbol*> ElfSymbolModel::getKeysByAddress()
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
