#ifndef ELFRELOCS_H
#define ELFRELOCS_H

#include "bytereader.h"
#include "elfsections.h"

#include <QByteArray>

#include <cstdint>
#include <vector>

// One relocation entry, decoded, with its symbol named as objdump names it.
// offset is r_offset: the place in its section in a relocatable object, an
// address in a linked file. SHT_REL entries carry no addend of their own: theirs
// stays 0 (the implicit one in the relocated bytes is not read).
struct Relocation
{
    uint64_t offset = 0;
    uint32_t type = 0;
    uint32_t symbolIndex = 0;
    int64_t addend = 0;
    QByteArray symbol;
};

// The relocations that apply to one section (the sh_info of their table).
struct SectionRelocations
{
    size_t section = 0;
    std::vector<Relocation> relocations;
};

// The relocations of a relocatable object, per section they apply to, in
// section-header order; each section's by ascending offset, the table's order
// kept at one offset. Only tables whose symbols are the static symbol table
// (sh_link) and whose sh_info names a section are read. A symbol is named by
// its name, a section symbol (or a nameless one) by its section, as objdump -dr
// shows them: "*ABS*" for symbol 0 and for SHN_ABS, "*UND*" and "*COM*" for the
// other reserved indexes, "*unknown*" for a symbol index outside the table or
// a section index outside the section table.
std::vector<SectionRelocations> objectRelocations(const ByteReader& file, const SectionTable& sections);

// The dynamic relocations of a linked file (".rela.dyn", ".rela.plt" and every
// other table whose symbols are a SHT_DYNSYM section), by ascending offset, the
// tables' order kept at one offset. Symbols carry their version as objdump
// names them: "free@GLIBC_2.2.5" for a needed version, "NAME@Base" for the
// global index, "NAME@@VERSION" for a version the file defines ("@" when the
// symbol is hidden); symbol 0 is "*ABS*", an index outside the table
// "*unknown*". Files without version tables give plain names.
std::vector<Relocation> dynamicRelocations(const ByteReader& file, const SectionTable& sections);

// The version each symbol of the dynamic symbol table at section index table
// carries in objdump's names, by symbol index, in the form the dynamic
// relocations give it ("@@VERSION", "@VERSION", or empty).
std::vector<QByteArray> dynamicSymbolSuffixes(const ByteReader& file, const SectionTable& sections, size_t table);

// The relocations in [begin, end) of a list sorted by offset, as a range of it.
struct RelocationRange
{
    const Relocation* first = nullptr;
    const Relocation* last = nullptr;

    bool empty() const { return first == last; }
};
RelocationRange relocationsIn(const std::vector<Relocation>& sorted, uint64_t begin, uint64_t end);

// "R_X86_64_PLT32" and every other x86-64 type; "R_X86_64_0x2d" for a number
// no type has.
QByteArray relocationTypeName(uint32_t type);

// The relocation's target as objdump -dr prints it: "printf-0x4", ".bss+0x7c",
// "counter" (no addend shown when it is 0).
QByteArray relocationTarget(const Relocation& relocation);

// The whole relocation as objdump -dr prints it after its offset, with one
// space in place of its tab: "R_X86_64_PLT32 printf-0x4".
QByteArray formatRelocation(const Relocation& relocation);

#endif // ELFRELOCS_H
