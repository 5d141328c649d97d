#ifndef PARSINGELF_H
#define PARSINGELF_H

#include "bytereader.h"
#include "decodepool.h"
#include "elfsections.h"

#include <QByteArray>
#include <elf.h>

#include <functional>
#include <vector>

class ElfData;
class ElfFile;
class elfSymbol;

// Results of elfFile().
constexpr int elfRead = 0;
constexpr int elfReadFailed = 1;
constexpr int elfClass32 = 2;
constexpr int elfCancelled = 3;

// Reads a whole ELF file held in memory (size bytes at bytes) into data.
// Returns elfRead, elfReadFailed when the file cannot be read as ELF64, or
// elfClass32 for a 32-bit file. progress is called on this thread every few tens
// of milliseconds while the code is decoded; when it returns false the reading
// stops and elfCancelled is returned, with data holding a part of the file.
// The instructions' bytes in data's stores view the file's bytes, which must
// outlive data. Running out of memory, on this thread or on any thread the
// reading started, throws std::bad_alloc here once every thread has stopped.
int elfFile(const char* bytes, unsigned long size, ElfData* data, const DecodeProgress& progress = {});

// The hardening summary alone, as elfFile() gives it, with the reader's notices
// of the headers outside the file: the file header, the program and section
// tables and what the summary reads itself; no records of the tables are made
// and no code is decoded (data's file directory is read for $ORIGIN). Returns
// elfRead, elfReadFailed or elfClass32 as elfFile() does.
int elfHardeningOnly(const char* bytes, unsigned long size, ElfData* data);

// The file header, decoded once: e_ident as the file has it, every other field in
// host order, read in the byte order that ei_data names. False when the file is
// shorter than a header.
bool readFileHeader(const char* bytes, unsigned long size, Elf64_Ehdr* header);
// The file's bytes, read in the byte order that its header names.
ByteReader fileReader(const char* bytes, unsigned long size, const Elf64_Ehdr& header);

// The steps of elfFile. Each takes the file header already decoded; the tables
// they decode are host-order copies, never pointers into the file's bytes, which
// may be misaligned or of the other byte order.
bool elf64(const ByteReader& file, ElfData* data, const Elf64_Ehdr& header, const DecodeProgress& progress);
bool elf64ProgramHdr(const std::vector<Elf64_Phdr>& programs, ElfData* data);
// readAside runs once the symbol tables are stored, on another thread while
// the code is decoded; it may only read data.
bool elf64SectionHdr(const ElfFile& elf, ElfData* data, const DecodeProgress& progress,
                     const std::function<void()>& readAside);

// Disassembles the size bytes at file offset offset of image as code starting at
// address and files the instructions under symbol in the store of section.
// Takes ownership of symbol: released when no instruction is filed for it.
bool disasSymbol(const char* image, unsigned long imageSize, uint32_t section, ElfData* data,
                 elfSymbol* symbol, unsigned long long offset, unsigned long long size,
                 unsigned long long address);

QByteArray convertFrom16bits(unsigned short value);
QByteArray convertFrom32bits(unsigned int value);
QByteArray convertFrom64bits(unsigned long long value);

#endif // PARSINGELF_H
