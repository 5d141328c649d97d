#ifndef X86OPCODE_H
#define X86OPCODE_H

#include "disasasm.h"

#include <cstddef>

// Where the opcode of an instruction starts and how it is encoded: the legacy
// prefixes and REX are skipped, VEX and EVEX give the map and the mandatory
// prefix (pp: 0 none, 1 0x66, 2 0xf3, 3 0xf2) in their own bytes. modrm is
// the byte after the opcode, 0 when the bytes end before it.
struct X86Opcode
{
    int map = 0; // 0 one-byte, 1 0x0f, 2 0x0f38, 3 0x0f3a
    int pp = 0;
    bool vex = false;
    bool evex = false;
    unsigned char byte = 0;
    unsigned char modrm = 0;
    int reg() const { return (modrm >> 3) & 7; }
};

X86Opcode opcodeOf(const unsigned char* bytes, size_t size);

// What an instruction does to the memory its RIP-relative operand names. The
// library does not say, so the opcode decides: lea only takes the address;
// the instructions that write their memory operand (stores, setcc, the
// read-modify-write arithmetic) count as Write, however they also read it;
// everything else, indirect calls and jumps through memory included, reads.
TargetUse memoryUse(const unsigned char* bytes, size_t size);

// ret, ret imm16, lret and lret imm16, whatever prefixes precede them.
bool isReturn(const unsigned char* bytes, size_t size);

#endif // X86OPCODE_H
