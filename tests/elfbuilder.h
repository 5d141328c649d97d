#ifndef ELFBUILDER_H
#define ELFBUILDER_H

// ELF64 files for the tests, built and changed byte by byte in either byte
// order. ElfImage reads and changes one field at a time by its ELF name, in a
// compiled fixture or in a built file, so that each malformed input differs
// from a valid file by exactly the fault it carries. ElfBuilder lays a file out
// from its sections, symbols and program headers, for layouts a compiler does
// not emit; TinyElf is the small file built with it whose every table is known.
// EhFrameBuilder, ehFrameHeader and the PLT pieces make the contents of the
// unwind table and the PLT, little-endian, for the address they are placed at.

#include <QByteArray>
#include <QList>
#include <QMetaType>
#include <QPair>

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <elf.h>
#include <type_traits>

// Calls visit(field) on every field of a record, in the file's order. The
// ELF64 records have no padding: a field's place in the record is its place in
// the file.
static_assert(sizeof(Elf64_Ehdr) == 64 && sizeof(Elf64_Phdr) == 56 && sizeof(Elf64_Shdr) == 64
                  && sizeof(Elf64_Sym) == 24,
              "ELF64 records laid out as in the file");
template <typename Visit>
void forEachField(Elf64_Ehdr& r, Visit visit)
{
    for (unsigned char& byte : r.e_ident)
        visit(byte);
    visit(r.e_type); visit(r.e_machine); visit(r.e_version); visit(r.e_entry); visit(r.e_phoff);
    visit(r.e_shoff); visit(r.e_flags); visit(r.e_ehsize); visit(r.e_phentsize); visit(r.e_phnum);
    visit(r.e_shentsize); visit(r.e_shnum); visit(r.e_shstrndx);
}

template <typename Visit>
void forEachField(Elf64_Phdr& r, Visit visit)
{
    visit(r.p_type); visit(r.p_flags); visit(r.p_offset); visit(r.p_vaddr);
    visit(r.p_paddr); visit(r.p_filesz); visit(r.p_memsz); visit(r.p_align);
}

template <typename Visit>
void forEachField(Elf64_Shdr& r, Visit visit)
{
    visit(r.sh_name); visit(r.sh_type); visit(r.sh_flags); visit(r.sh_addr); visit(r.sh_offset);
    visit(r.sh_size); visit(r.sh_link); visit(r.sh_info); visit(r.sh_addralign); visit(r.sh_entsize);
}

template <typename Visit>
void forEachField(Elf64_Sym& r, Visit visit)
{
    visit(r.st_name); visit(r.st_info); visit(r.st_other); visit(r.st_shndx); visit(r.st_value); visit(r.st_size);
}

template <typename Record, typename Field>
uint64_t fieldOffset(const Record& record, const Field& field)
{
    return uint64_t(reinterpret_cast<const char*>(&field) - reinterpret_cast<const char*>(&record));
}

template <typename Record, typename Field>
uint64_t fieldOffset(Field Record::*member)
{
    static const Record probe{};
    return fieldOffset(probe, probe.*member);
}

// One change of one field: width bytes at offset, in the file's byte order.
struct Patch
{
    uint64_t offset;
    int width;
    uint64_t value;
};
Q_DECLARE_METATYPE(Patch)

class ElfImage
{
public:
    explicit ElfImage(const QByteArray& content = QByteArray(), bool bigEndianFile = false)
        : bytes(content), bigEndian(bigEndianFile)
    {
    }

    QByteArray bytes;
    bool bigEndian;

    uint64_t size() const { return uint64_t(bytes.size()); }

    // The number in width bytes at offset, in the file's byte order.
    uint64_t get(uint64_t offset, int width) const
    {
        uint64_t value = 0;
        for (int i = 0; i < width; ++i) {
            const int byte = bigEndian ? i : width - 1 - i;
            value = (value << 8) | static_cast<unsigned char>(bytes.at(int(offset) + byte));
        }
        return value;
    }

    // Writes past the end grow the file with zero bytes.
    void set(uint64_t offset, int width, uint64_t value)
    {
        growTo(offset + uint64_t(width));
        for (int i = 0; i < width; ++i) {
            const int shift = bigEndian ? 8 * (width - 1 - i) : 8 * i;
            bytes[int(offset) + i] = char((value >> shift) & 0xff);
        }
    }

    void setBytes(uint64_t offset, const QByteArray& raw)
    {
        growTo(offset + uint64_t(raw.size()));
        bytes.replace(int(offset), raw.size(), raw);
    }

