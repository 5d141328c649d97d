#ifndef ELFHARDENING_H
#define ELFHARDENING_H

#include "elfsections.h"

#include <elf.h>

#include <QList>

#include <vector>

class ByteReader;
class ElfData;
class elfHardeningItem;

// Reads the dynamic section and the notes and returns the summary of how
// the file was hardened, each item with its evidence (elfHardeningItem), in
// this order: pie, relro, nx, canary, fortify, ibt, shstk, textrel, rpath,
// runpath, then the facts shown but not judged: needed, soname, build-id,
// interpreter, abi-tag, isa-needed. A relocatable object gets only the items
// that the compiler decides: pie, nx, canary, fortify, ibt, shstk, isa-needed.
// Runs once the program headers, the section headers and both symbol tables
// are stored: the evidence names their records. It only reads the model, so
// it may run beside the decoding of the code.
QList<elfHardeningItem> hardeningSummary(const ByteReader& file, const Elf64_Ehdr& header,
                                         const std::vector<Elf64_Phdr>& programs, const SectionTable& sections,
                                         ElfData* data);

#endif // ELFHARDENING_H
