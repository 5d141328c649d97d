#include "elfrelocs.h"

#include "elfnames.h"

#include <algorithm>
#include <map>
#include <unordered_map>
#include <utility>

namespace {

const uint64_t symbolEntrySize = 24;
const uint64_t relaEntrySize = 24;
const uint64_t relEntrySize = 16;

// The string table that the section at index links to.
FileRange linkedStrings(const ByteReader& file, const SectionTable& sections, size_t index)
{
    return index == 0 || index >= sections.count() ? FileRange{}
                                                   : sections.bytesOf(file, sections.headers[index].sh_link);
}

// A symbol table read in place: entries are decoded one at a time when a
// relocation names them, so a table is never copied whole. Its names are
// shared and paid as NameTable does.
class SymbolTable
{
public:
    SymbolTable(const ByteReader& file, const SectionTable& sections, size_t index, NameBudget* budget)
        : strings(file, linkedStrings(file, sections, index), budget)
    {
        if (index == 0 || index >= sections.count())
            return;
        const FileRange range = sections.bytesOf(file, index);
        entries = file.slice(range.offset, range.size);
    }

    uint64_t count() const { return entries.size() / symbolEntrySize; }

    // False for an index outside the table.
    bool symbol(uint64_t index, Elf64_Sym* out) const
    {
        if (index >= count())
            return false;
        const uint64_t at = index * symbolEntrySize;
        out->st_name = entries.u32At(at);
        entries.u8(at + 4, &out->st_info);
        out->st_shndx = entries.u16At(at + 6);
        out->st_value = entries.u64At(at + 8);
        out->st_size = entries.u64At(at + 16);
        return true;
    }

    QByteArray name(const Elf64_Sym& symbol) { return strings.name(symbol.st_name); }

private:
    ByteReader entries{nullptr, 0};
    NameTable strings;
};

const QByteArray unknownSymbol("*unknown*");

// How objdump -dr names a symbol of the static table: by its name, or, for a
// section symbol or a nameless one, by the section it stands for.
QByteArray objectSymbolName(SymbolTable& symbols, const SectionTable& sections, uint32_t index)
{
    Elf64_Sym symbol{};
    if (index == 0)
        return QByteArray("*ABS*");
    if (!symbols.symbol(index, &symbol))
        return unknownSymbol;
    if (ELF64_ST_TYPE(symbol.st_info) != STT_SECTION) {
        const QByteArray name = symbols.name(symbol);
        if (!name.isEmpty())
            return name;
    }
    switch (symbol.st_shndx) {
    case SHN_UNDEF:
        return QByteArray("*UND*");
    case SHN_ABS:
        return QByteArray("*ABS*");
    case SHN_COMMON:
        return QByteArray("*COM*");
    default:
        return symbol.st_shndx < sections.count() ? sections.names[symbol.st_shndx] : unknownSymbol;
    }
}

// The versions of the dynamic symbols: the indexes of each symbol table's
// ".gnu.version", and the names of the version definitions and needs they refer
// to, read once for the whole file. A number named twice keeps its first name.
// Each chain is walked at most as many steps as its section holds entries, and
// all chains together at most as many as the whole file could hold, so neither
// a loop of next offsets nor many section headers over one table multiply the
// work.
class SymbolVersions
{
public:
    SymbolVersions(const ByteReader& file, const SectionTable& sections, NameBudget* names)
        : steps(file.size() / smallestEntry), budget(names)
    {
        for (size_t i = 0; i < sections.count(); ++i) {
            const Elf64_Shdr& header = sections.headers[i];
            if (header.sh_type == SHT_GNU_versym) {
                const FileRange range = sections.bytesOf(file, i);
                versymOf.insert_or_assign(header.sh_link, file.slice(range.offset, range.size));
            } else if (header.sh_type == SHT_GNU_verdef) {
                readDefinitions(file, sections, i);
            } else if (header.sh_type == SHT_GNU_verneed) {
                readNeeds(file, sections, i);
            }
        }
    }

