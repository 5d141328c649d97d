#ifndef DECODEMEMO_H
#define DECODEMEMO_H

#include "disasasm.h"

#include <cstddef>
#include <cstdint>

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

    // A kept instruction: the bytes its decoding read (at least its own), its
    // size and what it printed.
    struct Entry
    {
        uint8_t keyLength;
        uint8_t size;
        uint8_t textLength;
        InstructionKind kind;
        unsigned char key[16];
        char text[64]; // longer texts are not kept
    };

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

#endif // DECODEMEMO_H