    void apply(const Patch& patch) { set(patch.offset, patch.width, patch.value); }
    void apply(const QList<Patch>& patches)
    {
        for (const Patch& patch : patches)
            apply(patch);
    }

    void truncate(uint64_t length) { bytes.truncate(int(length)); }

    template <typename Record>
    Record read(uint64_t offset) const
    {
        Record record{};
        forEachField(record, [&](auto& field) {
            field = static_cast<std::remove_reference_t<decltype(field)>>(
                get(offset + fieldOffset(record, field), int(sizeof field)));
        });
        return record;
    }

    template <typename Record>
    void write(uint64_t offset, Record record)
    {
        forEachField(record, [&](auto& field) { set(offset + fieldOffset(record, field), int(sizeof field), field); });
    }

    // A field of the record at offset, named as a member: fieldAt(0, &Elf64_Ehdr::e_phoff).
    template <typename Record, typename Field>
    uint64_t fieldAt(uint64_t record, Field Record::*member) const
    {
        return get(record + fieldOffset(member), int(sizeof(Field)));
    }
    template <typename Record, typename Field>
    static Patch patchAt(uint64_t record, Field Record::*member, uint64_t value)
    {
        return {record + fieldOffset(member), int(sizeof(Field)), value};
    }

    Elf64_Ehdr fileHeader() const { return read<Elf64_Ehdr>(0); }
    template <typename Field>
    uint64_t header(Field Elf64_Ehdr::*member) const { return fieldAt(0, member); }
    template <typename Field>
    static Patch headerPatch(Field Elf64_Ehdr::*member, uint64_t value) { return patchAt(0, member, value); }
    template <typename Field>
    void setHeader(Field Elf64_Ehdr::*member, uint64_t value) { apply(headerPatch(member, value)); }
    uint64_t phoff() const { return header(&Elf64_Ehdr::e_phoff); }
    uint64_t shoff() const { return header(&Elf64_Ehdr::e_shoff); }
    int phnum() const { return int(header(&Elf64_Ehdr::e_phnum)); }
    int shnum() const { return int(header(&Elf64_Ehdr::e_shnum)); }
    int shstrndx() const { return int(header(&Elf64_Ehdr::e_shstrndx)); }

    QList<Elf64_Phdr> programHeaders() const
    {
        QList<Elf64_Phdr> programs;
        for (int i = 0; i < phnum(); ++i)
            programs.append(read<Elf64_Phdr>(phoff() + uint64_t(i) * sizeof(Elf64_Phdr)));
        return programs;
    }

    uint64_t sectionEntry(int index) const { return shoff() + uint64_t(index) * sizeof(Elf64_Shdr); }
    QByteArray sectionEntryBytes(int index) const { return bytes.mid(int(sectionEntry(index)), sizeof(Elf64_Shdr)); }
    QList<Elf64_Shdr> sectionHeaders() const
    {
        QList<Elf64_Shdr> sections;
        for (int i = 0; i < shnum(); ++i)
            sections.append(read<Elf64_Shdr>(sectionEntry(i)));
        return sections;
    }
    template <typename Field>
    uint64_t section(int index, Field Elf64_Shdr::*member) const { return fieldAt(sectionEntry(index), member); }
    template <typename Field>
    Patch sectionPatch(int index, Field Elf64_Shdr::*member, uint64_t value) const
    {
        return patchAt(sectionEntry(index), member, value);
    }
    template <typename Field>
    void setSection(int index, Field Elf64_Shdr::*member, uint64_t value)
    {
        apply(sectionPatch(index, member, value));
    }

    // Index of the section with this name, or -1.
    int sectionIndex(const char* name) const
    {
        for (int i = 0; i < shnum(); ++i)
            if (sectionName(i) == name)
                return i;
        return -1;
    }

    QByteArray sectionName(int index) const
    {
        return stringAt(section(shstrndx(), &Elf64_Shdr::sh_offset) + section(index, &Elf64_Shdr::sh_name));
    }