    // "@VERSION", "@@VERSION" or nothing, for the symbol at index of the
    // symbol table at section index table.
    QByteArray suffix(size_t table, uint64_t index, bool undefined) const
    {
        const auto versym = versymOf.find(table);
        uint16_t raw = 0;
        if (versym == versymOf.end() || !versym->second.u16(2 * index, &raw))
            return QByteArray();
        bool hidden = (raw & 0x8000) != 0;
        const uint16_t number = raw & 0x7fff;
        QByteArray version;
        if (number == 0)
            return QByteArray();
        if (number == 1 && (definitions.empty() || baseDefinedFirst)) {
            version = "Base";
        } else if (const auto defined = definitions.find(number); defined != definitions.end()) {
            version = defined->second;
        } else if (const auto needed = needs.find(number); needed != needs.end()) {
            version = needed->second;
            hidden = true;
        }
        if (version.isEmpty())
            return QByteArray();
        return (hidden || undefined ? "@" : "@@") + version;
    }

private:
    // Elf64_Verneed and Elf64_Vernaux; Elf64_Verdef is larger.
    static constexpr uint64_t smallestEntry = 16;

    // Takes one step of the file's budget and of the section's.
    bool step(uint64_t* sectionSteps)
    {
        if (steps == 0 || *sectionSteps == 0)
            return false;
        --steps;
        --*sectionSteps;
        return true;
    }

    // Elf64_Verdef entries (20 bytes) chained by vd_next, each naming its
    // version by its first Elf64_Verdaux (8 bytes), reached by vd_aux.
    void readDefinitions(const ByteReader& file, const SectionTable& sections, size_t index)
    {
        const FileRange range = sections.bytesOf(file, index);
        const ByteReader table = file.slice(range.offset, range.size);
        NameTable strings(file, linkedStrings(file, sections, index), budget);
        uint64_t sectionSteps = table.size() / 20;
        uint64_t at = 0;
        for (bool first = true; table.fits(at, 20) && step(&sectionSteps); first = false) {
            const uint16_t flags = table.u16At(at + 2);
            const uint16_t number = table.u16At(at + 4);
            uint32_t nameAt = 0;
            if (table.u32(at + table.u32At(at + 12), &nameAt) && !definitions.count(number))
                definitions.emplace(number, strings.name(nameAt));
            if (first)
                baseDefinedFirst = (flags & VER_FLG_BASE) != 0;
            const uint32_t next = table.u32At(at + 16);
            if (next == 0)
                break;
            at += next;
        }
    }

    // Elf64_Verneed entries (16 bytes) chained by vn_next, each with a chain of
    // Elf64_Vernaux entries (16 bytes) from vn_aux by vna_next, whose vna_other
    // is the version index ".gnu.version" uses.
    void readNeeds(const ByteReader& file, const SectionTable& sections, size_t index)
    {
        const FileRange range = sections.bytesOf(file, index);
        const ByteReader table = file.slice(range.offset, range.size);
        NameTable strings(file, linkedStrings(file, sections, index), budget);
        uint64_t sectionSteps = table.size() / 16;
        uint64_t at = 0;
        while (table.fits(at, 16) && step(&sectionSteps)) {
            uint64_t aux = at + table.u32At(at + 8);
            while (table.fits(aux, 16) && step(&sectionSteps)) {
                const uint16_t number = table.u16At(aux + 6);
                if (!needs.count(number))
                    needs.emplace(number, strings.name(table.u32At(aux + 8)));
                const uint32_t next = table.u32At(aux + 12);
                if (next == 0)
                    break;
                aux += next;
            }
            const uint32_t next = table.u32At(at + 12);
            if (next == 0)
                break;
            at += next;
        }
    }

    uint64_t steps;
    NameBudget* budget;
    // By the index of the symbol table each one links to; the last one read wins.
    std::unordered_map<size_t, ByteReader> versymOf;
    std::unordered_map<uint16_t, QByteArray> definitions;
    std::unordered_map<uint16_t, QByteArray> needs;
    bool baseDefinedFirst = false;
};

// The names of one dynamic symbol table's symbols with their versions. A
// versioned name is a copy of its own, paid from the budget; the names of the
// symbols met last are kept in a few slots, so that relocations naming one
// symbol share one copy.
class VersionedNames
{
public:
    VersionedNames(const ByteReader& file, const SectionTable& sections, size_t index, const SymbolVersions& known,
                   NameBudget* names)
        : symbols(file, sections, index, names), table(index), versions(known), budget(names)
    {
    }

