/*
 * Gathers references from decoded code and from an object's relocations into one index. The
 * collector runs per block part and keeps the decoder's targets, except where a relocation
 * overlaps the instruction; a separate pass then turns the relocations themselves into references.
 * Both rest on the same relocation table, so a patched instruction is counted through its
 * relocation and not through its placeholder bytes.
 */
#include "codereferencereading.h"

#include "codereferences.h"
#include "disasasm.h"
#include "elfsymbolmodel.h"

#include <algorithm>

namespace {

bool pcRelative(uint32_t type)
{
    switch (type) {
    case R_X86_64_PC32:
    case R_X86_64_PLT32:
    case R_X86_64_GOTPCREL:
    case R_X86_64_GOTPCRELX:
    case R_X86_64_REX_GOTPCRELX:
    case R_X86_64_PC64:
        return true;
    default:
        return false;
    }
}

// Where a relocation points, or false when it names no place of the object.
bool relocatedPlace(const Relocation& relocation, const std::vector<Elf64_Sym>& symbols, uint64_t* target,
                    uint32_t* section)
{
    // Symbol 0 is the reserved null entry of an ELF symbol table, and the upper bound guards the
    // indexing below.
    if (relocation.symbolIndex == 0 || relocation.symbolIndex >= symbols.size())
        return false;
    const Elf64_Sym& symbol = symbols[relocation.symbolIndex];
    // Undefined symbols have no address to tell them apart, so the index does: symbol 7 becomes
    // target 7 in section 0.
    if (symbol.st_shndx == SHN_UNDEF) {
        *target = relocation.symbolIndex;
        *section = 0;
        return true;
    }
    if (symbol.st_shndx >= SHN_LORESERVE)
        return false;
    *section = symbol.st_shndx;
    // For a PC32 call to offset 0x10 of a section the addend is 0xc, because the processor counts
    // from the end of the 4-byte field; adding 4 gives 0x10 back.
    if (ELF64_ST_TYPE(symbol.st_info) == STT_SECTION)
        *target = uint64_t(relocation.addend) + (pcRelative(relocation.type) ? 4 : 0);
    else
        *target = symbol.st_value;
    return true;
}

} // namespace

CodeReferenceReading::CodeReferenceReading(std::vector<uint32_t> runSections, std::vector<bool> coveredRuns,
                                           std::vector<SectionRelocations> objectRelocations)
    : sections(std::move(runSections)), covered(std::move(coveredRuns)), relocations(std::move(objectRelocations))
{
}

const std::vector<Relocation>* CodeReferenceReading::_relocationsOf(uint32_t section) const
{
    // The binary search needs the relocations in ascending order of section.
    const auto found = std::lower_bound(relocations.begin(), relocations.end(), section,
                                        [](const SectionRelocations& s, uint32_t wanted) { return s.section < wanted; });
    return found != relocations.end() && found->section == section ? &found->relocations : nullptr;
}

// The collector shares this reading's tables, read only, with every worker.
ReferenceCollector CodeReferenceReading::collector() const
{
    // The lambda holds this, so the reading must outlive each collector it hands out.
    return [this](size_t run, const CodeBlock& block, size_t part, ReferencePart* references) {
        if (run < covered.size() && covered[run])
            return;
        const uint32_t section = run < sections.size() ? sections[run] : 0;
        const std::vector<Relocation>* relocated = _relocationsOf(section);
        // Without relocations no instruction needs checking, so the whole part is collected at
        // once.
        if (!relocated || relocated->empty()) {
            references->collect(block, part, section);
            return;
        }
        block.forEachTarget(block.part(part), [&](const TargetedInstruction& instruction) {
            if (relocationsIn(*relocated, instruction.address, instruction.address + instruction.size).empty())
                references->collect(instruction, section);
        });
    };
}

void CodeReferenceReading::addRelocations(const SectionTable& table, const std::vector<Elf64_Sym>& symbols,
                                          const std::vector<size_t>& codeSections, ReferenceIndex* index) const
{
    ReferencePart part;
    for (const SectionRelocations& applying : relocations) {
        // This test also comes before the section number indexes the headers.
        if (std::find(codeSections.begin(), codeSections.end(), applying.section) == codeSections.end())
            continue;
        const uint64_t sectionSize = table.headers[applying.section].sh_size;
        for (const Relocation& relocation : applying.relocations) {
            uint64_t target = 0;
            uint32_t targetSection = 0;
            if (relocation.offset < sectionSize && relocatedPlace(relocation, symbols, &target, &targetSection))
                part.add(relocation.offset, uint32_t(applying.section), target, targetSection,
                         ReferenceKind::Relocation);
        }
    }
    index->append(std::move(part));
}