    // Symbols of the table in the named section (".symtab" or ".dynsym").
    uint64_t symbolEntry(const char* table, int index) const
    {
        return section(sectionIndex(table), &Elf64_Shdr::sh_offset) + uint64_t(index) * sizeof(Elf64_Sym);
    }
    int symbolCount(const char* table) const
    {
        return int(section(sectionIndex(table), &Elf64_Shdr::sh_size) / sizeof(Elf64_Sym));
    }
    int symbolIndex(const char* table, const char* strings, const char* name) const
    {
        const uint64_t stringsOffset = section(sectionIndex(strings), &Elf64_Shdr::sh_offset);
        for (int i = 0; i < symbolCount(table); ++i)
            if (stringAt(stringsOffset + symbol(table, i, &Elf64_Sym::st_name)) == name)
                return i;
        return -1;
    }
    template <typename Field>
    uint64_t symbol(const char* table, int index, Field Elf64_Sym::*member) const
    {
        return fieldAt(symbolEntry(table, index), member);
    }
    template <typename Field>
    Patch symbolPatch(const char* table, int index, Field Elf64_Sym::*member, uint64_t value) const
    {
        return patchAt(symbolEntry(table, index), member, value);
    }
    template <typename Field>
    void setSymbol(const char* table, int index, Field Elf64_Sym::*member, uint64_t value)
    {
        apply(symbolPatch(table, index, member, value));
    }

    // Copies a section's bytes to the end of the file and points the section at
    // the copy, so that a later cut falls inside that section while every other
    // table stays whole. Returns the copy's offset.
    uint64_t moveSectionToEnd(int index)
    {
        const uint64_t offset = section(index, &Elf64_Shdr::sh_offset);
        const uint64_t length = section(index, &Elf64_Shdr::sh_size);
        const uint64_t moved = size();
        bytes += bytes.mid(int(offset), int(length));
        setSection(index, &Elf64_Shdr::sh_offset, moved);
        return moved;
    }

    // Moves the section header table to the end of the file with extra entries
    // after the file's own; e_shnum counts them all.
    void appendSectionHeaders(const QByteArray& extraEntries)
    {
        const QByteArray table = bytes.mid(int(shoff()), shnum() * int(sizeof(Elf64_Shdr))) + extraEntries;
        setHeader(&Elf64_Ehdr::e_shoff, size());
        setHeader(&Elf64_Ehdr::e_shnum, uint64_t(table.size()) / sizeof(Elf64_Shdr));
        bytes += table;
    }

    // The NUL-terminated string at offset; empty past the end of the file.
    QByteArray stringAt(uint64_t offset) const
    {
        if (offset >= size())
            return QByteArray();
        return QByteArray(bytes.constData() + offset);
    }

private:
    void growTo(uint64_t length)
    {
        if (size() < length)
            bytes.resize(int(length), '\0');
    }
};

// Lays a file out in this order: the header, the program headers, the bytes
// of each section in the order the sections were added (each at the next
// multiple of its placement), the section header table, and the section name
// table (".shstrtab", the last section) after it, so that the last name ends
// the file. Index 0 is the null section.
class ElfBuilder
{
public:
    struct Symbol
    {
        QByteArray name;
        Elf64_Sym entry;
    };

    explicit ElfBuilder(bool bigEndianFile) : bigEndian(bigEndianFile)
    {
        std::memcpy(header.e_ident, ELFMAG, SELFMAG);
        header.e_ident[EI_CLASS] = ELFCLASS64;
        header.e_ident[EI_DATA] = bigEndian ? ELFDATA2MSB : ELFDATA2LSB;
        header.e_ident[EI_VERSION] = EV_CURRENT;
        header.e_version = EV_CURRENT;
    }

    // The caller's fields (class, type, machine, entry, flags); build() sets
    // the tables' offsets, entry sizes and counts.
    Elf64_Ehdr header{};

    // build() sets sh_name and sh_offset, and sh_size to the content's size
    // unless the section is SHT_NOBITS. Returns the section's index.
    int addSection(const QByteArray& name, const Elf64_Shdr& entry, const QByteArray& content = QByteArray(),
                   uint64_t placement = 1)
    {
        sections.append({name, entry, content, placement});
        return int(sections.size());
    }

