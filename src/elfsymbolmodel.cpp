#include "elfsymbolmodel.h"

#include "disasasm.h"
#include "elfdata.h"
#include "functions.h"

#include <algorithm>
#include <cstring>
#include <utility>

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
    qDeleteAll(singleRecords);
}

QList<elfObjectDisas*>* ElfSymbolModel::_listOf(elfSymbol* symbol)
{
    QList<elfObjectDisas*>*& instructions = symbols[symbol];
    if (!instructions) {
        instructions = new QList<elfObjectDisas*>;
        insertionOrder.append(symbol);
    }
    return instructions;
}

void ElfSymbolModel::setSymbol(elfSymbol* symbol, elfObjectDisas* record)
{
    _listOf(symbol)->append(record);
    singleRecords.append(record);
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
        byteBlockSize = blockSize(firstByteBlock, largestByteBlock, byteBlocks.size());
        byteBlocks.emplace_back(new char[byteBlockSize]);
        bytesLeft = byteBlockSize;
    }
    char* bytes = &byteBlocks.back()[byteBlockSize - bytesLeft];
    bytesLeft -= size;
    return bytes;
}

// The text keeps its NUL after it in the block, so its data is terminated like
// any other QByteArray's; the bytes follow it.
void ElfSymbolModel::setSymbolCode(elfSymbol* symbol, const disas_entry* entries, int count)
{
    if (count <= 0)
        return;
    QList<elfObjectDisas*>* instructions = _listOf(symbol);
    instructions->reserve(instructions->size() + count);
    for (int i = 0; i < count; ++i) {
        const disas_entry& entry = entries[i];
        const size_t codeLength = strnlen(entry.code, sizeof entry.code - 1);
        const size_t byteCount = size_t(std::clamp<int64_t>(entry.size, 0, sizeof entry.opcodes));
        char* text = _newBlockBytes(codeLength + 1 + byteCount);
        std::memcpy(text, entry.code, codeLength);
        text[codeLength] = '\0';
        std::memcpy(text + codeLength + 1, entry.opcodes, byteCount);

        elfObjectDisas* record = _newBlockRecord();
        record->code = QByteArray::fromRawData(text, qsizetype(codeLength));
        record->opcodes = QByteArray::fromRawData(text + codeLength + 1, qsizetype(byteCount));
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

// Each address is worked out once, not at every comparison.
QList<elfSymbol*> ElfSymbolModel::getKeysByAddress()
{
    std::vector<std::pair<uint64_t, elfSymbol*>> keyed;
    keyed.reserve(size_t(insertionOrder.size()));
    for (elfSymbol* symbol : insertionOrder)
        keyed.emplace_back(valueOfBytes(symbol->st_value), symbol);
    std::stable_sort(keyed.begin(), keyed.end(),
                     [](const auto& a, const auto& b) { return a.first < b.first; });
    QList<elfSymbol*> ordered;
    ordered.reserve(qsizetype(keyed.size()));
    for (const auto& entry : keyed)
        ordered.append(entry.second);
    return ordered;
}
