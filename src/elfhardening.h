#ifndef ELFHARDENING_H
#define ELFHARDENING_H

#include "elfsections.h"

#include <elf.h>

#include <QList>
#include <QStringList>

#include <vector>

class ByteReader;
class ElfData;
class ElfFile;
class elfHardeningItem;

// Reads the dynamic section, the notes and the symbol tables (on its own, from
// the file's bytes: through the dynamic section where the section headers are
// missing) and returns the summary of how the file was hardened, each item with
// its evidence (elfHardeningItem), in this order: pie, relro, nx, canary,
// fortify, fortified, fortifiable, safestack, cfi, ibt, shstk, textrel, rpath,
// runpath, rpath-writable, symbols, then the facts shown but not judged:
// needed, soname, build-id, interpreter, abi-tag, isa-needed. A relocatable
// object gets only the items that the compiler decides: pie, nx, canary,
// fortify, fortified, fortifiable, safestack, cfi, ibt, shstk, symbols,
// isa-needed. An item whose evidence lies outside the file, or in a table the
// file lacks, is "unknown", its evidence saying why. The code of a static
// program is looked at for its calls; nothing else of the code is read.
// data gives the file's directory (for $ORIGIN) and is only read, so the
// summary may run beside the decoding of the code; the evidence names the
// records that the reader stores in data. notices, when given, receives what
// of the structures the summary rests on lies outside the file, beyond what the
// reader notes of its tables ("PT_DYNAMIC (program header 3) cut at 48 of 512
// bytes"), one line each.
QList<elfHardeningItem> hardeningSummary(const ElfFile& elf, ElfData* data, QStringList* notices = nullptr);

// The functions that glibc gives a checked "__NAME_chk" form, which
// _FORTIFY_SOURCE calls instead, by their plain names.
const QList<QByteArray>& fortifiableFunctions();

#endif // ELFHARDENING_H
