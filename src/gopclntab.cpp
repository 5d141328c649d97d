#include "gopclntab.h"

#include "bytereader.h"
#include "elffile.h"

#include <algorithm>
#include <cstring>

namespace {

constexpr uint32_t go12Magic = 0xfffffffb;
constexpr uint32_t go116Magic = 0xfffffffa;
constexpr uint32_t go118Magic = 0xfffffff0;
constexpr uint32_t go120Magic = 0xfffffff1;
constexpr uint64_t pointerSize = 8;

// Go's names stay far below this even with long import paths and type
// parameters; a name offset into a long run of bytes without a NUL must not
// cost that run's length for every function.
constexpr uint64_t longestGoName = 4096;

GoTableLayout layoutOf(uint32_t magic)
{
    switch (magic) {
    case go12Magic: return GoTableLayout::Go12;
    case go116Magic: return GoTableLayout::Go116;
    case go118Magic: return GoTableLayout::Go118;
    case go120Magic: return GoTableLayout::Go120;
    default: return GoTableLayout::None;
    }
}

// Where one layout keeps its parts, as its header states them. Offsets count
// from the start of the table.
struct Header
{
    GoTableLayout layout = GoTableLayout::None;
    uint64_t count = 0;
    uint64_t textStart = 0;
    // The function table: count rows of an entry and a function record's
    // offset, then the entry that ends the last function's code.
    uint64_t functions = 0;
    // Fields of the function table: addresses (8 bytes) before Go 1.18, offsets
    // from textStart (4 bytes) from then on.
    uint64_t fieldSize = pointerSize;
    // What a row's record offset counts from.
    uint64_t recordBase = 0;
    // Where the names lie; a record's name offset counts from namesStart.
    uint64_t namesStart = 0;
    uint64_t namesEnd = 0;

