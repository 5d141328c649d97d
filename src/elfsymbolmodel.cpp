#include "elfsymbolmodel.h"

#include "elfdata.h"
#include "functions.h"

#include <algorithm>
#include <cstring>

namespace {

// A record's offset from its part's address must fit its field; the decode pool
// keeps its chunks below this, so only runs handed in as entries may cross it.
const uint64_t largestOffset = UINT16_MAX;

size_t textLengthOf(const disas_entry& entry)
{
    return strnlen(entry.code, sizeof entry.code - 1);
}

// An instruction's bytes are at most the entry's field; a size outside it
// keeps what the field holds.
uint8_t byteCountOf(const disas_entry& entry)
{
    return uint8_t(std::clamp<int64_t>(entry.size, 0, sizeof entry.opcodes));
}

uint8_t factsOf(InstructionKind kind, TargetUse use)
{
    return uint8_t((uint8_t(kind) & 0x0f) | (uint8_t(use) << 4));
}

} // namespace

CodeBlock::CodeBlock(const CodeBlock& built, BlockMemory* memory, BlockMemory::Cursor* cursor)
    : parts(built.parts, memory, cursor), records(built.records, memory, cursor), texts(built.texts, memory, cursor),
      targetRecords(built.targetRecords, memory, cursor), targets(built.targets, memory, cursor)
{
}

void CodeBlock::reserveFor(const disas_entry* entries, int32_t count, bool copiedBytes)
{
    size_t textBytes = 0;
    size_t withTarget = 0;
    for (int32_t i = 0; i < count; ++i) {
        textBytes += textLengthOf(entries[i]) + 1 + (copiedBytes ? byteCountOf(entries[i]) : 0);
        withTarget += entries[i].targetUse != TargetUse::None;
    }
    records.reserve(records.size() + size_t(count));
    texts.reserve(texts.size() + textBytes);
    targetRecords.reserve(targetRecords.size() + withTarget);
    targets.reserve(targets.size() + withTarget);
}

// A new part begins where an offset would not fit, or where an address goes
// below the part's start; both only in entries given by hand.
void CodeBlock::appendPart(const disas_entry* entries, int32_t count, const unsigned char* runBytes,
                           uint64_t runAddress)
{
    const uint64_t first = count > 0 ? entries[0].address : runAddress;
    startPart(first, runBytes ? runBytes + (first - runAddress) : nullptr);
    for (int32_t i = 0; i < count; ++i) {
        const disas_entry& entry = entries[i];
        const uint32_t size = byteCountOf(entry);
        append(DecodedInstruction{entry.code, uint32_t(textLengthOf(entry)), size, entry.opcodes, entry.address,
                                  entry.target, entry.kind, entry.targetUse});
    }
}

void CodeBlock::startPart(uint64_t address, const unsigned char* bytes)
{
    parts.push_back({address, bytes, uint32_t(records.size()), 0});
}

void CodeBlock::append(const DecodedInstruction& instruction)
{
    const Part& last = parts.back();
    const uint64_t offset = instruction.address - last.address;
    if (offset > largestOffset) {
        const bool above = instruction.address >= last.address;
        startPart(instruction.address, last.bytes && above ? last.bytes + offset : nullptr);
    }
    _append(instruction, parts.back());
    ++parts.back().count;
}

void CodeBlock::_append(const DecodedInstruction& instruction, const Part& part)
{
    const uint8_t size = uint8_t(std::min<uint32_t>(instruction.size, UINT8_MAX));
    const uint32_t index = uint32_t(records.size());
    records.push_back({uint32_t(texts.size()), uint16_t(instruction.address - part.address), size,
                       factsOf(instruction.kind, instruction.targetUse)});
    texts.append(instruction.text, instruction.textLength);
    texts.push_back('\0');
    if (!part.bytes)
        texts.append(reinterpret_cast<const char*>(instruction.bytes), size);
    if (instruction.targetUse != TargetUse::None) {
        targetRecords.push_back(index);
        targets.push_back(instruction.target);
    }
}

void CodeBlock::clear()
{
    parts.clear();
    records.clear();
    texts.clear();
    targetRecords.clear();
    targets.clear();
}

