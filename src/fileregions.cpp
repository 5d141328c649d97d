#include "fileregions.h"

#include "elffile.h"
#include "elfsections.h"

#include <algorithm>
#include <queue>

namespace {

bool readProgram(const ByteReader& file, uint64_t at, Elf64_Phdr* out)
{
    if (!file.fits(at, sizeof(Elf64_Phdr)))
        return false;
    *out = readProgramHeader(file, at);
    return true;
}

bool readSection(const ByteReader& file, uint64_t at, Elf64_Shdr* out)
{
    if (!file.fits(at, sizeof(Elf64_Shdr)))
        return false;
    *out = readSectionHeader(file, at);
    return true;
}

// The end of count entries of entrySize from offset, cut to the file; offset
// itself when the table lies outside it.
uint64_t tableEnd(uint64_t offset, uint64_t count, uint64_t entrySize, uint64_t fileSize)
{
    if (offset >= fileSize)
        return offset;
    const uint64_t room = fileSize - offset;
    if (entrySize != 0 && count > room / entrySize)
        return fileSize;
    return offset + count * entrySize;
}

// Bytes a range covers inside the file: [start, end) with end past start.
bool cut(uint64_t offset, uint64_t size, uint64_t fileSize, uint64_t* start, uint64_t* end)
{
    if (size == 0 || offset >= fileSize)
        return false;
    *start = offset;
    *end = offset + std::min(size, fileSize - offset);
    return true;
}

RegionKind sectionKind(const Elf64_Shdr& section, const QByteArray& name)
{
    switch (section.sh_type) {
    case SHT_SYMTAB:
    case SHT_DYNSYM:
    case SHT_SYMTAB_SHNDX:
    case SHT_HASH:
    case SHT_GNU_HASH:
    case SHT_GNU_versym:
    case SHT_GNU_verdef:
    case SHT_GNU_verneed:
        return RegionKind::Symbols;
    case SHT_RELA:
    case SHT_REL:
    case SHT_RELR:
        return RegionKind::Relocations;
    case SHT_DYNAMIC:
        return RegionKind::Dynamic;
    case SHT_NOTE:
        return RegionKind::Notes;
    case SHT_STRTAB:
        return RegionKind::Strings;
    default:
        break;
    }
    if (ElfFile::holdsCode(section, name))
        return RegionKind::Code;
    if (section.sh_flags & SHF_STRINGS)
        return RegionKind::Strings;
    if (section.sh_flags & SHF_ALLOC)
        return (section.sh_flags & SHF_WRITE) ? RegionKind::WritableData : RegionKind::ReadOnlyData;
    return RegionKind::Other;
}

// What a segment's bytes are where no section says more; the segments that
// only point into others (PHDR, RELRO, the stack's flags...) say nothing.
bool segmentKind(const Elf64_Phdr& segment, RegionKind* kind)
{
    switch (segment.p_type) {
    case PT_LOAD:
        *kind = (segment.p_flags & PF_X)   ? RegionKind::Code
                : (segment.p_flags & PF_W) ? RegionKind::WritableData
                                           : RegionKind::ReadOnlyData;
        return true;
    case PT_DYNAMIC:
        *kind = RegionKind::Dynamic;
        return true;
    case PT_NOTE:
        *kind = RegionKind::Notes;
        return true;
    case PT_INTERP:
        *kind = RegionKind::Strings;
        return true;
    default:
        return false;
    }
}

// A structure's bytes and how strongly it claims them: the highest rank wins
// where structures overlap.
struct Claim
{
    uint64_t start;
    uint64_t end;
    uint64_t rank;
    RegionKind kind;
};

// Ranks by layer, and within a layer the earlier table entry first.
uint64_t rankOf(unsigned layer, size_t index)
{
    return (uint64_t(layer) << 32) | (0xffffffffu - uint32_t(std::min<size_t>(index, 0xffffffffu)));
}

} // namespace

