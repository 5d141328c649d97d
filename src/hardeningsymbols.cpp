#include "hardeningsymbols.h"

#include "bytereader.h"
#include "elffile.h"
#include "elfhardening.h"

#include <QSet>

#include <algorithm>
#include <string_view>
#include <unordered_map>
#include <unordered_set>

namespace {

const uint64_t symbolEntrySize = 24;
const uint64_t relaEntrySize = 24;
const uint64_t longestName = 4096;
// The longest PLT entry looked into for its indirect jump.
const uint64_t pltEntryBytes = 16;
// A program has two or three PLT sections; a hostile file may claim
// thousands, each looked through for every call.
const size_t mostPltSections = 4;

bool isStackCheck(std::string_view name)
{
    return name.substr(0, 11) == "__stack_chk";
}

// "__NAME_chk" gives NAME; anything else gives an empty view.
std::string_view checkedBase(std::string_view name)
{
    if (name.size() <= 6 || name.substr(0, 2) != "__" || name.substr(name.size() - 4) != "_chk" || isStackCheck(name))
        return {};
    return name.substr(2, name.size() - 6);
}

bool isCfiName(std::string_view name)
{
    const auto endsWith = [&](std::string_view tail) {
        return name.size() > tail.size() && name.substr(name.size() - tail.size()) == tail;
    };
    return name == "__cfi_check" || name == "__cfi_slowpath" || name == "__cfi_slowpath_diag" || endsWith(".cfi")
           || endsWith(".cfi_jt");
}

const std::unordered_set<std::string_view>& fortifiableSet()
{
    static const std::unordered_set<std::string_view> names = [] {
        std::unordered_set<std::string_view> set;
        for (const QByteArray& name : fortifiableFunctions())
            set.insert(std::string_view(name.constData(), size_t(name.size())));
        return set;
    }();
    return names;
}

// The table the reader found, as far as its entries lie in the file, and where:
// its section, or the dynamic entry that led the loader to it.
void foundTable(const ElfFile::Symbols& found, HardeningSymbolTable* table)
{
    table->present = true;
    table->place = found.dynamicEntry ? QStringLiteral("DT_SYMTAB, dynamic entry %1").arg(*found.dynamicEntry)
                                      : QStringLiteral("section %1").arg(found.section);
    table->offset = found.offset;
    table->count = found.inFile;
    table->stated = found.stated;
    table->strings = found.strings;
}

void readTable(const ElfFile& elf, ElfFile::SymbolTable kind, HardeningSymbolTable* table)
{
    const bool statics = kind == ElfFile::SymbolTable::Static;
    table->name = statics ? ".symtab" : ".dynsym";
    table->record = statics ? elfHardeningItem::SymbolRecord : elfHardeningItem::DynSymbolRecord;
    const ElfFile::Symbols& found = elf.symbolTable(kind);
    if (found.found())
        foundTable(found, table);
}

// The fields of an entry that the summary looks at; the name without the
// version that ".symtab" may append ("f@GLIBC_2.2.5").
struct Entry
{
    std::string_view name;
    unsigned char type;
    uint16_t section;
    uint64_t value;
};

Entry readEntry(const ByteReader& file, const HardeningSymbolTable& table, uint64_t index)
{
    const uint64_t at = table.offset + symbolEntrySize * index;
    Entry entry{{}, uint8_t(file.u32At(at + 4) & 0xf), file.u16At(at + 6), file.u64At(at + 8)};
    const uint64_t nameOffset = file.u32At(at);
    if (nameOffset < table.strings.size) {
        const uint64_t start = table.strings.offset + nameOffset;
        uint64_t length = 0;
        const char* text = file.string(start, start + std::min(longestName, table.strings.size - nameOffset), &length);
        entry.name = std::string_view(text, size_t(length));
        entry.name = entry.name.substr(0, entry.name.find('@'));
    }
    return entry;
}

HardeningSymbol symbolOf(std::string_view name, const HardeningSymbolTable& table, uint64_t index)
{
    return HardeningSymbol{QByteArray(name.data(), qsizetype(name.size())), QByteArray(), table.name, table.record,
                           size_t(index)};
}

// Adds the symbol to list unless one of its name is there already.
void addDistinct(std::vector<HardeningSymbol>* list, QSet<QByteArray>* seen, HardeningSymbol symbol)
{
    if (seen->contains(symbol.name))
        return;
    seen->insert(symbol.name);
    list->push_back(std::move(symbol));
}

// The direct calls and jumps (E8 and E9 with a 32-bit displacement) of a
// static program's code, found by their bytes: the functions are known by
// their addresses, and a call through the program's own PLT to an IFUNC is
// followed to the function its R_X86_64_IRELATIVE relocation names. Code
// sections and relocation sections are each read up to the file's size in
// all, however many of them overlap.
class CallScan
{
public:
    CallScan(const ByteReader& bytes, const std::vector<Elf64_Phdr>& programTable, const SectionTable& sectionTable)
        : file(bytes), programs(programTable), sections(sectionTable)
    {
        readIrelative();
    }

