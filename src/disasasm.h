#ifndef DISASASM_H
#define DISASASM_H

#include <cstdint>

// One decoded instruction as the opcodes library printed it.
struct disas_entry
{
    char code[64];
    unsigned char opcodes[64];
    int64_t size;
    uint64_t address;
};

// The decoded instructions of one run of code; the caller frees entries, then the record.
struct disas_result
{
    disas_entry* entries;
    int32_t count;
};

// Decodes length bytes of x86-64 code (AT&T syntax) whose first byte lies at
// address. Returns null on failure.
disas_result* disas_asm(const unsigned char* data, uint64_t address, uint64_t length);

#endif // DISASASM_H
