#ifndef ELFNOTES_H
#define ELFNOTES_H

#include "elfsections.h"

#include <QByteArray>
#include <elf.h>

#include <vector>

class ByteReader;

// The GNU notes that say how a file was built, each with where it was read.
struct BuildIdNote
{
    bool present = false;
    TablePlace place;
    QByteArray id;
};

struct AbiTagNote
{
    bool present = false;
    TablePlace place;
    uint32_t os = 0;
    uint32_t major = 0;
    uint32_t minor = 0;
    uint32_t patch = 0;
};

// The GNU property note, with the x86 properties it holds: the features the
// code was built for (GNU_PROPERTY_X86_FEATURE_1_AND: IBT, SHSTK) and the ISA
// level it needs (GNU_PROPERTY_X86_ISA_1_NEEDED).
struct PropertyNote
{
    bool present = false;
    TablePlace place;
    bool hasX86Features = false;
    uint32_t x86Features = 0;
    bool hasIsaNeeded = false;
    uint32_t isaNeeded = 0;
};

struct ElfNotes
{
    // The notes walked, of every owner and type.
    size_t count = 0;
    // The first of each kind.
    BuildIdNote buildId;
    AbiTagNote abiTag;
    PropertyNote property;
};

// Reads the notes of the SHT_NOTE sections, or of the PT_NOTE segments in a file
// without such sections. Each note's name and descriptor are padded to the
// alignment of the section or segment that holds it (8 when it says 8, as for
// the property note, 4 otherwise); a note that does not fit in what is left of
// it ends the walk there. The properties of the property note are padded to 8
// bytes; one that does not fit in the descriptor ends them. A range that
// several headers name is walked once, and all walks together stop at as many
// notes as the file has room for, whatever its headers say.
ElfNotes readNotes(const ByteReader& file, const std::vector<Elf64_Phdr>& programs, const SectionTable& sections);

// The ISA levels that a GNU_PROPERTY_X86_ISA_1_NEEDED value names, one per bit
// ("x86-64-baseline, x86-64-v2"; an unknown bit as its hex value), or "none".
QByteArray x86IsaLevels(uint32_t bits);

#endif // ELFNOTES_H
