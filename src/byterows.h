#ifndef BYTEROWS_H
#define BYTEROWS_H

#include "bytereader.h"

#include <QByteArray>

#include <cstdint>

// The byte view's form of the file: rows of 16 bytes, each as its offset, the
// bytes in hex (a wider gap after the eighth) and the printable characters,
// dots for the others.
constexpr uint64_t bytesPerRow = 16;

// Hexadecimal digits of the offset column for a file of size bytes: at least 8.
int offsetDigits(uint64_t size);
// The row starting at rowOffset, showing only the bytes of [first, end) inside
// the file; the others are left blank, so that a part of a row keeps its columns.
QByteArray byteRowText(const ByteReader& file, uint64_t rowOffset, uint64_t first, uint64_t end, int digits);
// Whether a byte is shown as itself in the characters column.
inline bool printableByte(unsigned char c)
{
    return c >= 0x20 && c < 0x7f;
}

// A copy of bytes: hex digits two a byte, a blank between bytes; the
// characters, dots for the unprintable ones; a C array definition, twelve
// bytes a line.
QByteArray bytesAsHex(const unsigned char* bytes, uint64_t count);
QByteArray bytesAsText(const unsigned char* bytes, uint64_t count);
QByteArray bytesAsCArray(const unsigned char* bytes, uint64_t count);

#endif // BYTEROWS_H