    // The addresses among wanted that the code calls or jumps to.
    std::unordered_set<uint64_t> called(const std::unordered_set<uint64_t>& wanted) const
    {
        std::unordered_set<uint64_t> found;
        uint64_t budget = file.size();
        forEachCodeArea([&](FileRange range, uint64_t address) {
            range.size = std::min(range.size, budget);
            budget -= range.size;
            const unsigned char* code = file.at(range.offset, range.size);
            for (uint64_t i = 0; code && i + 5 <= range.size; ++i) {
                if (code[i] != 0xe8 && code[i] != 0xe9)
                    continue;
                const int32_t displacement = int32_t(uint32_t(code[i + 1]) | uint32_t(code[i + 2]) << 8
                                                     | uint32_t(code[i + 3]) << 16 | uint32_t(code[i + 4]) << 24);
                const uint64_t target = address + i + 5 + uint64_t(int64_t(displacement));
                if (wanted.count(target))
                    found.insert(target);
                else if (const uint64_t resolved = throughPlt(target); resolved && wanted.count(resolved))
                    found.insert(resolved);
            }
        });
        return found;
    }

private:
    template<typename Visit>
    void forEachCodeArea(Visit visit) const
    {
        if (sections.count() > 1) {
            for (size_t i = 1; i < sections.count(); ++i) {
                if (ElfFile::holdsCode(sections.headers[i], sections.names[i]))
                    visit(sections.bytesOf(file, i), sections.headers[i].sh_addr);
            }
            return;
        }
        for (const Elf64_Phdr& program : programs)
            if (program.p_type == PT_LOAD && (program.p_flags & PF_X))
                visit(rangeInFile(file, program.p_offset, program.p_filesz), program.p_vaddr);
    }

    void readIrelative()
    {
        uint64_t budget = file.size();
        for (size_t i = 1; i < sections.count(); ++i) {
            if (sections.headers[i].sh_type != SHT_RELA)
                continue;
            FileRange range = sections.bytesOf(file, i);
            range.size = std::min(range.size, budget);
            budget -= range.size;
            for (uint64_t at = range.offset; at + relaEntrySize <= range.offset + range.size; at += relaEntrySize)
                if (ELF64_R_TYPE(file.u64At(at + 8)) == R_X86_64_IRELATIVE)
                    irelative[file.u64At(at)] = file.u64At(at + 16);
        }
        for (size_t i = 1; i < sections.count(); ++i) {
            const QByteArray& name = sections.names[i];
            if ((name.startsWith(".plt") || name.startsWith(".iplt")) && plts.size() < mostPltSections)
                plts.push_back(i);
        }
    }

    // The function an IFUNC's PLT entry at target leads to, or 0: the entry's
    // "jmp *SLOT(%rip)" names the slot that the relocation fills.
    uint64_t throughPlt(uint64_t target) const
    {
        if (irelative.empty())
            return 0;
        for (const size_t index : plts) {
            const Elf64_Shdr& plt = sections.headers[index];
            if (target < plt.sh_addr || target - plt.sh_addr >= plt.sh_size)
                continue;
            const uint64_t at = plt.sh_offset + (target - plt.sh_addr);
            for (uint64_t i = 0; i + 6 <= pltEntryBytes; ++i) {
                if (file.u16At(at + i) != 0x25ff)
                    continue;
                const uint64_t slot = target + i + 6 + uint64_t(int64_t(int32_t(file.u32At(at + i + 2))));
                const auto found = irelative.find(slot);
                return found == irelative.end() ? 0 : found->second;
            }
        }
        return 0;
    }

    const ByteReader& file;
    const std::vector<Elf64_Phdr>& programs;
    const SectionTable& sections;
    std::unordered_map<uint64_t, uint64_t> irelative;
    std::vector<size_t> plts;
};

// The functions a static program defines that count when called: its checked
// ones and those that have a checked form, by address (the first name of each).
struct Callees
{
    std::unordered_map<uint64_t, HardeningSymbol> checked;
    std::unordered_map<uint64_t, HardeningSymbol> fortifiable;
};

class Walk
{
public:
    Walk(const ByteReader& bytes, HardeningSymbols* found) : file(bytes), symbols(found) {}

    void table(const HardeningSymbolTable& table, bool importsHere, Callees* callees)
    {
        for (uint64_t i = 1; i < table.count; ++i) {
            const Entry entry = readEntry(file, table, i);
            if (entry.name.empty())
                continue;
            facts(entry, table, i);
            if (entry.section == SHN_UNDEF) {
                if (importsHere)
                    fortification(entry.name, table, i, &symbols->fortified, &symbols->fortifiable);
            } else if (callees && ElfFile::isFunctionType(entry.type) && entry.value != 0) {
                callee(entry, table, i, callees);
            }
        }
    }

    void fortification(std::string_view name, const HardeningSymbolTable& table, uint64_t index,
                       std::vector<HardeningSymbol>* checked, std::vector<HardeningSymbol>* plain)
    {
        fortification(symbolOf(name, table, index), checked, plain);
    }

