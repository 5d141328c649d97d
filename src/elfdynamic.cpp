#include "elfdynamic.h"

#include "bytereader.h"
#include "elffile.h"

#include <QHash>

namespace {

const uint64_t dynamicEntrySize = 16;

// Real paths and library names are far shorter; a longer string is cut here.
const uint64_t longestString = 4096;

// Where the entries lie: the first PT_DYNAMIC, or else the first SHT_DYNAMIC
// section.
FileRange dynamicRange(const ByteReader& file, const std::vector<Elf64_Phdr>& programs,
                       const SectionTable& sections, TablePlace* place)
{
    for (size_t i = 0; i < programs.size(); ++i) {
        if (programs[i].p_type == PT_DYNAMIC) {
            *place = TablePlace{TablePlace::Program, i};
            return rangeInFile(file, programs[i].p_offset, programs[i].p_filesz);
        }
    }
    for (size_t i = 1; i < sections.count(); ++i) {
        if (sections.headers[i].sh_type == SHT_DYNAMIC) {
            *place = TablePlace{TablePlace::Section, i};
            return sections.bytesOf(file, i);
        }
    }
    return FileRange{};
}

// The strings of the table. Entries naming one offset share one copy, and all
// the strings together keep at most as many bytes as the file has: a hostile
// table of many entries over one long string then costs its length once.
class DynamicStrings
{
public:
    DynamicStrings(const ByteReader& bytes, const FileRange& table) : file(bytes), range(table), left(bytes.size()) {}

    DynamicString at(size_t entry, uint64_t offset)
    {
        if (offset >= range.size)
            return DynamicString{entry, QByteArray(), false};
        auto it = texts.constFind(offset);
        if (it == texts.constEnd())
            it = texts.insert(offset, _read(offset));
        return DynamicString{entry, *it, true};
    }

private:
    QByteArray _read(uint64_t offset)
    {
        const uint64_t start = range.offset + offset;
        const uint64_t limit = start + std::min({longestString, range.size - offset, left});
        uint64_t length = 0;
        const char* text = file.string(start, limit, &length);
        left -= length;
        return QByteArray(text, qsizetype(length));
    }

    const ByteReader& file;
    FileRange range;
    uint64_t left;
    QHash<uint64_t, QByteArray> texts;
};

// The size that the dynamic section's header gives, whether or not it fits in the file.
uint64_t statedSize(const std::vector<Elf64_Phdr>& programs, const SectionTable& sections, const TablePlace& place)
{
    if (place.table == TablePlace::Program)
        return programs[place.index].p_filesz;
    if (place.table == TablePlace::Section)
        return sections.headers[place.index].sh_size;
    return 0;
}

// A string entry waiting for the string table, which may come after it.
struct StringEntry
{
    int64_t tag;
    size_t entry;
    uint64_t offset;
};

} // namespace

DynamicSection readDynamicSection(const ByteReader& file, const std::vector<Elf64_Phdr>& programs,
                                  const SectionTable& sections)
{
    DynamicSection dynamic;
    const FileRange range = dynamicRange(file, programs, sections, &dynamic.place);
    DynamicValue strtab;
    DynamicValue strsz;
    std::vector<StringEntry> strings;
    bool ended = false;
    const uint64_t count = range.size / dynamicEntrySize;
    for (uint64_t i = 0; i < count; ++i) {
        const uint64_t at = range.offset + dynamicEntrySize * i;
        const int64_t tag = int64_t(file.u64At(at));
        const DynamicValue value{true, size_t(i), file.u64At(at + 8)};
        dynamic.entries = size_t(i) + 1;
        switch (tag) {
        case DT_NULL:
            ended = true;
            i = count;
            break;
        case DT_STRTAB: strtab = value; break;
        case DT_STRSZ: strsz = value; break;
        case DT_SYMTAB: dynamic.symtab = value; break;
        case DT_HASH: dynamic.hash = value; break;
        case DT_GNU_HASH: dynamic.gnuHash = value; break;
        case DT_FLAGS: dynamic.flags = value; break;
        case DT_FLAGS_1: dynamic.flags1 = value; break;
        case DT_BIND_NOW: dynamic.bindNow = value; break;
        case DT_TEXTREL: dynamic.textrel = value; break;
        case DT_NEEDED:
        case DT_SONAME:
        case DT_RPATH:
        case DT_RUNPATH:
            strings.push_back(StringEntry{tag, size_t(i), value.value});
            break;
        default:
            break;
        }
    }

    dynamic.cut = !ended && range.size < statedSize(programs, sections, dynamic.place);
    dynamic.strtab = strtab;
    dynamic.strsz = strsz;
    FileRange table = strtab.present ? loadedBytesOf(file, programs, sections.headers, strtab.value) : FileRange{};
    dynamic.stringTable = table.size > 0;
    if (!dynamic.stringTable)
        table = FileRange{};
    else if (strsz.present)
        table.size = std::min(table.size, strsz.value);
    dynamic.strings = table;
    DynamicStrings texts(file, table);
    for (const StringEntry& entry : strings) {
        const DynamicString text = texts.at(entry.entry, entry.offset);
        switch (entry.tag) {
        case DT_NEEDED: dynamic.needed.push_back(text); break;
        case DT_SONAME: dynamic.soname.push_back(text); break;
        case DT_RPATH: dynamic.rpath.push_back(text); break;
        default: dynamic.runpath.push_back(text); break;
        }
    }
    return dynamic;
}