FileLayout FileLayout::read(const ByteReader& bytes)
{
    FileLayout layout;
    static const unsigned char magic[4] = {ELFMAG0, ELFMAG1, ELFMAG2, ELFMAG3};
    const unsigned char* ident = bytes.at(0, sizeof(Elf64_Ehdr));
    if (!ident || std::memcmp(ident, magic, 4) != 0 || ident[EI_CLASS] != ELFCLASS64)
        return layout;
    const ByteReader file(reinterpret_cast<const char*>(ident), bytes.size(), ident[EI_DATA] == ELFDATA2MSB);
    Elf64_Ehdr& h = layout.header;
    std::memcpy(h.e_ident, ident, EI_NIDENT);
    h.e_type = file.u16At(16);
    h.e_machine = file.u16At(18);
    h.e_version = file.u32At(20);
    h.e_entry = file.u64At(24);
    h.e_phoff = file.u64At(32);
    h.e_shoff = file.u64At(40);
    h.e_flags = file.u32At(48);
    h.e_ehsize = file.u16At(52);
    h.e_phentsize = file.u16At(54);
    h.e_phnum = file.u16At(56);
    h.e_shentsize = file.u16At(58);
    h.e_shnum = file.u16At(60);
    h.e_shstrndx = file.u16At(62);
    layout.hasHeader = true;
    layout.relocatable = h.e_type == ET_REL;

    if (h.e_phentsize >= sizeof(Elf64_Phdr)) {
        const uint64_t count = std::min<uint64_t>(h.e_phnum, file.entriesThatFit(h.e_phoff, h.e_phentsize));
        Elf64_Phdr program;
        for (uint64_t i = 0; i < count && readProgram(file, h.e_phoff + i * h.e_phentsize, &program); ++i)
            layout.programs.push_back(program);
    }
    if (h.e_shentsize >= sizeof(Elf64_Shdr)) {
        // A count too big for the header's field lies in the null section's size.
        uint64_t declared = h.e_shnum;
        Elf64_Shdr first;
        if (declared == 0 && h.e_shoff != 0 && readSection(file, h.e_shoff, &first))
            declared = first.sh_size;
        const uint64_t count = std::min(declared, file.entriesThatFit(h.e_shoff, h.e_shentsize));
        Elf64_Shdr section;
        for (uint64_t i = 0; i < count && readSection(file, h.e_shoff + i * h.e_shentsize, &section); ++i)
            layout.sections.push_back(section);
    }
    uint32_t namesIndex = h.e_shstrndx;
    if (namesIndex == SHN_XINDEX && !layout.sections.empty())
        namesIndex = layout.sections[0].sh_link;
    layout.sectionNames.resize(layout.sections.size());
    if (namesIndex != 0 && namesIndex < layout.sections.size()) {
        const Elf64_Shdr& names = layout.sections[namesIndex];
        const ByteReader table = file.slice(names.sh_offset, names.sh_size);
        for (size_t i = 0; i < layout.sections.size(); ++i) {
            uint64_t length = 0;
            const char* name = table.string(layout.sections[i].sh_name, table.size(), &length);
            // Viewed, not copied: many sections may share one long name.
            layout.sectionNames[i] = QByteArray::fromRawData(name, qsizetype(length));
        }
    }
    return layout;
}

uint64_t FileLayout::programTableEnd(uint64_t fileSize) const
{
    return tableEnd(header.e_phoff, header.e_phnum, header.e_phentsize, fileSize);
}

uint64_t FileLayout::sectionTableEnd(uint64_t fileSize) const
{
    const uint64_t count = header.e_shnum == 0 && !sections.empty() ? sections.size() : header.e_shnum;
    return tableEnd(header.e_shoff, count, header.e_shentsize, fileSize);
}

bool FileLayout::sectionBytes(size_t index, uint64_t fileSize, uint64_t* start, uint64_t* end) const
{
    if (index == 0 || index >= sections.size() || sections[index].sh_type == SHT_NOBITS
        || sections[index].sh_type == SHT_NULL)
        return false;
    return cut(sections[index].sh_offset, sections[index].sh_size, fileSize, start, end);
}

bool FileLayout::segmentBytes(size_t index, uint64_t fileSize, uint64_t* start, uint64_t* end) const
{
    if (index >= programs.size())
        return false;
    return cut(programs[index].p_offset, programs[index].p_filesz, fileSize, start, end);
}

