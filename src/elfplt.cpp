#include "elfplt.h"

#include "bytereader.h"

#include <algorithm>

namespace {

const uint64_t relocationEntrySize = 24;

// A dynamic relocation of a GOT slot that a PLT entry jumps through.
struct SlotRelocation
{
    uint64_t slot = 0;
    uint64_t symbol = 0;
    int64_t addend = 0;
};

bool namesPltSlot(uint32_t type)
{
    return type == R_X86_64_JUMP_SLOT || type == R_X86_64_GLOB_DAT || type == R_X86_64_IRELATIVE
        || type == R_X86_64_TLSDESC;
}

// The slot relocations of every SHT_RELA section but those of the static symbol
// table (kept by "ld -q"), whose symbol indexes are not ".dynsym"'s. The entries
// read stop at as many as the whole file could hold, however many sections
// share the same bytes. For a slot relocated twice the first relocation counts.
std::vector<SlotRelocation> slotRelocations(const ByteReader& file, const std::vector<Elf64_Shdr>& sections)
{
    std::vector<SlotRelocation> relocations;
    uint64_t budget = file.size() / relocationEntrySize;
    for (const Elf64_Shdr& section : sections) {
        if (section.sh_type != SHT_RELA
            || (section.sh_link < sections.size() && sections[section.sh_link].sh_type == SHT_SYMTAB))
            continue;
        const ByteReader table = file.slice(section.sh_offset, section.sh_size);
        const uint64_t count = std::min(budget, table.size() / relocationEntrySize);
        budget -= count;
        for (uint64_t i = 0; i < count; ++i) {
            const uint64_t at = i * relocationEntrySize;
            const uint64_t info = table.u64At(at + 8);
            if (namesPltSlot(uint32_t(ELF64_R_TYPE(info))))
                relocations.push_back({table.u64At(at), ELF64_R_SYM(info), int64_t(table.u64At(at + 16))});
        }
    }
    std::stable_sort(relocations.begin(), relocations.end(),
                     [](const SlotRelocation& a, const SlotRelocation& b) { return a.slot < b.slot; });
    return relocations;
}

const SlotRelocation* relocationOf(const std::vector<SlotRelocation>& relocations, uint64_t slot)
{
    auto it = std::lower_bound(relocations.begin(), relocations.end(), slot,
                               [](const SlotRelocation& r, uint64_t value) { return r.slot < value; });
    return it != relocations.end() && it->slot == slot ? &*it : nullptr;
}

bool bytesAre(const ByteReader& bytes, uint64_t at, const QByteArray& expected)
{
    const unsigned char* p = bytes.at(at, uint64_t(expected.size()));
    return p && std::equal(expected.begin(), expected.end(), p,
                           [](char e, unsigned char b) { return static_cast<unsigned char>(e) == b; });
}

const QByteArray endbr64 = QByteArray::fromHex("f30f1efa");
const QByteArray bnd = QByteArray::fromHex("f2");
const QByteArray indirectJump = QByteArray::fromHex("ff25");
const uint64_t indirectJumpSize = 6;

// The entry size: the section's sh_entsize when it is one of the two sizes the
// linkers use, otherwise what the first entry shows: the 8-byte non-lazy entry
// (jmp *slot(%rip) then a 2-byte nop, or bnd jmp then a nop), else 16 bytes (the
// lazy entry and every entry that begins with endbr64).
uint64_t entrySize(const Elf64_Shdr& section, const ByteReader& bytes)
{
    if (section.sh_entsize == 8 || section.sh_entsize == 16)
        return section.sh_entsize;
    const bool shortEntry = (bytesAre(bytes, 0, indirectJump) && bytesAre(bytes, 6, QByteArray::fromHex("6690")))
        || (bytesAre(bytes, 0, bnd + indirectJump) && bytesAre(bytes, 7, QByteArray::fromHex("90")));
    return shortEntry ? 8 : 16;
}

// The GOT slot that the entry at offset jumps through: its first instruction,
// after an optional endbr64 and bnd prefix, must be jmp *disp(%rip) lying wholly
// in the entry.
bool slotOfEntry(const ByteReader& bytes, uint64_t address, uint64_t offset, uint64_t size, uint64_t* slot)
{
    uint64_t at = offset;
    if (bytesAre(bytes, at, endbr64))
        at += uint64_t(endbr64.size());
    if (bytesAre(bytes, at, bnd))
        at += uint64_t(bnd.size());
    if (at + indirectJumpSize > offset + size || !bytesAre(bytes, at, indirectJump))
        return false;
    const int32_t displacement = int32_t(bytes.u32At(at + 2));
    *slot = address + at + indirectJumpSize + uint64_t(int64_t(displacement));
    return true;
}

QByteArray entryName(const SlotRelocation& relocation, const std::vector<QByteArray>& dynamicNames)
{
    QByteArray name = relocation.symbol == 0 ? QByteArray("*ABS*") : dynamicNames[relocation.symbol];
    if (relocation.addend != 0)
        name += "+0x" + QByteArray::number(quint64(relocation.addend), 16);
    return name + "@plt";
}

// The first section of each name holds the table, as for objdump.
const char* const pltSectionNames[] = {".plt", ".plt.sec", ".plt.got", ".plt.bnd"};

void addSectionEntries(const ByteReader& file, const Elf64_Shdr& section, const std::vector<SlotRelocation>& relocations,
                       const std::vector<QByteArray>& dynamicNames, size_t symbolCount, std::vector<PltEntry>* entries)
{
    const ByteReader bytes = file.slice(section.sh_offset, section.sh_size);
    uint64_t end = 0;
    if (section.sh_type != SHT_PROGBITS || __builtin_add_overflow(section.sh_addr, bytes.size(), &end))
        return;
    const uint64_t size = entrySize(section, bytes);
    for (uint64_t offset = 0; size <= bytes.size() - offset; offset += size) {
        uint64_t slot = 0;
        if (!slotOfEntry(bytes, section.sh_addr, offset, size, &slot))
            continue;
        const SlotRelocation* relocation = relocationOf(relocations, slot);
        // A relocation whose symbol lies outside ".dynsym" names nothing.
        if (!relocation || relocation->symbol >= symbolCount)
            continue;
        entries->push_back({section.sh_addr + offset, size, entryName(*relocation, dynamicNames)});
    }
}

} // namespace

std::vector<PltEntry> pltEntries(const ByteReader& file, const std::vector<Elf64_Shdr>& sections,
                                 const std::vector<QByteArray>& names, const std::vector<Elf64_Sym>& dynamicSymbols,
                                 const std::vector<QByteArray>& dynamicNames)
{
    std::vector<PltEntry> entries;
    const size_t symbolCount = std::min(dynamicSymbols.size(), dynamicNames.size());
    if (symbolCount == 0 || names.size() != sections.size())
        return entries;
    const std::vector<SlotRelocation> relocations = slotRelocations(file, sections);
    for (const char* pltName : pltSectionNames) {
        const auto it = std::find(names.begin(), names.end(), QByteArray(pltName));
        if (it != names.end())
            addSectionEntries(file, sections[size_t(it - names.begin())], relocations, dynamicNames, symbolCount,
                              &entries);
    }
    std::stable_sort(entries.begin(), entries.end(),
                     [](const PltEntry& a, const PltEntry& b) { return a.address < b.address; });
    return entries;
}
