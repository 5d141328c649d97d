#ifndef CODEREFERENCEREADING_H
#define CODEREFERENCEREADING_H

#include "decodepool.h"
#include "elfrelocs.h"
#include "elfsections.h"

#include <elf.h>

#include <cstdint>
#include <vector>

class ReferenceIndex;

// What an open needs to collect the references of a file's code: the section
// number of each run's places, and in a relocatable object its relocations,
// which name the places its code refers to before it is linked.
class CodeReferenceReading
{
public:
    // runSections holds the section number of each run to decode (0 outside
    // relocatable objects), and covered whether an earlier run already holds
    // all of its code, as an alias's run repeats its symbol's: its
    // instructions are that run's, and are not counted again. relocations are
    // an object's, per section.
    CodeReferenceReading(std::vector<uint32_t> runSections, std::vector<bool> covered,
                         std::vector<SectionRelocations> relocations);

    // The decoder's direct targets and RIP-relative operands of each run.
    // An instruction whose bytes a relocation fills in has a placeholder
    // there (the next instruction, before relocation) and is left out: its
    // relocation is its reference.
    ReferenceCollector collector() const;

    // A Relocation reference for each relocation that applies to one of
    // codeSections (by index), from its place to the relocated symbol's:
    // its address in its section, or for a section symbol the addend (past
    // the 4-byte field for a PC-relative type), an undefined symbol standing
    // as its index in the symbol table, in no section (0). Relocations whose
    // offset lies outside their section, or whose symbol the table does not
    // have, or is absolute or common, add nothing.
    void addRelocations(const SectionTable& sections, const std::vector<Elf64_Sym>& symbols,
                        const std::vector<size_t>& codeSections, ReferenceIndex* index) const;

private:
    const std::vector<Relocation>* _relocationsOf(uint32_t section) const;

    std::vector<uint32_t> sections;
    std::vector<bool> covered;
    std::vector<SectionRelocations> relocations;
};

#endif // CODEREFERENCEREADING_H
