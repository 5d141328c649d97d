#ifndef LOADERSYMBOLS_H
#define LOADERSYMBOLS_H

#include "elfsections.h"

#include <elf.h>

#include <cstdint>
#include <optional>
#include <vector>

class ByteReader;
struct DynamicSection;

// The dynamic symbols as the loader finds them, through the dynamic section,
// for a file that has no dynamic symbol section (its section headers
// stripped): the entries at DT_SYMTAB, 24 bytes apart, their names in the
// string table of DT_STRTAB and DT_STRSZ. The dynamic section states no
// count: the hash table gives it, DT_GNU_HASH or else DT_HASH.
struct LoaderSymbols
{
    // DT_SYMTAB's index among the dynamic entries.
    size_t entry = 0;
    uint64_t offset = 0;
    // The count the hash table gives, and how many of those entries lie
    // wholly in the file bytes of DT_SYMTAB's segment.
    uint64_t stated = 0;
    uint64_t inFile = 0;
    FileRange strings;
};

// None when DT_SYMTAB is absent or maps to no byte of the file, or when no
// hash table gives a count that can be read from the file.
std::optional<LoaderSymbols> loaderSymbols(const ByteReader& file, const std::vector<Elf64_Phdr>& programs,
                                           const std::vector<Elf64_Shdr>& sections, const DynamicSection& dynamic);

#endif // LOADERSYMBOLS_H