    // A symbol table, its null symbol first, then the string table of its
    // names, which it links to; sh_info counts its leading local symbols.
    // Returns the symbol table's index.
    int addSymbolTable(const QByteArray& name, uint32_t type, uint64_t flags, const QByteArray& stringsName,
                       const QList<Symbol>& symbols)
    {
        ElfImage table(QByteArray(sizeof(Elf64_Sym), '\0'), bigEndian);
        QByteArray strings(1, '\0');
        uint32_t locals = 1;
        bool leadingLocal = true;
        for (Symbol symbol : symbols) {
            symbol.entry.st_name = symbol.name.isEmpty() ? 0 : uint32_t(strings.size());
            if (!symbol.name.isEmpty())
                strings += symbol.name + '\0';
            leadingLocal = leadingLocal && ELF64_ST_BIND(symbol.entry.st_info) == STB_LOCAL;
            locals += leadingLocal ? 1 : 0;
            table.write(table.size(), symbol.entry);
        }
        const int index = int(sections.size()) + 1;
        Elf64_Shdr entry{};
        entry.sh_type = type;
        entry.sh_flags = flags;
        entry.sh_link = uint32_t(index + 1);
        entry.sh_info = locals;
        entry.sh_addralign = 8;
        entry.sh_entsize = sizeof(Elf64_Sym);
        addSection(name, entry, table.bytes, 8);
        Elf64_Shdr stringTable{};
        stringTable.sh_type = SHT_STRTAB;
        stringTable.sh_flags = flags;
        stringTable.sh_addralign = 1;
        addSection(stringsName, stringTable, strings);
        return index;
    }

    // A program header over the bytes of a section: build() sets p_offset and p_filesz.
    void addSegment(const Elf64_Phdr& program, int section) { segments.append({program, section}); }

    QByteArray build() const
    {
        ElfImage file(QByteArray(), bigEndian);
        QList<Elf64_Shdr> entries{Elf64_Shdr{}};
        QByteArray names(1, '\0');
        uint64_t position = sizeof(Elf64_Ehdr) + uint64_t(segments.size()) * sizeof(Elf64_Phdr);
        for (const Section& section : sections) {
            Elf64_Shdr entry = section.entry;
            entry.sh_name = uint32_t(names.size());
            names += section.name + '\0';
            position = alignedUp(position, section.placement);
            entry.sh_offset = position;
            if (entry.sh_type != SHT_NOBITS)
                entry.sh_size = uint64_t(section.content.size());
            file.setBytes(position, section.content);
            position += uint64_t(section.content.size());
            entries.append(entry);
        }
        const uint64_t sectionTable = alignedUp(position, 8);
        Elf64_Shdr nameTable{};
        nameTable.sh_name = uint32_t(names.size());
        names += QByteArray(".shstrtab") + '\0';
        nameTable.sh_type = SHT_STRTAB;
        nameTable.sh_offset = sectionTable + uint64_t(entries.size() + 1) * sizeof(Elf64_Shdr);
        nameTable.sh_size = uint64_t(names.size());
        nameTable.sh_addralign = 1;
        entries.append(nameTable);

        Elf64_Ehdr fileHeader = header;
        fileHeader.e_phoff = segments.isEmpty() ? 0 : sizeof(Elf64_Ehdr);
        fileHeader.e_shoff = sectionTable;
        fileHeader.e_ehsize = sizeof(Elf64_Ehdr);
        fileHeader.e_phentsize = sizeof(Elf64_Phdr);
        fileHeader.e_phnum = uint16_t(segments.size());
        fileHeader.e_shentsize = sizeof(Elf64_Shdr);
        fileHeader.e_shnum = uint16_t(entries.size());
        fileHeader.e_shstrndx = uint16_t(entries.size() - 1);
        file.write(0, fileHeader);
        for (int i = 0; i < segments.size(); ++i) {
            Elf64_Phdr program = segments[i].program;
            program.p_offset = entries[segments[i].section].sh_offset;
            program.p_filesz = entries[segments[i].section].sh_size;
            file.write(sizeof(Elf64_Ehdr) + uint64_t(i) * sizeof(Elf64_Phdr), program);
        }
        for (int i = 0; i < entries.size(); ++i)
            file.write(sectionTable + uint64_t(i) * sizeof(Elf64_Shdr), entries[i]);
        file.setBytes(nameTable.sh_offset, names);
        return file.bytes;
    }

private:
    struct Section
    {
        QByteArray name;
        Elf64_Shdr entry;
        QByteArray content;
        uint64_t placement;
    };
    struct Segment
    {
        Elf64_Phdr program;
        int section;
    };

    static uint64_t alignedUp(uint64_t position, uint64_t alignment)
    {
        return (position + alignment - 1) / alignment * alignment;
    }

    bool bigEndian;
    QList<Section> sections;
    QList<Segment> segments;
};

struct TinySymbol
{
    QByteArray name;
    uint64_t value = 0; // from the start of .text
    uint64_t size = 0;
    unsigned char info = ELF64_ST_INFO(STB_GLOBAL, STT_FUNC);
    uint16_t shndx = 1; // .text
};

