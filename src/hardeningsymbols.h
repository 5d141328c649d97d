#ifndef HARDENINGSYMBOLS_H
#define HARDENINGSYMBOLS_H

#include "elfdata.h"
#include "elfsections.h"

#include <QByteArray>
#include <QString>
#include <elf.h>

#include <vector>

class ByteReader;
class ElfFile;

// A symbol table as the hardening summary walks it, straight from the file's
// bytes: the static and dynamic symbol tables the reader finds (the dynamic
// symbols through DT_SYMTAB where the file has no dynamic symbol section).
struct HardeningSymbolTable
{
    const char* name = nullptr;
    // The model's list of the same entries, index for index.
    elfHardeningItem::Record record = elfHardeningItem::NoRecord;
    bool present = false;
    // Where the table was found: "section 5" or "DT_SYMTAB, dynamic entry 7".
    QString place;
    uint64_t offset = 0;
    // The entries walked, and those the table claims (more when it is cut).
    uint64_t count = 0;
    uint64_t stated = 0;
    FileRange strings;
};

// One entry of a table, named by the table and its index there.
struct HardeningSymbol
{
    QByteArray name;
    // The entry's own name where it differs: a plain function counted by its
    // checked form ("sprintf" by "__sprintf_chk").
    QByteArray entryName;
    const char* table = nullptr;
    elfHardeningItem::Record record = elfHardeningItem::NoRecord;
    size_t index = 0;

    QString text() const;
};

// What the summary takes from the symbol tables, in one walk of each.
struct HardeningSymbols
{
    HardeningSymbolTable symtab;
    HardeningSymbolTable dynsym;
    // The first of each, or an empty name.
    HardeningSymbol canary;
    HardeningSymbol safestack;
    HardeningSymbol cfi;
    // Distinct by name, in table order: "__NAME_chk" functions, and the
    // functions that have such a form (by their plain names), that the file
    // imports, or, in a static program, that its code calls.
    std::vector<HardeningSymbol> fortified;
    std::vector<HardeningSymbol> fortifiable;
};

// Finds the tables and walks them. selfContained: a program that loads no
// library (a static program), whose checked functions are its own, so that
// those its code calls count; imports count in every other file.
HardeningSymbols readHardeningSymbols(const ElfFile& elf, bool selfContained);

#endif // HARDENINGSYMBOLS_H