    QByteArray name(uint32_t index)
    {
        if (index == 0)
            return QByteArray("*ABS*");
        Slot& slot = recent[(uint64_t(index) * 0x9e3779b97f4a7c15u) >> (64 - slotBits)];
        if (slot.used && slot.index == index)
            return slot.name;
        Elf64_Sym symbol{};
        if (!symbols.symbol(index, &symbol))
            return unknownSymbol;
        const QByteArray plain = symbols.name(symbol);
        const QByteArray suffix = versions.suffix(table, index, symbol.st_shndx == SHN_UNDEF);
        slot = Slot{index, suffix.isEmpty() ? plain : budget->charged(plain + suffix), true};
        return slot.name;
    }

private:
    static constexpr int slotBits = 6;

    struct Slot
    {
        uint32_t index = 0;
        QByteArray name;
        bool used = false;
    };

    SymbolTable symbols;
    size_t table;
    const SymbolVersions& versions;
    NameBudget* budget;
    Slot recent[1 << slotBits];
};

bool isRelocationTable(const Elf64_Shdr& header)
{
    return header.sh_type == SHT_RELA || header.sh_type == SHT_REL;
}

// The symbol table a relocation table refers to, when it is of the given type.
bool linksTo(const SectionTable& sections, const Elf64_Shdr& header, uint32_t symbolTableType)
{
    return header.sh_link < sections.count() && sections.headers[header.sh_link].sh_type == symbolTableType;
}

// Reads the entries of the table at index, at most *budget of them: the budget
// starts at what the whole file could hold, however many tables share its bytes.
template<typename NameOf>
void readTable(const ByteReader& file, const SectionTable& sections, size_t index, uint64_t* budget,
               const NameOf& nameOf, std::vector<Relocation>* out)
{
    const Elf64_Shdr& header = sections.headers[index];
    const bool withAddend = header.sh_type == SHT_RELA;
    const uint64_t entrySize = withAddend ? relaEntrySize : relEntrySize;
    const FileRange range = sections.bytesOf(file, index);
    const ByteReader table = file.slice(range.offset, range.size);
    const uint64_t count = std::min(*budget, table.size() / entrySize);
    *budget -= count;
    // No reserve: for table after table it would grow the list to the exact
    // sum each time, copying it whole once per table.
    for (uint64_t i = 0; i < count; ++i) {
        const uint64_t at = i * entrySize;
        const uint64_t info = table.u64At(at + 8);
        Relocation relocation;
        relocation.offset = table.u64At(at);
        relocation.type = uint32_t(ELF64_R_TYPE(info));
        relocation.symbolIndex = uint32_t(ELF64_R_SYM(info));
        relocation.addend = withAddend ? int64_t(table.u64At(at + 16)) : 0;
        relocation.symbol = nameOf(relocation.symbolIndex);
        out->push_back(std::move(relocation));
    }
}

void sortByOffset(std::vector<Relocation>* relocations)
{
    std::stable_sort(relocations->begin(), relocations->end(),
                     [](const Relocation& a, const Relocation& b) { return a.offset < b.offset; });
}

const char* const typeNames[] = {
    "R_X86_64_NONE",       "R_X86_64_64",          "R_X86_64_PC32",        "R_X86_64_GOT32",
    "R_X86_64_PLT32",      "R_X86_64_COPY",        "R_X86_64_GLOB_DAT",    "R_X86_64_JUMP_SLOT",
    "R_X86_64_RELATIVE",   "R_X86_64_GOTPCREL",    "R_X86_64_32",          "R_X86_64_32S",
    "R_X86_64_16",         "R_X86_64_PC16",        "R_X86_64_8",           "R_X86_64_PC8",
    "R_X86_64_DTPMOD64",   "R_X86_64_DTPOFF64",    "R_X86_64_TPOFF64",     "R_X86_64_TLSGD",
    "R_X86_64_TLSLD",      "R_X86_64_DTPOFF32",    "R_X86_64_GOTTPOFF",    "R_X86_64_TPOFF32",
    "R_X86_64_PC64",       "R_X86_64_GOTOFF64",    "R_X86_64_GOTPC32",     "R_X86_64_GOT64",
    "R_X86_64_GOTPCREL64", "R_X86_64_GOTPC64",     "R_X86_64_GOTPLT64",    "R_X86_64_PLTOFF64",
    "R_X86_64_SIZE32",     "R_X86_64_SIZE64",      "R_X86_64_GOTPC32_TLSDESC", "R_X86_64_TLSDESC_CALL",
    "R_X86_64_TLSDESC",    "R_X86_64_IRELATIVE",   "R_X86_64_RELATIVE64",  "R_X86_64_PC32_BND",
    "R_X86_64_PLT32_BND",  "R_X86_64_GOTPCRELX",   "R_X86_64_REX_GOTPCRELX", "R_X86_64_CODE_4_GOTPCRELX",
    "R_X86_64_CODE_4_GOTTPOFF", "R_X86_64_CODE_4_GOTPC32_TLSDESC",
};

QByteArray hexNumber(uint64_t value)
{
    return "0x" + QByteArray::number(qulonglong(value), 16);
}

} // namespace