// A small x86-64 file whose every table is known, so that a test can change one
// field and predict what the reader makes of it: .text under one PT_LOAD
// program header, at an address other than its offset; .symtab and .strtab;
// .dynsym and .dynstr; an empty .bss; and .shstrtab, after the section header
// table, last in the file.
struct TinyElf
{
    enum Section { Null, Text, Symtab, Strtab, Dynsym, Dynstr, Bss, Shstrtab, SectionCount };
    // The entries of .symtab as built by default.
    enum Symbol { NullSymbol, SectionSymbol, Tiny, Edge, SymbolCount };

    static constexpr uint64_t textAddress = 0x1000;
    static constexpr uint64_t bssAddress = 0x2000;
    static constexpr uint64_t bssSize = 0x40;

    // push %rbp; mov %rsp,%rbp; call (next); pop %rbp; ret
    static QByteArray code() { return QByteArray::fromHex("554889e5e8000000005dc3"); }

    bool bigEndian = false;
    unsigned char elfClass = ELFCLASS64;
    uint16_t type = ET_EXEC;
    uint16_t machine = EM_X86_64;
    QByteArray text = code();
    // "tiny" covers the code; "edge" is the empty symbol at its end.
    QList<TinySymbol> symbols = {{"", 0, 0, ELF64_ST_INFO(STB_LOCAL, STT_SECTION)},
                                 {"tiny", 0, uint64_t(code().size())},
                                 {"edge", uint64_t(code().size()), 0, ELF64_ST_INFO(STB_GLOBAL, STT_NOTYPE)}};
    QList<TinySymbol> dynamicSymbols = {{"dyn", 0, 1}};

    QByteArray build() const
    {
        ElfBuilder file(bigEndian);
        file.header.e_ident[EI_CLASS] = elfClass;
        file.header.e_type = type;
        file.header.e_machine = machine;
        file.header.e_entry = textAddress;

        Elf64_Shdr textSection{};
        textSection.sh_type = SHT_PROGBITS;
        textSection.sh_flags = SHF_ALLOC | SHF_EXECINSTR;
        textSection.sh_addr = textAddress;
        textSection.sh_addralign = 16;
        Elf64_Phdr load{};
        load.p_type = PT_LOAD;
        load.p_flags = PF_R | PF_X;
        load.p_vaddr = load.p_paddr = textAddress;
        load.p_memsz = uint64_t(text.size());
        load.p_align = 0x1000;
        file.addSegment(load, file.addSection(".text", textSection, text));

        file.addSymbolTable(".symtab", SHT_SYMTAB, 0, ".strtab", entries(symbols));
        file.addSymbolTable(".dynsym", SHT_DYNSYM, SHF_ALLOC, ".dynstr", entries(dynamicSymbols));

        Elf64_Shdr bss{};
        bss.sh_type = SHT_NOBITS;
        bss.sh_flags = SHF_WRITE | SHF_ALLOC;
        bss.sh_addr = bssAddress;
        bss.sh_size = bssSize;
        bss.sh_addralign = 32;
        file.addSection(".bss", bss);
        return file.build();
    }

    ElfImage image() const { return ElfImage(build(), bigEndian); }

private:
    static QList<ElfBuilder::Symbol> entries(const QList<TinySymbol>& given)
    {
        QList<ElfBuilder::Symbol> made;
        for (const TinySymbol& symbol : given) {
            Elf64_Sym entry{};
            entry.st_info = symbol.info;
            entry.st_shndx = symbol.shndx;
            entry.st_value = textAddress + symbol.value;
            entry.st_size = symbol.size;
            made.append({symbol.name, entry});
        }
        return made;
    }
};

// ---------------------------------------------------------------------------
// Unwind tables and PLTs, little-endian as on x86-64.

inline QByteArray leBytes(uint64_t value, int width)
{
    QByteArray bytes;
    for (int i = 0; i < width; ++i)
        bytes.append(char(value >> (8 * i)));
    return bytes;
}

inline QByteArray uleb128(uint64_t value)
{
    QByteArray bytes;
    do {
        uint8_t byte = value & 0x7f;
        value >>= 7;
        if (value)
            byte |= 0x80;
        bytes.append(char(byte));
    } while (value);
    return bytes;
}

inline QByteArray sleb128(int64_t value)
{
    QByteArray bytes;
    bool more = true;
    while (more) {
        uint8_t byte = value & 0x7f;
        value >>= 7;
        more = !((value == 0 && !(byte & 0x40)) || (value == -1 && (byte & 0x40)));
        if (more)
            byte |= 0x80;
        bytes.append(char(byte));
    }
    return bytes;
}