    uint64_t rowSize() const { return 2 * fieldSize; }
};

// The fields common to every layout: magic, two pad bytes, the quantum and the
// pointer size, of which only x86-64's values are taken.
bool readHeader(const ByteReader& table, Header* header)
{
    uint32_t magic = 0;
    uint8_t pad1 = 1, pad2 = 1, quantum = 0, pointer = 0;
    if (!table.u32(0, &magic) || !table.u8(4, &pad1) || !table.u8(5, &pad2) || !table.u8(6, &quantum)
        || !table.u8(7, &pointer))
        return false;
    header->layout = layoutOf(magic);
    if (header->layout == GoTableLayout::None || pad1 != 0 || pad2 != 0 || quantum != 1 || pointer != pointerSize)
        return false;

    // The words after the first eight bytes, by their place.
    const auto word = [&](unsigned index) { return table.u64At(8 + pointerSize * index); };
    const unsigned words = header->layout == GoTableLayout::Go12 ? 1 : header->layout == GoTableLayout::Go116 ? 7 : 8;
    if (!table.fits(8, pointerSize * words))
        return false;
    header->count = word(0);
    switch (header->layout) {
    case GoTableLayout::Go12:
        // The rows follow the count; records and names lie anywhere in the table.
        header->functions = 8 + pointerSize;
        header->namesEnd = table.size();
        break;
    case GoTableLayout::Go116:
        header->namesStart = word(2);
        header->namesEnd = word(3);
        header->functions = header->recordBase = word(6);
        break;
    default:
        header->textStart = word(2);
        header->namesStart = word(3);
        header->namesEnd = word(4);
        header->functions = header->recordBase = word(7);
        header->fieldSize = 4;
        break;
    }
    // The names run up to the table that follows them; where that does not lie
    // after them, up to the end of the table. Names that start outside it are none.
    if (header->namesStart > table.size())
        header->namesStart = table.size();
    if (header->namesEnd <= header->namesStart || header->namesEnd > table.size())
        header->namesEnd = table.size();
    return true;
}

// Rows of the function table that fit in the table together with the entry
// after the last of them.
uint64_t rowsThatFit(const ByteReader& table, const Header& header)
{
    if (!table.fits(header.functions, header.fieldSize))
        return 0;
    return (table.size() - header.functions - header.fieldSize) / header.rowSize();
}

uint64_t field(const ByteReader& table, const Header& header, uint64_t at)
{
    return header.fieldSize == 4 ? table.u32At(at) : table.u64At(at);
}

// The name of the record at recordOffset, empty when the record, its name offset
// or the name's NUL lies outside the names (or the name is longer than
// longestGoName).
QByteArray recordName(const ByteReader& table, const Header& header, uint64_t recordOffset)
{
    uint64_t nameField = 0;
    uint32_t nameOffset = 0;
    if (__builtin_add_overflow(header.recordBase, recordOffset, &nameField)
        || __builtin_add_overflow(nameField, header.fieldSize, &nameField) || !table.u32(nameField, &nameOffset)
        || int32_t(nameOffset) < 0)
        return QByteArray();
    uint64_t start = 0;
    if (__builtin_add_overflow(header.namesStart, uint64_t(nameOffset), &start) || start >= header.namesEnd)
        return QByteArray();
    const uint64_t span = std::min(longestGoName, header.namesEnd - start);
    const auto* bytes = reinterpret_cast<const char*>(table.at(start, span));
    const char* end = bytes ? static_cast<const char*>(std::memchr(bytes, 0, span)) : nullptr;
    return end ? QByteArray(bytes, qsizetype(end - bytes)) : QByteArray();
}

// One row of the function table as read.
struct Row
{
    uint64_t address = 0;
    uint64_t record = 0;
};

// A malformed table gets one result, decided here: the rows that fit are read
// (a count past the table is cut, and the last row kept then ends where the
// next row would begin); rows are taken by ascending address, the first row
// read at an address stands for it, and each function runs up to the next
// address of any row; the last one up to the table's end entry, and not at all
// when that entry does not lie after it. A row whose address overflows, or whose
// name cannot be read whole (see recordName), names nothing, and its code is
// left to the rows around it only as far as their own extents reach.
std::vector<GoFunction> readFunctions(const ByteReader& table, const Header& header)
{
    const uint64_t count = std::min(header.count, rowsThatFit(table, header));
    std::vector<Row> rows;
    rows.reserve(count);
    const uint64_t base = header.fieldSize == 4 ? header.textStart : 0;
    const auto address = [&](uint64_t at, uint64_t* out) {
        return !__builtin_add_overflow(base, field(table, header, at), out);
    };
    for (uint64_t i = 0; i < count; ++i) {
        const uint64_t at = header.functions + i * header.rowSize();
        Row row;
        if (address(at, &row.address)) {
            row.record = field(table, header, at + header.fieldSize);
            rows.push_back(row);
        }
    }
    uint64_t end = 0;
    const bool hasEnd = address(header.functions + count * header.rowSize(), &end);
    std::stable_sort(rows.begin(), rows.end(), [](const Row& a, const Row& b) { return a.address < b.address; });

    std::vector<GoFunction> functions;
    for (size_t i = 0; i < rows.size(); ++i) {
        if (i > 0 && rows[i - 1].address == rows[i].address)
            continue;
        size_t next = i + 1;
        while (next < rows.size() && rows[next].address == rows[i].address)
            ++next;
        const uint64_t stop = next < rows.size() ? rows[next].address : hasEnd ? end : 0;
        if (stop <= rows[i].address)
            continue;
        QByteArray name = recordName(table, header, rows[i].record);
        if (!name.isEmpty())
            functions.push_back({rows[i].address, stop - rows[i].address, std::move(name)});
    }
    return functions;
}

// Where a section's name says it holds the table: the linker names it so in a
// program, and in a position-independent one puts it among the data that the
// dynamic linker makes read-only after relocation.
bool isTableSection(const QByteArray& name)
{
    return name == ".gopclntab" || name == ".data.rel.ro.gopclntab";
}

// The start of the code that entries of Go 1.18 on count from, where the header
// leaves it to a relocation: the linker puts runtime.text first in ".text", or
// failing a name, in the first executable section.
uint64_t textAddress(const std::vector<Elf64_Shdr>& sections, const std::vector<QByteArray>& names)
{
    for (size_t i = 0; i < sections.size(); ++i) {
        if (names[i] == ".text")
            return sections[i].sh_addr;
    }
    for (size_t i = 0; i < sections.size(); ++i) {
        if (ElfFile::holdsCode(sections[i], names[i]))
            return sections[i].sh_addr;
    }
    return 0;
}

// The first header that checks out in the file's allocated data, searched at
// every fourth byte of each section; the table then runs to the end of its
// section. Section headers may repeat the same bytes: the search stops once it
// has looked at as many bytes as the file holds.
ByteReader searchTable(const ByteReader& file, const std::vector<Elf64_Shdr>& sections)
{
    uint64_t budget = file.size();
    for (const Elf64_Shdr& section : sections) {
        if (section.sh_type != SHT_PROGBITS || !(section.sh_flags & SHF_ALLOC) || (section.sh_flags & SHF_EXECINSTR))
            continue;
        const ByteReader data = file.slice(section.sh_offset, std::min(section.sh_size, budget));
        budget -= data.size();
        const unsigned char* bytes = data.at(0, data.size());
        for (uint64_t at = 0; data.fits(at, 8); at += 4) {
            // The middle bytes of every magic, in either byte order, are 0xff:
            // most places fail there, without a load.
            if (bytes[at + 1] != 0xff || bytes[at + 2] != 0xff || layoutOf(data.u32At(at)) == GoTableLayout::None)
                continue;
            const ByteReader candidate = data.slice(at, data.size() - at);
            if (isGoTableHeader(candidate))
                return candidate;
        }
        if (budget == 0)
            break;
    }
    return ByteReader(nullptr, 0);
}

} // namespace

bool isGoTableHeader(const ByteReader& bytes)
{
    Header header;
    if (!readHeader(bytes, &header) || header.count == 0 || header.count > rowsThatFit(bytes, header))
        return false;
    if (header.layout == GoTableLayout::Go12)
        return true;
    // The names end where the next table begins, and both lie inside.
    return header.namesStart < header.namesEnd && header.namesEnd < bytes.size();
}

GoTable readGoTable(const ByteReader& table, uint64_t textFallback)
{
    Header header;
    if (!readHeader(table, &header))
        return GoTable{};
    if (header.textStart == 0)
        header.textStart = textFallback;
    return GoTable{header.layout, readFunctions(table, header)};
}

std::vector<GoFunction> goFunctions(const ByteReader& file, const std::vector<Elf64_Shdr>& sections,
                                    const std::vector<QByteArray>& names)
{
    const uint64_t text = textAddress(sections, names);
    for (size_t i = 0; i < sections.size(); ++i) {
        if (isTableSection(names[i]) && sections[i].sh_type == SHT_PROGBITS)
            return readGoTable(file.slice(sections[i].sh_offset, sections[i].sh_size), text).functions;
    }
    return readGoTable(searchTable(file, sections), text).functions;
}
