#ifndef ELFUNWIND_H
#define ELFUNWIND_H

#include <QByteArray>
#include <elf.h>

#include <cstdint>
#include <vector>

class ByteReader;

// One function as the unwind table describes it: the code range of one FDE.
// A signal frame's FDE (its CIE's augmentation has 'S') starts, by the
// unwinder's convention, one byte before the code it describes.
struct UnwindFunction
{
    uint64_t start = 0;
    uint64_t size = 0;
    bool signalFrame = false;

    bool operator==(const UnwindFunction& other) const
    {
        return start == other.start && size == other.size && signalFrame == other.signalFrame;
    }
};

// The functions of the file's unwind table: every FDE of ".eh_frame", walked from
// its first entry, and every FDE that the sorted table of ".eh_frame_hdr" points
// at, so that an entry the walk cannot reach past a broken one is still found.
// sections are host-order copies of the section headers, names their names (the
// same length). Returns the ranges sorted by start, each range once; FDEs of size
// 0 are left out. A relocatable object gives none: its FDEs need relocations.
std::vector<UnwindFunction> unwindFunctions(const ByteReader& file, const std::vector<Elf64_Shdr>& sections,
                                            const std::vector<QByteArray>& names, bool relocatable);

#endif // ELFUNWIND_H