// A 4-byte pc-relative pointer to target in a field at fieldAddress.
inline QByteArray pcrel4(uint64_t target, uint64_t fieldAddress) { return leBytes(target - fieldAddress, 4); }

// Builds an ".eh_frame" entry by entry, with 32-bit lengths. Offsets are the
// section's; the section lies at address, so that pc-relative pointers can be
// encoded for where they land.
class EhFrameBuilder
{
public:
    explicit EhFrameBuilder(uint64_t sectionAddress) : address(sectionAddress) {}

    // A CIE with code alignment 1, data alignment -8 and return register 16;
    // augmentationData follows the 'z' length. Returns its offset.
    int cie(const QByteArray& augmentation = "zR", const QByteArray& augmentationData = QByteArray::fromHex("1b"),
            int version = 1)
    {
        QByteArray body = leBytes(0, 4) + char(version) + augmentation + '\0' + uleb128(1) + sleb128(-8) + char(16);
        if (augmentation.startsWith('z'))
            body += uleb128(uint64_t(augmentationData.size())) + augmentationData;
        return entry(body);
    }

    // An FDE of the CIE at cieOffset; fields(offset) gives its pointer fields
    // for the offset at which they start. A 'z' CIE's FDE then has an empty
    // augmentation. Returns its offset.
    template <typename Fields>
    int fde(int cieOffset, Fields fields, bool zAugmentation = true)
    {
        const int pointerField = int(bytes.size()) + 4;
        QByteArray body = leBytes(uint32_t(pointerField - cieOffset), 4) + fields(uint64_t(pointerField + 4));
        if (zAugmentation)
            body += uleb128(0);
        return entry(body);
    }

    // The usual FDE: pc-relative sdata4 start, sdata4 range.
    int pcrelFde(int cieOffset, uint64_t start, uint64_t size)
    {
        return fde(cieOffset, [&](uint64_t at) { return pcrel4(start, address + at) + leBytes(size, 4); });
    }

    int entry(const QByteArray& body)
    {
        const int at = int(bytes.size());
        bytes += leBytes(uint32_t(body.size()), 4) + body;
        return at;
    }

    void raw(const QByteArray& data) { bytes += data; }

    uint64_t address;
    QByteArray bytes;
};

// An ".eh_frame_hdr" at headerAddress for an ".eh_frame" at framesAddress:
// version, eh_frame_ptr pc-relative sdata4, the count as udata4, then the
// sorted table in data-relative sdata4 pairs (start address, offset of the FDE
// in ".eh_frame").
inline QByteArray ehFrameHeader(uint64_t headerAddress, uint64_t framesAddress, uint32_t count,
                                const QList<QPair<uint64_t, int>>& entries, int version = 1)
{
    QByteArray header = QByteArray(1, char(version)) + char(0x1b) + char(0x03) + char(0x3b);
    header += pcrel4(framesAddress, headerAddress + 4);
    header += leBytes(count, 4);
    for (const auto& e : entries)
        header += leBytes(e.first - headerAddress, 4) + leBytes(framesAddress + uint64_t(e.second) - headerAddress, 4);
    return header;
}

// jmp *disp(%rip) at address, reading slot, behind the given prefix bytes.
inline QByteArray pltJump(uint64_t address, uint64_t slot, const QByteArray& prefix = QByteArray())
{
    const uint64_t next = address + uint64_t(prefix.size()) + 6;
    return prefix + QByteArray::fromHex("ff25") + leBytes(slot - next, 4);
}

// A 16-byte entry of a lazy ".plt": the jump, then push and jmp to the header.
inline QByteArray lazyPltEntry(uint64_t address, uint64_t slot)
{
    return pltJump(address, slot) + QByteArray::fromHex("6800000000e900000000");
}

// The first, lazy-binding entry of ".plt": push and jump through the GOT.
inline QByteArray lazyPltHeader() { return QByteArray::fromHex("ff3500000000ff25000000000f1f4000"); }

// One Elf64_Rela entry.
inline QByteArray relocationEntry(uint64_t slot, uint32_t type, uint32_t symbol, int64_t addend = 0)
{
    return leBytes(slot, 8) + leBytes((uint64_t(symbol) << 32) | type, 8) + leBytes(uint64_t(addend), 8);
}

#endif // ELFBUILDER_H