    // A checked function counts among both; a plain one among the second.
    void fortification(const HardeningSymbol& symbol, std::vector<HardeningSymbol>* checked,
                       std::vector<HardeningSymbol>* plain)
    {
        const std::string_view name(symbol.name.constData(), size_t(symbol.name.size()));
        const std::string_view base = checkedBase(name);
        if (!base.empty())
            addDistinct(checked, &checkedSeen, symbol);
        const std::string_view function = base.empty() ? name : base;
        if (fortifiableSet().count(function)) {
            HardeningSymbol plainSymbol = symbol;
            if (!base.empty())
                plainSymbol.entryName = symbol.name;
            plainSymbol.name = QByteArray(function.data(), qsizetype(function.size()));
            addDistinct(plain, &plainSeen, std::move(plainSymbol));
        }
    }

private:
    void facts(const Entry& entry, const HardeningSymbolTable& table, uint64_t index)
    {
        if (symbols->canary.name.isEmpty() && (entry.name == "__stack_chk_fail" || entry.name == "__stack_chk_guard"))
            symbols->canary = symbolOf(entry.name, table, index);
        if (symbols->safestack.name.isEmpty()
            && (entry.name == "__safestack_init" || entry.name == "__safestack_unsafe_stack_ptr"))
            symbols->safestack = symbolOf(entry.name, table, index);
        if (symbols->cfi.name.isEmpty() && isCfiName(entry.name))
            symbols->cfi = symbolOf(entry.name, table, index);
    }

    static void callee(const Entry& entry, const HardeningSymbolTable& table, uint64_t index, Callees* callees)
    {
        // Aliases share an address, and the first name of the list there
        // stands for all of them: "___sprintf_chk" is "__sprintf_chk".
        const std::string_view base = checkedBase(entry.name);
        if (!fortifiableSet().count(base.empty() ? entry.name : base))
            return;
        if (!base.empty())
            callees->checked.emplace(entry.value, symbolOf(entry.name, table, index));
        callees->fortifiable.emplace(entry.value, symbolOf(entry.name, table, index));
    }

    const ByteReader& file;
    HardeningSymbols* symbols;
    QSet<QByteArray> checkedSeen;
    QSet<QByteArray> plainSeen;
};

bool byTableOrder(const HardeningSymbol& a, const HardeningSymbol& b)
{
    return a.record != b.record ? a.record > b.record : a.index < b.index;
}

} // namespace

QString HardeningSymbol::text() const
{
    const QString shown = entryName.isEmpty() ? QString::fromUtf8(name)
                                              : QString::fromUtf8(name) + QStringLiteral(" as ") + QString::fromUtf8(entryName);
    return QStringLiteral("%1 (%2 entry %3)").arg(shown, QLatin1String(table)).arg(index);
}

HardeningSymbols readHardeningSymbols(const ElfFile& elf, bool selfContained)
{
    const ByteReader& file = elf.bytes();
    const Elf64_Ehdr& header = elf.header();
    const std::vector<Elf64_Phdr>& programs = elf.programs();
    const SectionTable& sections = elf.sections();
    HardeningSymbols symbols;
    readTable(elf, ElfFile::SymbolTable::Static, &symbols.symtab);
    readTable(elf, ElfFile::SymbolTable::Dynamic, &symbols.dynsym);
    const bool relocatable = header.e_type == ET_REL;
    Walk walk(file, &symbols);
    Callees callees;
    Callees* ownCallees = selfContained && header.e_machine == EM_X86_64 ? &callees : nullptr;
    // The loader's table first: it names what the file imports; an object's
    // imports are its undefined ".symtab" entries.
    walk.table(symbols.dynsym, !relocatable, ownCallees);
    walk.table(symbols.symtab, relocatable, ownCallees);
    if (!ownCallees || (callees.checked.empty() && callees.fortifiable.empty()))
        return symbols;
    std::unordered_set<uint64_t> wanted;
    for (const auto& [address, symbol] : callees.checked)
        wanted.insert(address);
    for (const auto& [address, symbol] : callees.fortifiable)
        wanted.insert(address);
    const std::unordered_set<uint64_t> called = CallScan(file, programs, sections).called(wanted);
    std::vector<HardeningSymbol> checked;
    std::vector<HardeningSymbol> plain;
    for (const uint64_t address : called) {
        if (const auto it = callees.checked.find(address); it != callees.checked.end())
            checked.push_back(it->second);
        if (const auto it = callees.fortifiable.find(address); it != callees.fortifiable.end())
            plain.push_back(it->second);
    }
    std::sort(checked.begin(), checked.end(), byTableOrder);
    std::sort(plain.begin(), plain.end(), byTableOrder);
    for (const HardeningSymbol& symbol : checked)
        walk.fortification(symbol, &symbols.fortified, &symbols.fortifiable);
    for (const HardeningSymbol& symbol : plain)
        walk.fortification(symbol, &symbols.fortified, &symbols.fortifiable);
    return symbols;
}
