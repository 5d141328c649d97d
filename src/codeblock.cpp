#include "codeblock.h"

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
