#ifndef ELFFILE_H
#define ELFFILE_H

#include "bytereader.h"
#include "elfsections.h"

#include <QByteArray>
#include <QStringList>
#include <elf.h>

#include <cstdint>
#include <optional>
#include <vector>

class NameBudget;
class NameTable;

// The file as plain integers, decoded once when it is read: the file header, the
// program headers, the section headers with their names and the entries of the
// two symbol tables. Every reader takes its numbers from here; the display
// records of the model keep their value bytes for the windows that show them.
// It views the file's bytes, which must outlive it, and is never changed once
// made, so any thread may read it.
class ElfFile
{
public:
    enum class SymbolTable
    {
        Static,
        Dynamic,
    };

    // A symbol table as the file gives it: its section (0 when the file has
    // none), where its entries and their names lie, how many entries its header
    // states and how many of them lie wholly in the file, and those entries
    // decoded (unless only the headers were read).
    struct Symbols
    {
        bool found() const { return section != 0 || dynamicEntry.has_value(); }

        size_t section = 0;
        // The dynamic symbols of a file without a dynamic symbol section are
        // those the loader finds through the dynamic section: the index of
        // the DT_SYMTAB entry that gave them.
        std::optional<size_t> dynamicEntry;
        uint64_t offset = 0;
        uint64_t stated = 0;
        uint64_t inFile = 0;
        FileRange strings{};
        std::vector<Elf64_Sym> entries;
    };

    enum class Reading
    {
        Whole,
        // The tables' headers only: the symbol tables are found and counted,
        // their entries left undecoded, for a reader that must not pay for them.
        HeadersOnly,
    };

    // Decodes what the header names: the headers' tables and the symbol
    // tables, each cut to the entries that lie wholly in the file.
    ElfFile(const ByteReader& file, const Elf64_Ehdr& header, Reading reading = Reading::Whole);
    ElfFile(const ElfFile&) = delete;
    ElfFile& operator=(const ElfFile&) = delete;

    const ByteReader& bytes() const { return file; }
    const Elf64_Ehdr& header() const { return fileHeader; }
    bool relocatable() const { return fileHeader.e_type == ET_REL; }
    const std::vector<Elf64_Phdr>& programs() const { return programHeaders; }
    const SectionTable& sections() const { return sectionTable; }
    size_t sectionCount() const { return sectionTable.count(); }
    // The header and name of the section at index; those of the null section
    // for an index out of range.
    const Elf64_Shdr& section(size_t index) const;
    const QByteArray& sectionName(size_t index) const;

    // The symbol table of the kind: the first section of type SHT_SYMTAB, or of
    // SHT_DYNSYM, as objdump takes it, whatever its name; its names lie in the
    // section its sh_link gives. Without a SHT_DYNSYM section, the dynamic
    // symbols are the loader's (loaderSymbols), as readelf -D reads them.
    const Symbols& symbolTable(SymbolTable table) const;
    const std::vector<Elf64_Sym>& symbols(SymbolTable table) const { return symbolTable(table).entries; }
    // The symbol's name from its table's strings, cut as NameTable cuts names.
    QByteArray name(SymbolTable table, const Elf64_Sym& symbol) const;
    // A reader of the table's names for a reader that names many entries,
    // paying from budget.
    NameTable names(SymbolTable table, NameBudget* budget) const;

    // The allocated section whose address range holds address (.bss included),
    // the first of the table when several do; 0 for none.
    size_t sectionAt(uint64_t address) const;
    // The file offset of a loaded address, as fileOffsetOf gives it.
    std::optional<uint64_t> offsetOf(uint64_t address) const;

    // The entries the tables leave out, one sentence each ("3 of 40 program
    // headers lie outside the file"), in the order of the tables.
    const QStringList& notices() const { return tableNotices; }

    // Functions, as readelf names them: FUNC and IFUNC.
    static bool isFunction(const Elf64_Sym& symbol) { return isFunctionType(ELF64_ST_TYPE(symbol.st_info)); }
    static bool isFunctionType(unsigned char type) { return type == STT_FUNC || type == STT_GNU_IFUNC; }
    // A section whose bytes are decoded as code: a PROGBITS section that is
    // executable, or that is named .text or .fini whatever its flags say.
    static bool holdsCode(const Elf64_Shdr& section, const QByteArray& name);
    bool holdsCode(size_t index) const { return holdsCode(section(index), sectionName(index)); }
    // How many entries a symbol table's header states. A static table is cut in
    // entries of 24 bytes whatever its sh_entsize says; a dynamic one counts
    // sh_size / sh_entsize entries (none for 0), taken 24 bytes apart.
    static uint64_t statedEntries(const Elf64_Shdr& table, SymbolTable kind);

    // p_type of the program header at index; 0 (PT_NULL) out of range.
    uint32_t programType(size_t index) const
    {
        return index < programHeaders.size() ? programHeaders[index].p_type : PT_NULL;
    }

private:
    void readPrograms();
    void readSections();
    void readSymbols(SymbolTable kind, uint32_t type, Reading reading);
    void findLoaderSymbols(Symbols* table) const;

    const ByteReader file;
    Elf64_Ehdr fileHeader;
    std::vector<Elf64_Phdr> programHeaders;
    SectionTable sectionTable;
    Symbols statics;
    Symbols dynamics;
    QStringList tableNotices;
};

// The file offset of a loaded address: through the allocated sections that
// have bytes in the file, the first of the table that holds it; an address
// that only an allocated section without bytes holds (.bss) has none; one
// that no allocated section holds (a file without section headers, the bytes
// between sections) goes through the loader's view, loadedRangeOf. None when
// nothing maps it into the file.
std::optional<uint64_t> fileOffsetOf(const ByteReader& file, const std::vector<Elf64_Phdr>& programs,
                                     const std::vector<Elf64_Shdr>& sections, uint64_t address);

// The loader's view of a loaded address: the bytes from it to the end of the
// file bytes of the first PT_LOAD segment that holds it, or, in a file without
// PT_LOAD segments, of the first allocated section with bytes that does; as
// the headers state them, which the file may cut short. None when nothing
// holds it.
// This is what an address of the dynamic section means (its strings, the
// dynamic symbols and their hash tables): the loader never reads section
// headers, and a table it reads runs to its segment's end, not to a
// section's. fileOffsetOf, the view of the windows, asks the sections first,
// since there an address names a section's byte and one of .bss has none,
// and comes here only for what no section holds: for a file without section
// headers both give one offset.
std::optional<FileRange> loadedRangeOf(const std::vector<Elf64_Phdr>& programs,
                                       const std::vector<Elf64_Shdr>& sections, uint64_t address);
// The part of that range that lies in the file; empty for none.
FileRange loadedBytesOf(const ByteReader& file, const std::vector<Elf64_Phdr>& programs,
                        const std::vector<Elf64_Shdr>& sections, uint64_t address);

#endif // ELFFILE_H
