#ifndef ELFSECTIONS_H
#define ELFSECTIONS_H

#include "bytereader.h"

#include <QByteArray>
#include <elf.h>

#include <algorithm>
#include <vector>

// A range of the file, cut to the part that lies inside it.
struct FileRange
{
    uint64_t offset = 0;
    uint64_t size = 0;
};

inline FileRange rangeInFile(const ByteReader& file, uint64_t offset, uint64_t size)
{
    if (offset > file.size())
        return FileRange{file.size(), 0};
    return FileRange{offset, std::min(size, file.size() - offset)};
}

// Where a structure of the file was read from: a program header or a section
// header, by its index in its table; None when the file holds no such structure.
struct TablePlace
{
    enum Table
    {
        None,
        Program,
        Section,
    };
    Table table = None;
    size_t index = 0;
};

// The section header table as the reader decoded it: host-order copies of the
// headers and their names, index for index. Readers that come after the section
// pass take their numbers from here, never from the display records.
// A header's fields at an offset; those outside the file read as 0.
inline Elf64_Shdr readSectionHeader(const ByteReader& file, uint64_t at)
{
    Elf64_Shdr entry;
    entry.sh_name = file.u32At(at);
    entry.sh_type = file.u32At(at + 4);
    entry.sh_flags = file.u64At(at + 8);
    entry.sh_addr = file.u64At(at + 16);
    entry.sh_offset = file.u64At(at + 24);
    entry.sh_size = file.u64At(at + 32);
    entry.sh_link = file.u32At(at + 40);
    entry.sh_info = file.u32At(at + 44);
    entry.sh_addralign = file.u64At(at + 48);
    entry.sh_entsize = file.u64At(at + 56);
    return entry;
}

inline Elf64_Phdr readProgramHeader(const ByteReader& file, uint64_t at)
{
    Elf64_Phdr entry;
    entry.p_type = file.u32At(at);
    entry.p_flags = file.u32At(at + 4);
    entry.p_offset = file.u64At(at + 8);
    entry.p_vaddr = file.u64At(at + 16);
    entry.p_paddr = file.u64At(at + 24);
    entry.p_filesz = file.u64At(at + 32);
    entry.p_memsz = file.u64At(at + 40);
    entry.p_align = file.u64At(at + 48);
    return entry;
}

struct SectionTable
{
    std::vector<Elf64_Shdr> headers;
    std::vector<QByteArray> names;

    size_t count() const { return headers.size(); }

    // The bytes of the section at index, cut to the file. Index 0 is what a search
    // gives when no section matched: the null section holds no table whatever its
    // fields say, so it gives no bytes, and neither does an index out of range.
    FileRange bytesOf(const ByteReader& file, size_t index) const
    {
        if (index == 0 || index >= headers.size())
            return FileRange{};
        return rangeInFile(file, headers[index].sh_offset, headers[index].sh_size);
    }
};

#endif // ELFSECTIONS_H
