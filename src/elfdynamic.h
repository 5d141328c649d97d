#ifndef ELFDYNAMIC_H
#define ELFDYNAMIC_H

#include "elfsections.h"

#include <QByteArray>
#include <elf.h>

#include <vector>

class ByteReader;

// An entry of the dynamic section that the hardening summary looks at, by its
// index among the entries.
struct DynamicValue
{
    bool present = false;
    size_t entry = 0;
    uint64_t value = 0;
};

// A string a dynamic entry names in the dynamic string table. inTable is false
// when its offset lies outside the table (or no table was found): text is then
// empty.
struct DynamicString
{
    size_t entry = 0;
    QByteArray text;
    bool inTable = false;
};

// What the dynamic section says about how the file is linked and loaded.
struct DynamicSection
{
    // PT_DYNAMIC, or the SHT_DYNAMIC section in a file without one.
    TablePlace place;
    // The entries read, up to and with the DT_NULL that ends them.
    size_t entries = 0;
    // Whether DT_STRTAB named an address inside the file, and the table's
    // bytes there, up to DT_STRSZ and the end of its segment (empty without).
    bool stringTable = false;
    FileRange strings;
    // Whether the entries stop at the end of the file before their DT_NULL:
    // what an absent tag says is then not known.
    bool cut = false;
    // A tag given more than once counts by its last entry, as the loader takes it.
    DynamicValue flags;
    DynamicValue flags1;
    DynamicValue bindNow;
    DynamicValue textrel;
    // Where the loader finds the dynamic symbols, for a file without section
    // headers: their table, its strings, and the hash tables that give the count.
    DynamicValue symtab;
    DynamicValue strtab;
    DynamicValue strsz;
    DynamicValue hash;
    DynamicValue gnuHash;
    std::vector<DynamicString> needed;
    std::vector<DynamicString> soname;
    std::vector<DynamicString> rpath;
    std::vector<DynamicString> runpath;
};

// Reads the dynamic section of the file: the first PT_DYNAMIC, or else the first
// SHT_DYNAMIC section, cut to the whole entries that lie in the file and ended
// by DT_NULL. Its strings come from DT_STRTAB, an address in the loader's view
// (loadedRangeOf), bounded by DT_STRSZ and by the end of that segment or section.
DynamicSection readDynamicSection(const ByteReader& file, const std::vector<Elf64_Phdr>& programs,
                                  const SectionTable& sections);

#endif // ELFDYNAMIC_H
