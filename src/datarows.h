#ifndef DATAROWS_H
#define DATAROWS_H

#include "disasasm.h"

#include <cstdint>

// Data inside code (a sized data object of an executable section) is shown,
// not decoded: as rows of dataRowBytes bytes from the object's first byte, a
// whole row as ".quad 0x..." (its bytes as one little-endian value), a shorter
// last row as ".byte 0x..,0x..". A row has no target and the kind Data, so it
// gives no reference, annotation or jump arrow.
constexpr uint64_t dataRowBytes = 8;

// Hands sink the rows of the length bytes at data, the first of them at
// address, that start from bytes into them up to (not including) limit bytes
// further on; the last may reach past that, never past length. Rows start at
// multiples of dataRowBytes from data, so runs cut in parts anywhere give the
// rows one call gives. Returns the bytes from `from` the rows handed on reach,
// fewer than asked only when sink refused one.
uint64_t dataRows(InstructionSink* sink, const unsigned char* data, uint64_t address, uint64_t length,
                  uint64_t from, uint64_t limit);

#endif // DATAROWS_H
