#ifndef TARGETNAMES_H
#define TARGETNAMES_H

#include "bytereader.h"
#include "codemap.h"
#include "elfrelocs.h"
#include "elfsections.h"

#include <QByteArray>

#include <cstdint>
#include <functional>
#include <utility>
#include <vector>

// The code of one section as the code map named it, entries by ascending
// address.
struct SectionCode
{
    size_t section = 0;
    std::vector<CodeEntry> entries;
};

// A symbol that may name data: its value, size and section index, its name, and
// what ranks it among the symbols at one address.
struct DataSymbol
{
    uint64_t address = 0;
    uint64_t size = 0;
    uint16_t section = 0;
    QByteArray name;
    bool function = false;
    bool object = false;
    bool global = false;
};

// Names the places that instructions lead to, in objdump's form "NAME" or
// "NAME+0xN", by these rules in order:
// 1. In a section whose code the map named: the closest entry at or before the
//    address (one that holds it, or the one its padding follows), a "NAME+0xN"
//    piece folding its own distance in ("main+0x40" and 8 more is "main+0x48");
//    the section itself ("<.plt+0x8>") before its first entry. An entry's
//    address is named by the best-ranked symbol defined there in the section,
//    whether or not it starts an entry of its own (a size-0 function), and a
//    symbol of the section inside an entry (a label in a function) names the
//    addresses after it: "label+0x8". A piece is named after the entry it
//    follows by the same ranking.
// 2. Elsewhere: a symbol at the address exactly, then the symbol of a dynamic
//    relocation that fills a GOT slot at the address ("free@GLIBC_2.2.5",
//    named alone, without objdump's distance to a defined symbol's own value;
//    symbol 0 names nothing; other relocated words are not named so), then the closest symbol before it in its section, even
//    past that symbol's size, as objdump does ("_IO_stdin_used+0x4"), and
//    finally the section ("<.rodata+0x40>").
// Several symbols at one address rank as objdump sorts them: functions, then
// objects, then global ones, then the larger, then names not starting with '.',
// then by name. An address that no section holds is named by a symbol there,
// or after the closest symbol before it that no section holds either, up to a
// page away with no section between; otherwise it stays unnamed. In a relocatable object, whose
// sections all start at 0, every address is looked up in the section given.
class ElfFile;

class TargetNames
{
public:
    static constexpr size_t noSection = ~size_t(0);

    TargetNames() = default;
    // code: the named code of each code section; symbols: the symbols that may
    // name data (see fileDataSymbols); dynamic: the dynamic relocations sorted by
    // offset (dynamicRelocations).
    TargetNames(const SectionTable& sections, bool relocatable, std::vector<SectionCode> code,
                std::vector<DataSymbol> symbols, std::vector<Relocation> dynamic);

    // The same, reading the symbols and dynamic relocations from the file.
    static TargetNames forFile(const ElfFile& elf, std::vector<SectionCode> code);
    // The names of the file before its code is mapped: what does not depend
    // on the code (sorting a big program's symbols takes tens of
    // milliseconds) can be gathered while the map is made; addCode completes it.
    static TargetNames forFileData(const ElfFile& elf);
    // The named code of each code section, given once.
    void addCode(std::vector<SectionCode> code);

    // "NAME" or "NAME+0xN"; empty when nothing names the address. section is
    // the index of the section the address lies in, needed in a relocatable
    // object; a linked file finds it by the address.
    QByteArray name(uint64_t address, size_t section = noSection) const;
    // The name in objdump's brackets, "<NAME+0xN>", or empty.
    QByteArray annotation(uint64_t address, size_t section = noSection) const;
    // Every name that name() builds its answers from (a code piece's name
    // "NAME+0xN" whole), each at least once: what a find over the answers
    // needs to know whether any of them can hold a text.
    void visitNames(const std::function<void(const QByteArray& name)>& visit) const;

private:
    TargetNames(const SectionTable& sections, bool relocatable, std::vector<DataSymbol> symbols,
                std::vector<Relocation> dynamic);

    // Where a symbol sorts: by section in an object, by address alone elsewhere.
    using Place = std::pair<uint64_t, uint64_t>;

    struct Span
    {
        uint64_t start;
        uint64_t end;
        size_t section;
    };

    // The entry whose address names an entry's, and the symbol's name that
    // names it when no entry there has that name (null otherwise).
    struct Naming
    {
        size_t entry;
        QByteArray name;
    };

    size_t _sectionHolding(uint64_t address) const;
    QByteArray _codeName(size_t codeIndex, uint64_t address, size_t section) const;
    QByteArray _dataName(uint64_t address, size_t section) const;
    const DataSymbol* _symbolAtOrBefore(uint64_t address, size_t section) const;
    bool _namesUnsectioned(const DataSymbol& symbol, uint64_t address) const;
    Place _placeOf(const DataSymbol& symbol) const;
    std::vector<Naming> _namingEntries(const SectionCode& section) const;
    const DataSymbol* _bestSymbolAt(uint64_t address, size_t section) const;
    QByteArray _rankedNameAt(size_t codeIndex, uint64_t address) const;
    QByteArray _sectionName(uint64_t address, size_t section) const;

    bool relocatable = false;
    std::vector<QByteArray> sectionNames;
    std::vector<uint64_t> sectionStarts;
    // The allocated sections by start, for finding the one an address lies in.
    std::vector<Span> spans;
    // Index into code by section index, or noSection.
    std::vector<size_t> codeOfSection;
    std::vector<SectionCode> code;
    // For each entry of code, what names its address.
    std::vector<std::vector<Naming>> namingEntry;
    // By section (objects) or address (linked files), best-ranked first at one address.
    std::vector<DataSymbol> symbols;
    std::vector<Relocation> dynamic;
};

// The symbols that may name data: those of the static symbol table, or of the
// dynamic one when the file has no static symbols (each with its version,
// "NAME@@VERSION", as objdump names them), with a name, defined in a section,
// and neither section, file nor thread-local symbols.
std::vector<DataSymbol> fileDataSymbols(const ElfFile& elf);

#endif // TARGETNAMES_H
