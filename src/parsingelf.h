#ifndef PARSINGELF_H
#define PARSINGELF_H

#include <QByteArray>
#include <elf.h>

class ElfData;
class elfSymbol;

// Reads a whole ELF file held in memory (size bytes at bytes) into data.
// Returns 0 when read, 1 when the file cannot be read as ELF64, 2 for a 32-bit file.
int elfFile(const char* bytes, unsigned long size, ElfData* data);

QByteArray convertFrom16bits(unsigned short value);
QByteArray convertFrom32bits(unsigned int value);
QByteArray convertFrom64bits(unsigned long long value);

#endif // PARSINGELF_H
