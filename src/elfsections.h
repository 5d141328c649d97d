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
