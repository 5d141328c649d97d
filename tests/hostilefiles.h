#ifndef HOSTILEFILES_H
#define HOSTILEFILES_H

// Small x86-64 files, built from nothing, that lie in ways random changes of a
// valid file seldom make: many entries naming one long string without a NUL,
// one for each reader of names; many note section headers over the same notes;
// a program header table cut short; no section headers at all. Each stays
// under 300 KB. The malformed-input suite reads them, and the fuzzers start
// from them.

#include "elfbuilder.h"

#include <QList>
#include <QPair>

namespace hostile {

constexpr uint64_t textAddress = 0x1000;
constexpr uint64_t dataAddress = 0x40000;

inline Elf64_Shdr section(uint32_t type, uint64_t flags, uint64_t address = 0, uint32_t link = 0, uint32_t info = 0,
                          uint64_t entrySize = 0)
{
    Elf64_Shdr entry{};
    entry.sh_type = type;
    entry.sh_flags = flags;
    entry.sh_addr = address;
    entry.sh_link = link;
    entry.sh_info = info;
    entry.sh_entsize = entrySize;
    entry.sh_addralign = 8;
    return entry;
}

inline QByteArray symbolEntry(uint32_t name, unsigned char info, uint16_t shndx, uint64_t value, uint64_t size)
{
    Elf64_Sym entry{};
    entry.st_name = name;
    entry.st_info = info;
    entry.st_shndx = shndx;
    entry.st_value = value;
    entry.st_size = size;
    ElfImage bytes;
    bytes.write(0, entry);
    return bytes.bytes;
}

// A string table of length bytes without a NUL: every name in it runs to its end.
inline QByteArray stringWithoutNul(int length)
{
    return QByteArray(length, 'A');
}

inline ElfBuilder executable(uint16_t type = ET_EXEC)
{
    ElfBuilder file(false);
    file.header.e_type = type;
    file.header.e_machine = EM_X86_64;
    file.header.e_entry = textAddress;
    return file;
}

// The code: count bytes of ret, under a PT_LOAD in a linked file.
inline int addText(ElfBuilder* file, int count, bool linked = true)
{
    const int index = file->addSection(".text", section(SHT_PROGBITS, SHF_ALLOC | SHF_EXECINSTR,
                                                        linked ? textAddress : 0),
                                       QByteArray(count, '\xc3'), 16);
    if (linked) {
        Elf64_Phdr load{};
        load.p_type = PT_LOAD;
        load.p_flags = PF_R | PF_X;
        load.p_vaddr = load.p_paddr = textAddress;
        load.p_memsz = uint64_t(count);
        load.p_align = 0x1000;
        file->addSegment(load, index);
    }
    return index;
}

// count symbols, each one byte of a section of its own kind (functions of
// .text, or objects of .data), every one named by offset 0 of a .strtab of
// stringLength bytes without a NUL: once read per entry, the names would cost
// count times stringLength.
inline QByteArray symbolsNamingOneString(bool dataObjects, int count = 8000, int stringLength = 96 * 1024)
{
    ElfBuilder file = executable();
    const int text = addText(&file, dataObjects ? 16 : count);
    int data = text;
    if (dataObjects)
        data = file.addSection(".data", section(SHT_PROGBITS, SHF_ALLOC | SHF_WRITE, dataAddress),
                               QByteArray(count, '\0'));
    const uint64_t base = dataObjects ? dataAddress : textAddress;
    const unsigned char type = dataObjects ? STT_OBJECT : STT_FUNC;
    QByteArray entries = symbolEntry(0, 0, 0, 0, 0);
    for (int i = 0; i < count; ++i)
        entries += symbolEntry(0, ELF64_ST_INFO(STB_GLOBAL, type), uint16_t(data), base + uint64_t(i), 1);
    const int symtab = data + 1;
    file.addSection(".symtab", section(SHT_SYMTAB, 0, 0, uint32_t(symtab + 1), 1, sizeof(Elf64_Sym)), entries, 8);
    file.addSection(".strtab", section(SHT_STRTAB, 0), stringWithoutNul(stringLength));
    return file.build();
}

// An object whose count relocations of .text all name one symbol, named by
// offset 0 of a .strtab of stringLength bytes without a NUL.
inline QByteArray relocationsNamingOneString(int count = 6000, int stringLength = 120 * 1024)
{
    ElfBuilder file = executable(ET_REL);
    file.header.e_entry = 0;
    const int text = addText(&file, 64, false);
    QByteArray symbols = symbolEntry(0, 0, 0, 0, 0) + symbolEntry(0, ELF64_ST_INFO(STB_GLOBAL, STT_NOTYPE), 0, 0, 0);
    const int symtab = text + 1;
    file.addSection(".symtab", section(SHT_SYMTAB, 0, 0, uint32_t(symtab + 1), 1, sizeof(Elf64_Sym)), symbols, 8);
    file.addSection(".strtab", section(SHT_STRTAB, 0), stringWithoutNul(stringLength));
    QByteArray relocations;
    for (int i = 0; i < count; ++i)
        relocations += relocationEntry(uint64_t(1 + i % 56), R_X86_64_PC32, 1, -4);
    file.addSection(".rela.text", section(SHT_RELA, SHF_INFO_LINK, 0, uint32_t(symtab), uint32_t(text),
                                          sizeof(Elf64_Rela)),
                    relocations, 8);
    return file.build();
}

// A shared library whose one version need has count entries, each a version
// number of its own, all named by offset 0 of a .dynstr of stringLength bytes
// without a NUL; its one dynamic relocation names the symbol they version.
inline QByteArray versionNeedsNamingOneString(int count = 9000, int stringLength = 120 * 1024)
{
    ElfBuilder file = executable(ET_DYN);
    const int text = addText(&file, 16);
    const int dynsym = text + 1;
    const int dynstr = text + 2;
    const QByteArray symbols =
        symbolEntry(0, 0, 0, 0, 0) + symbolEntry(0, ELF64_ST_INFO(STB_GLOBAL, STT_FUNC), 0, 0, 0);
    file.addSection(".dynsym", section(SHT_DYNSYM, SHF_ALLOC, 0, uint32_t(dynstr), 1, sizeof(Elf64_Sym)), symbols, 8);
    file.addSection(".dynstr", section(SHT_STRTAB, SHF_ALLOC), stringWithoutNul(stringLength));
    file.addSection(".gnu.version", section(SHT_GNU_versym, SHF_ALLOC, 0, uint32_t(dynsym), 0, 2),
                    leBytes(0, 2) + leBytes(2, 2), 2);
    // Elf64_Verneed: version, count, file, aux, next; then the Elf64_Vernaux
    // chain: hash, flags, other (the version number), name, next.
    QByteArray needs = leBytes(1, 2) + leBytes(uint64_t(count), 2) + leBytes(0, 4) + leBytes(16, 4) + leBytes(0, 4);
    for (int i = 0; i < count; ++i)
        needs += leBytes(0, 4) + leBytes(0, 2) + leBytes(uint64_t(2 + i), 2) + leBytes(0, 4)
            + leBytes(i + 1 < count ? 16 : 0, 4);
    file.addSection(".gnu.version_r", section(SHT_GNU_verneed, SHF_ALLOC, 0, uint32_t(dynstr), 1), needs, 4);
    file.addSection(".rela.dyn", section(SHT_RELA, SHF_ALLOC, 0, uint32_t(dynsym), 0, sizeof(Elf64_Rela)),
                    relocationEntry(dataAddress, R_X86_64_GLOB_DAT, 1), 8);
    return file.build();
}

// A note section of noteCount small notes, and headers more copies of its
// header: a walk per header would cost headers times the notes.
inline QByteArray repeatedNoteHeaders(int headers = 4000, int noteCount = 2048)
{
    ElfBuilder file = executable();
    addText(&file, 16);
    // namesz 2 ("X" and its NUL, padded to 4), descsz 0, type 1.
    const QByteArray note = leBytes(2, 4) + leBytes(0, 4) + leBytes(1, 4) + QByteArray("X\0\0\0", 4);
    Elf64_Shdr notes = section(SHT_NOTE, SHF_ALLOC);
    notes.sh_addralign = 4;
    const int index = file.addSection(".note.many", notes, note.repeated(noteCount), 4);
    ElfImage image(file.build());
    image.appendSectionHeaders(image.sectionEntryBytes(index).repeated(headers));
    return image.bytes;
}

// A file of six program headers cut at 341 bytes, inside the fifth.
inline QByteArray programHeadersCut()
{
    ElfBuilder file = executable();
    const int text = addText(&file, 16);
    for (const int type : {PT_PHDR, PT_INTERP, PT_DYNAMIC, PT_GNU_STACK, PT_GNU_RELRO}) {
        Elf64_Phdr program{};
        program.p_type = uint32_t(type);
        program.p_flags = PF_R;
        file.addSegment(program, text);
    }
    ElfImage image(file.build());
    image.truncate(341);
    return image.bytes;
}

// A linked program without section headers: one PT_LOAD over the whole file
// at address 0, and a PT_DYNAMIC whose table names its strings and symbols
// by address.
inline QByteArray withoutSectionHeaders()
{
    ElfBuilder file = executable(ET_DYN);
    const int text = addText(&file, 16);
    const QByteArray symbols = symbolEntry(0, 0, 0, 0, 0)
        + symbolEntry(11, ELF64_ST_INFO(STB_GLOBAL, STT_FUNC), 0, 0, 0);
    const QByteArray strings("\0libc.so.6\0__stack_chk_fail\0", 28);
    const int dynsym = file.addSection(".dynsym", section(SHT_DYNSYM, SHF_ALLOC, 0, uint32_t(text + 2), 1,
                                                          sizeof(Elf64_Sym)),
                                       symbols, 8);
    const int dynstr = file.addSection(".dynstr", section(SHT_STRTAB, SHF_ALLOC), strings);
    const int dynamicIndex = file.addSection(".dynamic", section(SHT_DYNAMIC, SHF_ALLOC | SHF_WRITE, 0,
                                                                 uint32_t(dynstr), 0, 16),
                                             QByteArray(6 * 16, '\0'), 8);
    Elf64_Phdr dynamic{};
    dynamic.p_type = PT_DYNAMIC;
    dynamic.p_flags = PF_R | PF_W;
    file.addSegment(dynamic, dynamicIndex);
    ElfImage image(file.build());
    const uint64_t table = image.section(dynamicIndex, &Elf64_Shdr::sh_offset);
    const QList<QPair<int64_t, uint64_t>> entries = {
        {DT_NEEDED, 1},
        {DT_STRTAB, image.section(dynstr, &Elf64_Shdr::sh_offset)},
        {DT_STRSZ, uint64_t(strings.size())},
        {DT_SYMTAB, image.section(dynsym, &Elf64_Shdr::sh_offset)},
        {DT_SYMENT, sizeof(Elf64_Sym)},
        {DT_NULL, 0}};
    Q_ASSERT(6 * 16 >= 16 * entries.size());
    for (int i = 0; i < entries.size(); ++i) {
        image.set(table + 16 * uint64_t(i), 8, uint64_t(entries[i].first));
        image.set(table + 16 * uint64_t(i) + 8, 8, entries[i].second);
    }
    image.setHeader(&Elf64_Ehdr::e_shoff, 0);
    image.setHeader(&Elf64_Ehdr::e_shnum, 0);
    image.setHeader(&Elf64_Ehdr::e_shstrndx, 0);
    image.truncate(table + 16 * uint64_t(entries.size()));
    // The PT_LOAD maps the whole file at 0, so that an offset is its address.
    const uint64_t load = image.phoff();
    for (const uint64_t field : {8u, 16u, 24u})
        image.set(load + field, 8, 0);
    image.set(load + 32, 8, image.size());
    image.set(load + 40, 8, image.size());
    return image.bytes;
}

// Every file above, by a name that says what it holds.
inline QList<QPair<const char*, QByteArray>> all()
{
    return {{"symbols naming one string without a NUL", symbolsNamingOneString(false)},
            {"data symbols naming one string without a NUL", symbolsNamingOneString(true)},
            {"relocations naming one string without a NUL", relocationsNamingOneString()},
            {"version needs naming one string without a NUL", versionNeedsNamingOneString()},
            {"note section headers repeated over the same notes", repeatedNoteHeaders()},
            {"program header table cut", programHeadersCut()},
            {"no section headers", withoutSectionHeaders()}};
}

} // namespace hostile

#endif // HOSTILEFILES_H
