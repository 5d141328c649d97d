#ifndef CODEMAP_H
#define CODEMAP_H

#include "elfplt.h"
#include "gopclntab.h"
#include "elfunwind.h"

#include <QByteArray>

#include <cstdint>
#include <elf.h>
#include <vector>

// One executable section to map: its name (which names the code before its
// first entry), its address range, and its bytes as far as they lie in the file
// (byteCount may be below size; only those bytes are mapped). The bytes are
// borrowed for the call only.
struct CodeSection
{
    QByteArray name;
    uint64_t address = 0;
    uint64_t size = 0;
    const unsigned char* bytes = nullptr;
    uint64_t byteCount = 0;
};

// A symbol offered to the map: a sized one, or a label (size 0). data marks a
// data object, whose bytes are shown as data rather than decoded.
struct CodeSymbol
{
    uint64_t address = 0;
    uint64_t size = 0;
    QByteArray name;
    bool data = false;
};

enum class CodeEntryKind { Symbol, Go, Plt, Unwind, Label, Gap };

// One entry of the map, to be decoded from its first byte. source is the index
// of the candidate it comes from in the list of its kind (symbols, go, labels,
// plt, unwind); 0 for a gap.
struct CodeEntry
{
    uint64_t address = 0;
    uint64_t size = 0;
    QByteArray name;
    CodeEntryKind kind = CodeEntryKind::Gap;
    size_t source = 0;
    bool data = false; // a data object's symbol: its bytes are not decoded

    bool operator==(const CodeEntry& other) const
    {
        return address == other.address && size == other.size && name == other.name && kind == other.kind
            && source == other.source && data == other.data;
    }
};

// The section's code as named entries in ascending address order, one name per
// address by precedence: sized symbols (every one, aliases and overlaps
// included, in the order given at one address), then Go functions (a last one
// that runs past the mapped bytes cut at their end), then PLT entries, then
// unwind-table functions ("sub_" and the address in lower-case hex; a signal
// frame's code starts one byte after its FDE), each of the last three only where
// none of its bytes is taken already; unwind functions name
// nothing in a PLT section, whose FDEs describe the linker's stubs. The bytes
// left over become entries of their own: a size-0 label at one of them starts a
// piece named after it (the first label given at an address; a data label's
// piece is data), and every other
// piece is named "NAME+0xN" after the closest preceding entry that is no such
// piece, or after the section when none precedes, N being its distance from
// there (NAME alone when N is 0). Such a piece starts after its leading padding
// (nop forms, int3, zero bytes) and is left out when it is padding only.
// A data object's bytes belong to it alone: a code symbol over them ends
// where the first object in it starts (one starting inside an object starts
// after it instead, and is left out when nothing of it is left).
// Candidates not wholly inside the section's mapped bytes are ignored; go, plt
// and unwind are the whole file's lists, by ascending address as their readers
// give them.
std::vector<CodeEntry> mapSectionCode(const CodeSection& section, const std::vector<CodeSymbol>& symbols,
                                      const std::vector<CodeSymbol>& labels, const std::vector<GoFunction>& go,
                                      const std::vector<PltEntry>& plt, const std::vector<UnwindFunction>& unwind);

// Whether a symbol table entry names an address in the section of index
// section, and so may start code there: neither a thread-local symbol (its
// value is an offset in the thread's block), nor a section's or a file's own
// symbol, and defined in that very section, whatever other section its value
// would fall in. An index kept outside the entry (SHN_XINDEX) is taken as the
// section's.
bool symbolNamesAddressIn(const Elf64_Sym& symbol, size_t section);

// Length of the padding instruction at the start of bytes (a nop form, int3 or a
// zero byte), or 0 when it is none.
unsigned paddingInstructionLength(const unsigned char* bytes, uint64_t length);

#endif // CODEMAP_H