std::vector<SectionRelocations> objectRelocations(const ByteReader& file, const SectionTable& sections)
{
    std::map<size_t, std::vector<Relocation>> bySection;
    uint64_t budget = file.size() / relEntrySize;
    NameBudget names(file);
    for (size_t i = 0; i < sections.count(); ++i) {
        const Elf64_Shdr& header = sections.headers[i];
        if (!isRelocationTable(header) || !linksTo(sections, header, SHT_SYMTAB) || header.sh_info == 0
            || header.sh_info >= sections.count())
            continue;
        SymbolTable symbols(file, sections, header.sh_link, &names);
        readTable(file, sections, i, &budget,
                  [&](uint32_t index) { return objectSymbolName(symbols, sections, index); },
                  &bySection[header.sh_info]);
    }
    std::vector<SectionRelocations> result;
    result.reserve(bySection.size());
    for (auto& [section, relocations] : bySection) {
        sortByOffset(&relocations);
        result.push_back(SectionRelocations{section, std::move(relocations)});
    }
    return result;
}

std::vector<Relocation> dynamicRelocations(const ByteReader& file, const SectionTable& sections)
{
    std::vector<Relocation> result;
    uint64_t budget = file.size() / relEntrySize;
    NameBudget names(file);
    const SymbolVersions versions(file, sections, &names);
    for (size_t i = 0; i < sections.count(); ++i) {
        const Elf64_Shdr& header = sections.headers[i];
        if (!isRelocationTable(header) || !linksTo(sections, header, SHT_DYNSYM))
            continue;
        VersionedNames symbols(file, sections, header.sh_link, versions, &names);
        readTable(file, sections, i, &budget, [&](uint32_t index) { return symbols.name(index); },
                  &result);
    }
    sortByOffset(&result);
    return result;
}

RelocationRange relocationsIn(const std::vector<Relocation>& sorted, uint64_t begin, uint64_t end)
{
    const auto byOffset = [](const Relocation& r, uint64_t value) { return r.offset < value; };
    const auto first = std::lower_bound(sorted.begin(), sorted.end(), begin, byOffset);
    const auto last = std::lower_bound(first, sorted.end(), std::max(begin, end), byOffset);
    return RelocationRange{sorted.data() + (first - sorted.begin()), sorted.data() + (last - sorted.begin())};
}

QByteArray relocationTypeName(uint32_t type)
{
    if (type < sizeof(typeNames) / sizeof(typeNames[0]))
        return QByteArray(typeNames[type]);
    return "R_X86_64_" + hexNumber(type);
}

QByteArray relocationTarget(const Relocation& relocation)
{
    if (relocation.addend == 0)
        return relocation.symbol;
    // The magnitude is taken unsigned, so that the most negative addend prints too.
    const uint64_t raw = uint64_t(relocation.addend);
    return relocation.addend < 0 ? relocation.symbol + '-' + hexNumber(0 - raw) : relocation.symbol + '+' + hexNumber(raw);
}

QByteArray formatRelocation(const Relocation& relocation)
{
    return relocationTypeName(relocation.type) + ' ' + relocationTarget(relocation);
}

std::vector<QByteArray> dynamicSymbolSuffixes(const ByteReader& file, const SectionTable& sections, size_t table)
{
    NameBudget names(file);
    const SymbolVersions versions(file, sections, &names);
    const SymbolTable symbols(file, sections, table, &names);
    std::vector<QByteArray> suffixes(size_t(symbols.count()));
    Elf64_Sym symbol{};
    for (uint64_t i = 1; i < symbols.count() && symbols.symbol(i, &symbol); ++i)
        suffixes[size_t(i)] = versions.suffix(table, i, symbol.st_shndx == SHN_UNDEF);
    return suffixes;
}
