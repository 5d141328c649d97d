#ifndef FILEREGIONS_H
#define FILEREGIONS_H

#include "bytereader.h"

#include <QByteArray>
#include <elf.h>

#include <cstdint>
#include <vector>

// The headers of a file as they lie in its bytes, read again on their own so
// that the byte view and its descriptions depend on nothing but the bytes: a
// table is kept up to its last entry that lies whole inside the file, an
// entry's index is its index in the table, and a table whose entries are
// smaller than the records is not read at all. The section names view the
// file's bytes, which must outlive the layout.
struct FileLayout
{
    bool hasHeader = false;
    bool relocatable = false;
    Elf64_Ehdr header{};
    std::vector<Elf64_Phdr> programs;
    std::vector<Elf64_Shdr> sections;
    std::vector<QByteArray> sectionNames;

    static FileLayout read(const ByteReader& file);
    // The tables' byte ranges, as the header places them, cut to the file.
    uint64_t programTableEnd(uint64_t fileSize) const;
    uint64_t sectionTableEnd(uint64_t fileSize) const;
    // The bytes a section or segment holds in the file, cut to it; none for
    // the null section, a section without contents or an index out of range.
    bool sectionBytes(size_t index, uint64_t fileSize, uint64_t* start, uint64_t* end) const;
    bool segmentBytes(size_t index, uint64_t fileSize, uint64_t* start, uint64_t* end) const;
};

// What a range of bytes is, for the view's colours and the strip.
enum class RegionKind : uint8_t
{
    Uncovered,
    FileHeader,
    ProgramHeaders,
    SectionHeaders,
    Code,
    ReadOnlyData,
    WritableData,
    Strings,
    Symbols,
    Relocations,
    Dynamic,
    Notes,
    Other,
};
constexpr int regionKindCount = int(RegionKind::Other) + 1;
// "file header", "code", "bytes no section or segment covers"...
const char* regionKindName(RegionKind kind);

struct FileRegion
{
    uint64_t offset = 0;
    uint64_t size = 0;
    RegionKind kind = RegionKind::Uncovered;
};

// The whole file cut into ranges of one kind each, in order, adjacent ranges
// of one kind joined, from offset 0 to the file's end. Where structures
// overlap, the file header wins over the program header table, that over the
// section header table, that over the sections (the first in the table over a
// later one), and the sections over the segments that hold them; a table or a
// section that reaches past the file's end covers what lies inside it.
class FileRegions
{
public:
    FileRegions() = default;
    static FileRegions of(const ByteReader& file, const FileLayout& layout);

    const std::vector<FileRegion>& regions() const { return ranges; }
    uint64_t fileSize() const { return size; }
    // The region holding offset; null past the end of the file.
    const FileRegion* regionAt(uint64_t offset) const;

private:
    std::vector<FileRegion> ranges;
    uint64_t size = 0;
};

#endif // FILEREGIONS_H
