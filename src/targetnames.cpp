#include "targetnames.h"

#include "elffile.h"
#include "elfnames.h"

#include <algorithm>
#include <tuple>

namespace {

QByteArray withOffset(const QByteArray& name, uint64_t offset)
{
    // A place at distance 0 gets the bare name, so "main" never becomes "main+0x0"; a distance of
    // 72 gives "main+0x48".
    if (offset == 0)
        return name;
    return name + "+0x" + QByteArray::number(qulonglong(offset), 16);
}

// A piece of code the map named "NAME+0xN" after the entry it follows: its base
// name and distance, so that an address inside it is named from the same base.
void splitPieceName(const QByteArray& name, QByteArray* base, uint64_t* distance)
{
    *base = name;
    *distance = 0;
    const qsizetype plus = name.lastIndexOf("+0x");
    // Rejects both a name without "+0x" (-1) and one that starts with it (0), which would leave an
    // empty base. The outputs already hold the whole name and distance 0, so each early return
    // leaves a usable answer.
    if (plus <= 0)
        return;
    bool ok = false;
    const uint64_t value = name.mid(plus + 3).toULongLong(&ok, 16);
    if (!ok)
        return;
    *base = name.left(plus);
    *distance = value;
}

// objdump's order among symbols at one address: the first one names it.
bool ranksBefore(const DataSymbol& a, const DataSymbol& b)
{
    const bool aDot = a.name.startsWith('.');
    const bool bDot = b.name.startsWith('.');
    // False sorts before true, so the negated flags put functions, objects and global symbols
    // first. Inverting the size puts the larger first: ~0x20 is less than ~0x10.
    return std::make_tuple(!a.function, !a.object, !a.global, ~a.size, aDot, a.name)
        < std::make_tuple(!b.function, !b.object, !b.global, ~b.size, bDot, b.name);
}

// The dynamic relocations that fill a GOT slot with their symbol's address (or
// its thread-local offset): the slot stands for the symbol. Any other relocated
// word is data of its own, named by what lies there.
bool fillsGotSlot(uint32_t type)
{
    switch (type) {
    case R_X86_64_GLOB_DAT:
    case R_X86_64_JUMP_SLOT:
    case R_X86_64_TPOFF64:
    case R_X86_64_DTPMOD64:
    case R_X86_64_DTPOFF64:
        return true;
    default:
        return false;
    }
}

bool holdsAddresses(const Elf64_Shdr& header)
{
    // A thread-local NOBITS section takes no room in the address space, so its nominal range may
    // cover addresses that belong to the sections after it.
    const bool threadBss = header.sh_type == SHT_NOBITS && (header.sh_flags & SHF_TLS);
    return (header.sh_flags & SHF_ALLOC) && header.sh_size > 0 && !threadBss;
}

// How far back from the last section starting at or before an address the
// search for one holding it goes: sections overlap only in broken files, and
// those get a result, if not the best one, in bounded time.
const int overlapSearch = 8;

} // namespace

TargetNames::TargetNames(const SectionTable& sections, bool relocatableFile, std::vector<SectionCode> namedCode,
                         std::vector<DataSymbol> dataSymbols, std::vector<Relocation> dynamicRelocs)
    : TargetNames(sections, relocatableFile, std::move(dataSymbols), std::move(dynamicRelocs))
{
    addCode(std::move(namedCode));
}

TargetNames::TargetNames(const SectionTable& sections, bool relocatableFile, std::vector<DataSymbol> dataSymbols,
                         std::vector<Relocation> dynamicRelocs)
    : relocatable(relocatableFile), sectionNames(sections.names), codeOfSection(sections.count(), noSection),
      symbols(std::move(dataSymbols)), dynamic(std::move(dynamicRelocs))
{
    sectionNames.resize(sections.count());
    sectionStarts.reserve(sections.count());
    for (size_t i = 0; i < sections.count(); ++i) {
        const Elf64_Shdr& header = sections.headers[i];
        sectionStarts.push_back(relocatable ? 0 : header.sh_addr);
        uint64_t end = 0;
        if (!relocatable && holdsAddresses(header) && !__builtin_add_overflow(header.sh_addr, header.sh_size, &end))
            spans.push_back(Span{header.sh_addr, end, i});
    }
    std::stable_sort(spans.begin(), spans.end(), [](const Span& a, const Span& b) { return a.start < b.start; });
    std::stable_sort(this->symbols.begin(), this->symbols.end(), [&](const DataSymbol& a, const DataSymbol& b) {
        if (_placeOf(a) != _placeOf(b))
            return _placeOf(a) < _placeOf(b);
        return ranksBefore(a, b);
    });
}

