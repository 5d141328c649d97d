#ifndef CODEBLOCK_H
#define CODEBLOCK_H

#include "blockmemory.h"
#include "disasasm.h"

#include <QByteArrayView>

#include <algorithm>
#include <cstdint>
#include <memory>

// One decoded instruction, made on access from a store's compact form. code
// views a text the store holds (followed by a NUL), opcodes the instruction's
// bytes in the file's buffer or in the store: both stay valid while the store
// and the file's bytes live, so whatever must outlive them copies them
// (toByteArray()). target is meaningful only when targetUse is not None.
class elfObjectDisas
{
public:
    QByteArrayView code;
    QByteArrayView opcodes;
    long long size = 0;
    unsigned long long address = 0;
    InstructionKind kind = InstructionKind::Other;
    TargetUse targetUse = TargetUse::None;
    uint64_t target = 0;
};

// Decoded instructions in the store's form: 8 bytes a record, the texts side
// by side, and a side table of targets for the instructions that have one.
// A decode worker builds one from a chunk, as the decoder hands it the
// instructions; the reading thread then hands out parts of it to the stores
// whole, never instruction by instruction. Nothing changes a block once
// built, except appendRecord on a store's own block of single records.
//
// The records are in parts, one per run of code: a record's address is its
// part's address plus its offset, and its bytes lie at the part's bytes plus
// that offset. A part without bytes (bytes null) keeps each record's bytes in
// the texts, right after the text's NUL: so are records given with bytes of
// their own, which no file's buffer holds. A record's text ends where the next
// record's begins. Offsets fit 16 bits: where they would not, a new part
// begins, which the decode pool's chunks never need.
class CodeBlock
{
public:
    struct Part
    {
        uint64_t address = 0;
        const unsigned char* bytes = nullptr; // the file's, valid while the file's bytes live
        uint32_t firstRecord = 0;
        uint32_t count = 0;
    };

    // Appends a part (or several, see above) with the count entries, which lie
    // in the file's buffer at runBytes, the bytes of a run of code starting at
    // runAddress (null: the entries' own bytes are copied). The entries are all
    // one run's, in address order, none of them beyond the run; an empty part
    // still counts.
    void appendPart(const disas_entry* entries, int32_t count, const unsigned char* runBytes, uint64_t runAddress);
    // Starts a part of code at address whose bytes lie at bytes in the file's
    // buffer (null: each record's bytes are copied); append() fills it.
    void startPart(uint64_t address, const unsigned char* bytes);
    // Appends an instruction to the last part: one of the part's code, at or
    // after the instructions before it (a new part begins where its offset
    // would not fit).
    void append(const DecodedInstruction& instruction);
    // Empties the block and keeps its room, so that the next block is built in
    // it without growing.
    void clear();
    // Reserves for the parts of count entries in all, so that building costs
    // one allocation per table.
    void reserveFor(const disas_entry* entries, int32_t count, bool copiedBytes);
    // A part of one record of its own, text and bytes copied; its size is the
    // number of its bytes.
    void appendRecord(const elfObjectDisas& record);

    CodeBlock() = default;
    // A copy of built, just its size, in memory's slabs through cursor: how a
    // decode worker hands on the block it built in its scratch.
    CodeBlock(const CodeBlock& built, BlockMemory* memory, BlockMemory::Cursor* cursor);

    size_t partCount() const { return parts.size(); }
    const Part& part(size_t index) const { return parts[index]; }
    elfObjectDisas instruction(const Part& part, uint32_t record) const;
    uint64_t addressOf(const Part& part, uint32_t record) const { return part.address + records[record].offset; }
    uint32_t sizeOf(uint32_t record) const { return records[record].size; }
    // Calls take(const TargetedInstruction&) for each record of the part that
    // has a target, in order: a walk over the side table alone.
    template<typename Take>
    void forEachTarget(const Part& part, Take take) const
    {
        const uint32_t end = part.firstRecord + part.count;
        auto at = std::lower_bound(targetRecords.begin(), targetRecords.end(), part.firstRecord);
        for (; at != targetRecords.end() && *at < end; ++at) {
            const Record& record = records[*at];
            take(TargetedInstruction{part.address + record.offset, targets[size_t(at - targetRecords.begin())],
                                     record.size, InstructionKind(record.facts & 0x0f),
                                     TargetUse(record.facts >> 4)});
        }
    }

private:
    struct Record
    {
        uint32_t text;   // into texts
        uint16_t offset; // from the part's address
        uint8_t size;
        uint8_t facts; // kind in the low nibble, target use in the high one
    };
    static_assert(sizeof(Record) == 8, "a record stays compact");

    size_t _textEnd(uint32_t record) const
    {
        return record + 1 < records.size() ? records[record + 1].text : texts.size();
    }

    void _append(const DecodedInstruction& instruction, const Part& part);
    uint64_t _targetOf(uint32_t record) const;

    BlockArray<Part> parts;
    BlockArray<Record> records;
    BlockArray<char> texts;
    // The records with a target, ascending, and their targets.
    BlockArray<uint32_t> targetRecords;
    BlockArray<uint64_t> targets;
};

// Appends each instruction the decoder hands on to the last part of a block.
class BlockFiller final : public InstructionSink
{
public:
    explicit BlockFiller(CodeBlock* filled) : block(filled) {}

    bool take(const DecodedInstruction& instruction) override
    {
        block->append(instruction);
        return true;
    }

private:
    CodeBlock* block;
};

// Records [first, first + count) of one part of a block: what the decode pool
// hands over for a run. The block is shared with the stores it goes into.
struct CodeSlice
{
    std::shared_ptr<const CodeBlock> block;
    uint32_t part = 0;
    uint32_t first = 0;
    uint32_t count = 0;
};

#endif // CODEBLOCK_H
