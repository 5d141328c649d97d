#ifndef DISASASM_H
#define DISASASM_H

#include <cstddef>
#include <cstdint>

// What an instruction does to the flow of control, as the decoder reports it;
// Data for a row of bytes shown as data, which is no instruction at all.
enum class InstructionKind : uint8_t { Other, Jump, ConditionalJump, Call, Return, Data };

// What the instruction's target address is to it: where a direct jump or call
// goes (Branch), or the memory a RIP-relative operand reads, writes or only
// takes the address of (lea).
enum class TargetUse : uint8_t { None, Branch, Read, Write, Address };

// One decoded instruction as the opcodes library printed it, with the facts the
// decoder gave about it. target is meaningful only when targetUse is not None.
// code holds several times the longest text the library prints.
struct disas_entry
{
    char code[256];
    unsigned char opcodes[64];
    int64_t size;
    uint64_t address;
    uint64_t target;
    InstructionKind kind;
    TargetUse targetUse;
};

// One decoded instruction as the decoder hands it on, valid during the call
// only: its text (NUL-terminated, whole whatever its length) and its bytes,
// which are the input's. target is meaningful only when targetUse is not None.
struct DecodedInstruction
{
    const char* text;
    uint32_t textLength;
    uint32_t size;
    const unsigned char* bytes;
    uint64_t address;
    uint64_t target;
    InstructionKind kind;
    TargetUse targetUse;
};

// What the references need of an instruction that has a target.
struct TargetedInstruction
{
    uint64_t address;
    uint64_t target;
    uint32_t size;
    InstructionKind kind;
    TargetUse targetUse;
};

// Receives a decoding's instructions one by one, in address order.
class InstructionSink
{
public:
    // False when the instruction cannot be kept: the decoding stops before it.
    virtual bool take(const DecodedInstruction& instruction) = 0;

protected:
    ~InstructionSink() = default;
};

// What the decoder printed for instructions whose text depends on their bytes
// alone, kept by those bytes, so that an instruction met again is not decoded
// again. One memo serves one thread at a time; it holds a few hundred KiB.
// An instruction that prints an address (a branch, a RIP-relative operand) is
// never kept, since its text also depends on where it lies, and neither is one
// whose decoding met the end of its bytes.
class DecodeMemo
{
public:
    DecodeMemo();
    ~DecodeMemo();
    DecodeMemo(const DecodeMemo&) = delete;
    DecodeMemo& operator=(const DecodeMemo&) = delete;

    struct Entry;

    // The entry whose bytes the available bytes at bytes start with, or null.
    const Entry* find(const unsigned char* bytes, uint64_t available) const;
    // Keeps an instruction of size bytes whose decoding read keyLength bytes.
    void keep(const unsigned char* bytes, size_t keyLength, size_t size, const char* text, size_t textLength,
              InstructionKind kind);

private:
    // Both null when there was no memory for them: nothing is then kept.
    Entry* entries;
    uint16_t* tags; // one for each entry, 0 where none was kept
};

// The decoded instructions of one run of code; the caller frees entries, then the
// record. capacity entries are allocated.
struct disas_result
{
    disas_entry* entries;
    int32_t count;
    int32_t capacity;
};

// Decodes length bytes of x86-64 code (AT&T syntax) whose first byte lies at
// address. Returns null on failure.
disas_result* disas_asm(const unsigned char* data, uint64_t address, uint64_t length);

// An empty result to append to, or null when it cannot be allocated.
disas_result* disas_new();
// Empties a result for reuse; its array keeps its size.
void disas_clear(disas_result* result);
void disas_free(disas_result* result);

// Appends the instructions that start less than limit bytes into the length bytes
// at data; the last may reach past limit, never past length. The bytes between
// limit and length are read as the rest of the same code, so a long run decoded
// in parts, each starting where the last stopped, gives what one call gives.
// Returns the bytes decoded: fewer than both limit and length when the code
// cannot be decoded further (an instruction the library cannot measure, no
// memory, or no decoder at all).
uint64_t disas_append(disas_result* result, const unsigned char* data, uint64_t address, uint64_t length,
                      uint64_t limit);
// The same, each instruction handed to sink as it is decoded, without a copy
// into an entry; the decoding also stops where sink refuses one. With a memo,
// the instructions it keeps are taken from it rather than decoded again, and
// those decoded are kept there.
uint64_t disas_decode(InstructionSink* sink, const unsigned char* data, uint64_t address, uint64_t length,
                      uint64_t limit, DecodeMemo* memo = nullptr);

#endif // DISASASM_H
