#ifndef ELFTABLES_H
#define ELFTABLES_H

// The program headers, section headers and dynamic symbols of a little-endian
// ELF64 file, decoded for tests of the readers that take them as plain inputs.

#include "bytereader.h"
#include "elfnames.h"
#include "elfsections.h"

#include <QByteArray>
#include <elf.h>

#include <vector>

struct ElfTables
{
    std::vector<Elf64_Phdr> programs;
    std::vector<Elf64_Shdr> sections;
    std::vector<QByteArray> names;
    std::vector<Elf64_Sym> dynamicSymbols;
    std::vector<QByteArray> dynamicNames;
    bool relocatable = false;
};

// The names of a string table as the reader reads them: bounded, shared, and
// paid from one budget for the file.
inline NameTable tableNames(const ByteReader& file, const Elf64_Shdr& table, NameBudget* budget)
{
    return NameTable(file, rangeInFile(file, table.sh_offset, table.sh_size), budget);
}

inline ElfTables readElfTables(const QByteArray& bytes)
{
    const ByteReader file(bytes.constData(), uint64_t(bytes.size()));
    ElfTables tables;
    tables.relocatable = file.u16At(16) == ET_REL;
    const uint64_t programOffset = file.u64At(32);
    const uint16_t programCount = file.u16At(56);
    for (uint16_t i = 0; i < programCount && file.fits(programOffset + 56 * i, 56); ++i) {
        const uint64_t at = programOffset + 56 * i;
        Elf64_Phdr p;
        p.p_type = file.u32At(at);
        p.p_flags = file.u32At(at + 4);
        p.p_offset = file.u64At(at + 8);
        p.p_vaddr = file.u64At(at + 16);
        p.p_paddr = file.u64At(at + 24);
        p.p_filesz = file.u64At(at + 32);
        p.p_memsz = file.u64At(at + 40);
        p.p_align = file.u64At(at + 48);
        tables.programs.push_back(p);
    }
    const uint64_t tableOffset = file.u64At(40);
    const uint16_t count = file.u16At(60);
    for (uint16_t i = 0; i < count && file.fits(tableOffset + 64 * i, 64); ++i) {
        const uint64_t at = tableOffset + 64 * i;
        Elf64_Shdr s;
        s.sh_name = file.u32At(at);
        s.sh_type = file.u32At(at + 4);
        s.sh_flags = file.u64At(at + 8);
        s.sh_addr = file.u64At(at + 16);
        s.sh_offset = file.u64At(at + 24);
        s.sh_size = file.u64At(at + 32);
        s.sh_link = file.u32At(at + 40);
        s.sh_info = file.u32At(at + 44);
        s.sh_addralign = file.u64At(at + 48);
        s.sh_entsize = file.u64At(at + 56);
        tables.sections.push_back(s);
    }
    const uint16_t shstrndx = file.u16At(62);
    NameBudget budget(file);
    NameTable sectionNames = tableNames(file, shstrndx < tables.sections.size() ? tables.sections[shstrndx]
                                                                             : Elf64_Shdr{}, &budget);
    for (const Elf64_Shdr& s : tables.sections)
        tables.names.push_back(shstrndx < tables.sections.size() ? sectionNames.name(s.sh_name) : QByteArray());
    // Many headers over one table give no more symbols than the file holds.
    const uint64_t mostSymbols = file.size() / 24;
    for (const Elf64_Shdr& s : tables.sections) {
        if (s.sh_type != SHT_DYNSYM || s.sh_link >= tables.sections.size())
            continue;
        NameTable names = tableNames(file, tables.sections[s.sh_link], &budget);
        for (uint64_t at = s.sh_offset; at + 24 <= s.sh_offset + s.sh_size && file.fits(at, 24)
             && tables.dynamicSymbols.size() < mostSymbols;
             at += 24) {
            Elf64_Sym sym;
            sym.st_name = file.u32At(at);
            sym.st_info = uint8_t(file.u16At(at + 4) & 0xff);
            sym.st_other = uint8_t(file.u16At(at + 4) >> 8);
            sym.st_shndx = file.u16At(at + 6);
            sym.st_value = file.u64At(at + 8);
            sym.st_size = file.u64At(at + 16);
            tables.dynamicSymbols.push_back(sym);
            tables.dynamicNames.push_back(names.name(sym.st_name));
        }
    }
    return tables;
}

#endif // ELFTABLES_H