void TargetNames::addCode(std::vector<SectionCode> named)
{
    code = std::move(named);
    for (size_t i = 0; i < code.size(); ++i) {
        if (code[i].section < codeOfSection.size())
            codeOfSection[code[i].section] = i;
    }
    // The code of a section outside the table is never looked up, and the
    // search for its aliases would read past the section starts.
    namingEntry.reserve(code.size());
    for (const SectionCode& section : code)
        namingEntry.push_back(section.section < sectionStarts.size() ? _namingEntries(section) : std::vector<Naming>());
}

TargetNames TargetNames::forFile(const ElfFile& elf, std::vector<SectionCode> code)
{
    TargetNames names = forFileData(elf);
    names.addCode(std::move(code));
    return names;
}

TargetNames TargetNames::forFileData(const ElfFile& elf)
{
    return TargetNames(elf.sections(), elf.relocatable(), fileDataSymbols(elf),
                       elf.relocatable() ? std::vector<Relocation>() : dynamicRelocations(elf.bytes(), elf.sections()));
}

QByteArray TargetNames::name(uint64_t address, size_t section) const
{
    if (relocatable) {
        if (section >= sectionNames.size())
            return QByteArray();
    } else {
        section = _sectionHolding(address);
    }
    if (section != noSection && codeOfSection[section] != noSection)
        return _codeName(codeOfSection[section], address, section);
    return _dataName(address, section);
}

QByteArray TargetNames::annotation(uint64_t address, size_t section) const
{
    const QByteArray found = name(address, section);
    return found.isEmpty() ? found : '<' + found + '>';
}

void TargetNames::visitNames(const std::function<void(const QByteArray& name)>& visit) const
{
    for (const QByteArray& name : sectionNames)
        visit(name);
    for (const SectionCode& section : code) {
        for (const CodeEntry& entry : section.entries)
            visit(entry.name);
    }
    for (const std::vector<Naming>& naming : namingEntry) {
        for (const Naming& entry : naming) {
            if (!entry.name.isNull())
                visit(entry.name);
        }
    }
    for (const DataSymbol& symbol : symbols)
        visit(symbol.name);
    for (const Relocation& relocation : dynamic)
        visit(relocation.symbol);
}

size_t TargetNames::_sectionHolding(uint64_t address) const
{
    // Finds the first span starting after the address, so the walk back begins at the closest
    // start at or before it. Ends are exclusive: with a span from 0x2000 to 0x2040, address 0x2040
    // is outside.
    auto it = std::upper_bound(spans.begin(), spans.end(), address,
                               [](uint64_t value, const Span& s) { return value < s.start; });
    for (int step = 0; step < overlapSearch && it != spans.begin(); ++step) {
        --it;
        if (address < it->end)
            return it->section;
    }
    return noSection;
}

QByteArray TargetNames::_codeName(size_t codeIndex, uint64_t address, size_t section) const
{
    const std::vector<CodeEntry>& entries = code[codeIndex].entries;
    auto it = std::upper_bound(entries.begin(), entries.end(), address,
                               [](uint64_t value, const CodeEntry& e) { return value < e.address; });
    if (it == entries.begin())
        return _sectionName(address, section);
    const Naming& naming = namingEntry[codeIndex][size_t(it - entries.begin()) - 1];
    const CodeEntry& chosen = entries[naming.entry];
    // A label inside the entry names what follows it, as objdump names it.
    const DataSymbol* inside = _symbolAtOrBefore(address, section);
    if (inside && inside->address > chosen.address && (inside->section == section || inside->section == SHN_XINDEX))
        return withOffset(inside->name, address - inside->address);
    if (!naming.name.isNull())
        return withOffset(naming.name, address - chosen.address);
    if (chosen.kind != CodeEntryKind::Gap)
        return withOffset(chosen.name, address - chosen.address);
    QByteArray base;
    uint64_t distance = 0;
    splitPieceName(chosen.name, &base, &distance);
    const QByteArray ranked = _rankedNameAt(codeIndex, chosen.address - distance);
    return withOffset(ranked.isEmpty() ? base : ranked, distance + (address - chosen.address));
}

