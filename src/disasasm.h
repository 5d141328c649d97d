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

class DecodeMemo;

// Receives a decoding's instructions one by one, in address order.
class InstructionSink
{
public:
    // False when the instruction cannot be kept: the decoding stops before it.
    virtual bool take(const DecodedInstruction& instruction) = 0;

protected:
    ~InstructionSink() = default;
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
// Frees a result of disas_asm: its entries, then the record.
void disas_free(disas_result* result);

// Hands sink each instruction that starts less than limit bytes into the length
// bytes at data, as it is decoded; the last may reach past limit, never past
// length. The bytes between limit and length are read as the rest of the same
// code, so a long run decoded in parts, each starting where the last stopped,
// gives what one call gives. Returns the bytes decoded: fewer than both limit
// and length when the code cannot be decoded further (an instruction the
// library cannot measure, sink refusing one, or no decoder at all). With a
// memo, the instructions it keeps are taken from it rather than decoded again,
// and those decoded are kept there.
uint64_t disas_decode(InstructionSink* sink, const unsigned char* data, uint64_t address, uint64_t length,
                      uint64_t limit, DecodeMemo* memo = nullptr);

#endif // DISASASM_H