// The store keeps one size per instruction: the bytes the record gives.
void CodeBlock::appendRecord(const elfObjectDisas& record)
{
    disas_entry entry;
    std::memset(&entry, 0, sizeof entry);
    const qsizetype textLength = std::min<qsizetype>(record.code.size(), sizeof entry.code - 1);
    if (textLength > 0)
        std::memcpy(entry.code, record.code.data(), size_t(textLength));
    const qsizetype byteCount = std::min<qsizetype>(record.opcodes.size(), sizeof entry.opcodes);
    if (byteCount > 0)
        std::memcpy(entry.opcodes, record.opcodes.data(), size_t(byteCount));
    entry.size = std::max<qsizetype>(byteCount, 0);
    entry.address = record.address;
    entry.target = record.target;
    entry.kind = record.kind;
    entry.targetUse = record.targetUse;
    appendPart(&entry, 1, nullptr, entry.address);
}

uint64_t CodeBlock::_targetOf(uint32_t record) const
{
    const auto at = std::lower_bound(targetRecords.begin(), targetRecords.end(), record);
    return at != targetRecords.end() && *at == record ? targets[size_t(at - targetRecords.begin())] : 0;
}

elfObjectDisas CodeBlock::instruction(const Part& part, uint32_t index) const
{
    const Record& record = records[index];
    const char* text = texts.data() + record.text;
    const size_t textLength = _textEnd(index) - record.text - 1 - (part.bytes ? 0 : record.size);
    const char* bytes = part.bytes ? reinterpret_cast<const char*>(part.bytes) + record.offset : text + textLength + 1;
    elfObjectDisas made;
    made.code = QByteArrayView(text, qsizetype(textLength));
    made.opcodes = QByteArrayView(bytes, record.size);
    made.size = record.size;
    made.address = part.address + record.offset;
    made.kind = InstructionKind(record.facts & 0x0f);
    made.targetUse = TargetUse(record.facts >> 4);
    made.target = made.targetUse != TargetUse::None ? _targetOf(index) : 0;
    return made;
}

const SymbolCode::Piece& SymbolCode::_pieceOf(qsizetype index) const
{
    if (pieces.size() == 1)
        return pieces.front();
    const auto after = std::upper_bound(pieces.begin(), pieces.end(), index,
                                        [](qsizetype at, const Piece& piece) { return at < piece.begin; });
    return *(after - 1);
}

elfObjectDisas SymbolCode::at(qsizetype index) const
{
    const Piece& piece = _pieceOf(index);
    return piece.block->instruction(piece.block->part(piece.part), piece.first + uint32_t(index - piece.begin));
}

uint64_t SymbolCode::addressAt(qsizetype index) const
{
    const Piece& piece = _pieceOf(index);
    return piece.block->addressOf(piece.block->part(piece.part), piece.first + uint32_t(index - piece.begin));
}

// Slices that continue the last piece in the same part extend it, so a long
// run decoded in chunks is one piece per chunk at most.
void SymbolCode::_append(const CodeBlock* block, uint32_t part, uint32_t first, uint32_t records)
{
    if (records == 0)
        return;
    const CodeBlock::Part& placed = block->part(part);
    if (count == 0)
        firstStart = block->addressOf(placed, first);
    lastStart = block->addressOf(placed, first + records - 1);
    lastLength = block->sizeOf(first + records - 1);
    if (!pieces.empty()) {
        const Piece& last = pieces.back();
        if (last.block == block && last.part == part && last.first + uint32_t(count - last.begin) == first) {
            count += records;
            return;
        }
    }
    pieces.push_back({block, part, first, count});
    count += records;
}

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
    SymbolCode*& code = symbols[symbol];
    if (!code) {
        code = new SymbolCode;
        insertionOrder.emplace_back(address, symbol);
    }
    return code;
}

void ElfSymbolModel::_holdBlock(const std::shared_ptr<const CodeBlock>& block)
{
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
    for (size_t part = firstPart; part < ownBlock->partCount(); ++part)
        code->_append(ownBlock.get(), uint32_t(part), ownBlock->part(part).firstRecord, ownBlock->part(part).count);
}

void ElfSymbolModel::setSymbolCode(elfSymbol* symbol, uint64_t address, const CodeSlice& slice)
{
    if (slice.count == 0 || !slice.block)
        return;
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