// The name objdump ranks first among the entries at exactly address, for a
// piece named after them; empty where no entry but a piece starts there.
QByteArray TargetNames::_rankedNameAt(size_t codeIndex, uint64_t address) const
{
    const std::vector<CodeEntry>& entries = code[codeIndex].entries;
    const auto it = std::lower_bound(entries.begin(), entries.end(), address,
                                     [](const CodeEntry& e, uint64_t value) { return e.address < value; });
    if (it == entries.end() || it->address != address || it->kind == CodeEntryKind::Gap)
        return QByteArray();
    const Naming& naming = namingEntry[codeIndex][size_t(it - entries.begin())];
    return naming.name.isNull() ? entries[naming.entry].name : naming.name;
}

QByteArray TargetNames::_dataName(uint64_t address, size_t section) const
{
    const DataSymbol* symbol = _symbolAtOrBefore(address, section);
    if (symbol && symbol->address == address)
        return symbol->name;
    for (RelocationRange slot = relocationsIn(dynamic, address, address + 1); !slot.empty(); ++slot.first) {
        if (slot.first->symbolIndex != 0 && fillsGotSlot(slot.first->type))
            return slot.first->symbol;
    }
    if (section == noSection)
        return symbol && _namesUnsectioned(*symbol, address) ? withOffset(symbol->name, address - symbol->address)
                                                              : QByteArray();
    if (symbol)
        return withOffset(symbol->name, address - symbol->address);
    return _sectionName(address, section);
}

// Outside every section only a symbol that marks such a place itself (as
// __ehdr_start marks the file header) names what follows it, up to a page
// away and with no section between them.
bool TargetNames::_namesUnsectioned(const DataSymbol& symbol, uint64_t address) const
{
    const uint64_t reach = 0x1000;
    // The symbol lies at or before the address, so the subtraction cannot wrap. With a symbol at
    // 0x400000, 0x400fff is still within reach and 0x401000 is not.
    if (address - symbol.address >= reach || _sectionHolding(symbol.address) != noSection)
        return false;
    // The address itself is known to lie in no section, so it is enough that the first section
    // starting after the symbol also starts after the address.
    const auto next = std::upper_bound(spans.begin(), spans.end(), symbol.address,
                                       [](uint64_t value, const Span& s) { return value < s.start; });
    return next == spans.end() || next->start > address;
}

// The best-ranked symbol at the closest address at or before address in the
// section; with no section, the best one at or before address anywhere.
const DataSymbol* TargetNames::_symbolAtOrBefore(uint64_t address, size_t section) const
{
    const Place wanted{relocatable ? uint64_t(section) : 0, address};
    auto it = std::upper_bound(symbols.begin(), symbols.end(), wanted,
                               [&](const Place& value, const DataSymbol& s) { return value < _placeOf(s); });
    if (it == symbols.begin())
        return nullptr;
    --it;
    // In an object the search may step back into the symbols of a lower section, whose addresses
    // have nothing to do with this one.
    if (relocatable && it->section != section)
        return nullptr;
    // In a linked file a symbol before the section's start must not name its contents. The
    // symbol's own section index is not compared here.
    if (!relocatable && section != noSection && it->address < sectionStarts[section])
        return nullptr;
    const Place found = _placeOf(*it);
    // it is the last, and so worst-ranked, symbol at its address; this goes back to the first of
    // the run. The pointer leads into symbols and holds only while that vector is unchanged.
    return &*std::lower_bound(symbols.begin(), it, found,
                              [&](const DataSymbol& s, const Place& value) { return _placeOf(s) < value; });
}

TargetNames::Place TargetNames::_placeOf(const DataSymbol& symbol) const
{
    return Place{relocatable ? uint64_t(symbol.section) : 0, symbol.address};
}