const char* regionKindName(RegionKind kind)
{
    switch (kind) {
    case RegionKind::Uncovered: return "bytes no section or segment covers";
    case RegionKind::FileHeader: return "file header";
    case RegionKind::ProgramHeaders: return "program header table";
    case RegionKind::SectionHeaders: return "section header table";
    case RegionKind::Code: return "code";
    case RegionKind::ReadOnlyData: return "read-only data";
    case RegionKind::WritableData: return "writable data";
    case RegionKind::Strings: return "strings";
    case RegionKind::Symbols: return "symbol tables";
    case RegionKind::Relocations: return "relocations";
    case RegionKind::Dynamic: return "dynamic section";
    case RegionKind::Notes: return "notes";
    case RegionKind::Other: return "other sections";
    }
    return "";
}

FileRegions FileRegions::of(const ByteReader& file, const FileLayout& layout)
{
    FileRegions map;
    map.size = file.size();
    if (map.size == 0)
        return map;
    std::vector<Claim> claims;
    uint64_t start = 0;
    uint64_t end = 0;
    if (layout.hasHeader) {
        claims.push_back({0, std::min<uint64_t>(sizeof(Elf64_Ehdr), map.size), rankOf(5, 0), RegionKind::FileHeader});
        const uint64_t programsEnd = layout.programTableEnd(map.size);
        if (programsEnd > layout.header.e_phoff)
            claims.push_back({layout.header.e_phoff, programsEnd, rankOf(4, 0), RegionKind::ProgramHeaders});
        const uint64_t sectionsEnd = layout.sectionTableEnd(map.size);
        if (sectionsEnd > layout.header.e_shoff)
            claims.push_back({layout.header.e_shoff, sectionsEnd, rankOf(3, 0), RegionKind::SectionHeaders});
    }
    for (size_t i = 0; i < layout.sections.size(); ++i) {
        if (layout.sectionBytes(i, map.size, &start, &end))
            claims.push_back({start, end, rankOf(2, i), sectionKind(layout.sections[i], layout.sectionNames[i])});
    }
    for (size_t i = 0; i < layout.programs.size(); ++i) {
        RegionKind kind;
        if (segmentKind(layout.programs[i], &kind) && layout.segmentBytes(i, map.size, &start, &end))
            claims.push_back({start, end, rankOf(layout.programs[i].p_type == PT_LOAD ? 0 : 1, i), kind});
    }

    // A sweep over the places where a claim starts or ends: between two of
    // them the strongest claim still open holds every byte.
    std::vector<uint64_t> edges = {0, map.size};
    for (const Claim& claim : claims) {
        edges.push_back(claim.start);
        edges.push_back(claim.end);
    }
    std::sort(edges.begin(), edges.end());
    edges.erase(std::unique(edges.begin(), edges.end()), edges.end());
    std::sort(claims.begin(), claims.end(), [](const Claim& a, const Claim& b) { return a.start < b.start; });
    const auto weaker = [](const Claim* a, const Claim* b) { return a->rank < b->rank; };
    std::priority_queue<const Claim*, std::vector<const Claim*>, decltype(weaker)> open(weaker);
    size_t next = 0;
    for (size_t e = 0; e + 1 < edges.size(); ++e) {
        const uint64_t from = edges[e];
        const uint64_t to = edges[e + 1];
        while (next < claims.size() && claims[next].start <= from)
            open.push(&claims[next++]);
        while (!open.empty() && open.top()->end <= from)
            open.pop();
        const RegionKind kind = open.empty() ? RegionKind::Uncovered : open.top()->kind;
        if (!map.ranges.empty() && map.ranges.back().kind == kind)
            map.ranges.back().size += to - from;
        else
            map.ranges.push_back({from, to - from, kind});
    }
    return map;
}

const FileRegion* FileRegions::regionAt(uint64_t offset) const
{
    if (offset >= size)
        return nullptr;
    const auto after = std::upper_bound(ranges.begin(), ranges.end(), offset,
                                        [](uint64_t at, const FileRegion& region) { return at < region.offset; });
    return after == ranges.begin() ? nullptr : &*(after - 1);
}
