#ifndef PARSINGELF_H
#define PARSINGELF_H

#include <QByteArray>
#include <elf.h>

class ElfData;
class elfSymbol;

// Reads a whole ELF file held in memory (size bytes at bytes) into data.
// Returns 0 when read, 1 when the file cannot be read as ELF64, 2 for a 32-bit file.
int elfFile(const char* bytes, unsigned long size, ElfData* data);

// The steps of elfFile. Every one reads the file through its size and in the byte
// order its identification names. The Elf64_Shdr and Elf64_Sym arguments are
// host-order copies decoded from the file, never pointers into its bytes, which
// may be misaligned or of the other byte order.
bool elf64(const char* bytes, unsigned long size, ElfData* data);
bool elf64ProgramHdr(const char* bytes, unsigned long size, ElfData* data, unsigned long offset, int count);
bool elf64SectionHdr(const char* bytes, unsigned long size, ElfData* data, unsigned long offset,
                     unsigned short shstrndx, int count);

// Stores every ".symtab" entry of table[symtabIndex] in data. *rawOut receives a
// host-order copy of the entries (released by the caller with delete[]), *countOut
// their number and *recordsOut the first stored record (null when none).
bool getAllSymbols(const char* bytes, unsigned long size, Elf64_Sym** rawOut, elfSymbol** recordsOut,
                   unsigned long* countOut, ElfData* data, Elf64_Shdr* table, int strtabIndex,
                   int symtabIndex);
// A record for one entry, named from the size bytes of stringTable; owned by the caller.
elfSymbol* getElf64Sym(const char* stringTable, unsigned long size, Elf64_Sym entry);
bool getDynSym(const char* bytes, unsigned long size, ElfData* data, Elf64_Shdr* table, int dynsymIndex,
               int dynstrIndex, int hashIndex);

// Disassembles the size bytes at file offset offset of image as code starting at
// address and files the instructions under symbol in the store of sectionName.
// Takes ownership of symbol: released when no instruction is filed for it.
bool disasSymbol(const char* image, unsigned long imageSize, QByteArray sectionName, ElfData* data,
                 elfSymbol* symbol, unsigned long long offset, unsigned long long size,
                 unsigned long long address);

QByteArray convertFrom16bits(unsigned short value);
QByteArray convertFrom32bits(unsigned int value);
QByteArray convertFrom64bits(unsigned long long value);

#endif // PARSINGELF_H