// The symbol objdump would print names an entry's address: the best-ranked
// symbol defined there in the entry's section, an alias among the entries or
// not (a size-0 exported function inside an unwind-table function, a function
// sharing its address with a plain label). Found once for each run of entries
// at one address, so that no lookup walks the run.
std::vector<TargetNames::Naming> TargetNames::_namingEntries(const SectionCode& section) const
{
    const std::vector<CodeEntry>& entries = section.entries;
    std::vector<Naming> naming(entries.size());
    for (size_t first = 0; first < entries.size();) {
        size_t end = first + 1;
        while (end < entries.size() && entries[end].address == entries[first].address)
            ++end;
        const DataSymbol* best = _bestSymbolAt(entries[first].address, section.section);
        Naming chosen{first, QByteArray()};
        if (best) {
            const auto named = std::find_if(entries.begin() + std::ptrdiff_t(first), entries.begin() + std::ptrdiff_t(end),
                                            [&](const CodeEntry& e) { return e.name == best->name; });
            if (named != entries.begin() + std::ptrdiff_t(end))
                chosen.entry = size_t(named - entries.begin());
            else
                chosen.name = best->name;
        }
        std::fill(naming.begin() + std::ptrdiff_t(first), naming.begin() + std::ptrdiff_t(end), chosen);
        first = end;
    }
    return naming;
}

// The best-ranked symbol at exactly address defined in the section, or null.
const DataSymbol* TargetNames::_bestSymbolAt(uint64_t address, size_t section) const
{
    const Place wanted{relocatable ? uint64_t(section) : 0, address};
    auto it = std::lower_bound(symbols.begin(), symbols.end(), wanted,
                               [&](const DataSymbol& s, const Place& value) { return _placeOf(s) < value; });
    for (; it != symbols.end() && _placeOf(*it) == wanted; ++it) {
        if (it->section == section || it->section == SHN_XINDEX)
            return &*it;
    }
    return nullptr;
}

QByteArray TargetNames::_sectionName(uint64_t address, size_t section) const
{
    // Needs a valid section index and an address not below the section's start, or the difference
    // would wrap. At the start itself the bare section name results.
    return withOffset(sectionNames[section], address - sectionStarts[section]);
}

std::vector<DataSymbol> fileDataSymbols(const ElfFile& elf)
{
    const ElfFile::SymbolTable kind = elf.symbols(ElfFile::SymbolTable::Static).size() < 2
                                          ? ElfFile::SymbolTable::Dynamic
                                          : ElfFile::SymbolTable::Static;
    const ElfFile::Symbols& table = elf.symbolTable(kind);
    // A dynamic symbol is named with its version, as objdump names it.
    const std::vector<QByteArray> suffixes = kind == ElfFile::SymbolTable::Dynamic && table.section != 0
                                                 ? dynamicSymbolSuffixes(elf.bytes(), elf.sections(), table.section)
                                                 : std::vector<QByteArray>();
    NameBudget budget(elf.bytes());
    NameTable strings = elf.names(kind, &budget);
    std::vector<DataSymbol> symbols;
    for (size_t index = 0; index < table.entries.size(); ++index) {
        const Elf64_Sym& entry = table.entries[index];
        const uint8_t type = ELF64_ST_TYPE(entry.st_info);
        if (type == STT_SECTION || type == STT_FILE || type == STT_TLS || entry.st_shndx == SHN_UNDEF
            || entry.st_shndx == SHN_COMMON)
            continue;
        QByteArray name = strings.name(entry.st_name);
        if (name.isEmpty())
            continue;
        DataSymbol symbol;
        symbol.address = entry.st_value;
        symbol.size = entry.st_size;
        symbol.section = entry.st_shndx;
        symbol.name = std::move(name);
        if (index < suffixes.size())
            symbol.name += suffixes[index];
        // objdump ranks an indirect function as no function: its flag for
        // functions is the symbol type FUNC alone.
        symbol.function = type == STT_FUNC;
        symbol.object = type == STT_OBJECT;
        symbol.global = ELF64_ST_BIND(entry.st_info) == STB_GLOBAL;
        symbols.push_back(std::move(symbol));
    }
    return symbols;
}
