#include "elffile.h"

#include "elfdynamic.h"
#include "elfnames.h"
#include "loadersymbols.h"

namespace {

constexpr uint64_t programEntrySize = sizeof(Elf64_Phdr);
constexpr uint64_t sectionEntrySize = sizeof(Elf64_Shdr);
constexpr uint64_t symbolEntrySize = sizeof(Elf64_Sym);

Elf64_Sym readSymbol(const ByteReader& file, uint64_t at)
{
    Elf64_Sym entry;
    entry.st_name = file.u32At(at);
    uint8_t info = 0;
    uint8_t other = 0;
    file.u8(at + 4, &info);
    file.u8(at + 5, &other);
    entry.st_info = info;
    entry.st_other = other;
    entry.st_shndx = file.u16At(at + 6);
    entry.st_value = file.u64At(at + 8);
    entry.st_size = file.u64At(at + 16);
    return entry;
}

// Entries of a table at offset, at most count of them: a table that runs past the
// end of the file keeps only the entries that lie wholly inside it.
uint64_t entriesInFile(const ByteReader& file, uint64_t offset, uint64_t count, uint64_t entrySize)
{
    return std::min(count, file.entriesThatFit(offset, entrySize));
}

// A table's entries that do not lie wholly inside the file are left out; the
// notice says how many, so that a damaged file does not pass for a small one.
void noteEntriesOutside(QStringList* notices, uint64_t kept, uint64_t stated, const char* entries)
{
    if (kept >= stated)
        return;
    const uint64_t outside = stated - kept;
    notices->append(QStringLiteral("%1 of %2 %3 %4 outside the file")
                        .arg(outside)
                        .arg(stated)
                        .arg(QLatin1String(entries))
                        .arg(outside == 1 ? QLatin1String("lies") : QLatin1String("lie")));
}

bool inRange(uint64_t address, uint64_t start, uint64_t size)
{
    return address >= start && address - start < size;
}

} // namespace

ElfFile::ElfFile(const ByteReader& bytes, const Elf64_Ehdr& header, Reading reading)
    : file(bytes), fileHeader(header)
{
    readPrograms();
    readSections();
    noteEntriesOutside(&tableNotices, programHeaders.size(), fileHeader.e_phnum, "program headers");
    noteEntriesOutside(&tableNotices, sectionTable.count(), fileHeader.e_shnum, "section headers");
    readSymbols(SymbolTable::Static, SHT_SYMTAB, reading);
    readSymbols(SymbolTable::Dynamic, SHT_DYNSYM, reading);
}

void ElfFile::readPrograms()
{
    programHeaders.resize(entriesInFile(file, fileHeader.e_phoff, fileHeader.e_phnum, programEntrySize));
    for (size_t i = 0; i < programHeaders.size(); ++i)
        programHeaders[i] = readProgramHeader(file, fileHeader.e_phoff + programEntrySize * i);
}

// The names come from the table at e_shstrndx; an index not below the count, or
// 0, leaves every name empty.
void ElfFile::readSections()
{
    SectionTable& sections = sectionTable;
    sections.headers.resize(entriesInFile(file, fileHeader.e_shoff, fileHeader.e_shnum, sectionEntrySize));
    for (size_t i = 0; i < sections.count(); ++i)
        sections.headers[i] = readSectionHeader(file, fileHeader.e_shoff + sectionEntrySize * i);
    sections.names.resize(sections.count());
    if (fileHeader.e_shstrndx >= sections.count())
        return;
    NameBudget budget(file);
    NameTable strings(file, sections.bytesOf(file, fileHeader.e_shstrndx), &budget);
    for (size_t i = 0; i < sections.count(); ++i)
        sections.names[i] = strings.name(sections.headers[i].sh_name);
}

void ElfFile::readSymbols(SymbolTable kind, uint32_t type, Reading reading)
{
    Symbols& table = kind == SymbolTable::Static ? statics : dynamics;
    for (size_t i = 1; i < sectionTable.count() && table.section == 0; ++i) {
        if (sectionTable.headers[i].sh_type == type)
            table.section = i;
    }
    if (table.section != 0) {
        const Elf64_Shdr& header = sectionTable.headers[table.section];
        table.offset = header.sh_offset;
        table.stated = statedEntries(header, kind);
        table.strings = sectionTable.bytesOf(file, header.sh_link);
        table.inFile = entriesInFile(file, header.sh_offset, table.stated, symbolEntrySize);
    } else if (kind == SymbolTable::Dynamic) {
        findLoaderSymbols(&table);
    }
    if (!table.found())
        return;
    if (reading == Reading::Whole) {
        table.entries.resize(table.inFile);
        for (size_t i = 0; i < table.entries.size(); ++i)
            table.entries[i] = readSymbol(file, table.offset + symbolEntrySize * i);
    }
    noteEntriesOutside(&tableNotices, table.inFile, table.stated,
                       kind == SymbolTable::Static ? "entries of .symtab" : "entries of .dynsym");
}

void ElfFile::findLoaderSymbols(Symbols* table) const
{
    const std::optional<LoaderSymbols> loader =
        loaderSymbols(file, programHeaders, sectionTable.headers, readDynamicSection(file, programHeaders, sectionTable));
    if (!loader)
        return;
    table->dynamicEntry = loader->entry;
    table->offset = loader->offset;
    table->stated = loader->stated;
    table->inFile = loader->inFile;
    table->strings = loader->strings;
}

uint64_t ElfFile::statedEntries(const Elf64_Shdr& table, SymbolTable kind)
{
    if (kind == SymbolTable::Static)
        return table.sh_size / symbolEntrySize;
    return table.sh_entsize == 0 ? 0 : table.sh_size / table.sh_entsize;
}

const Elf64_Shdr& ElfFile::section(size_t index) const
{
    static const Elf64_Shdr none{};
    return index < sectionTable.count() ? sectionTable.headers[index] : none;
}

const QByteArray& ElfFile::sectionName(size_t index) const
{
    static const QByteArray none;
    return index < sectionTable.count() ? sectionTable.names[index] : none;
}

const ElfFile::Symbols& ElfFile::symbolTable(SymbolTable table) const
{
    return table == SymbolTable::Static ? statics : dynamics;
}

QByteArray ElfFile::name(SymbolTable table, const Elf64_Sym& symbol) const
{
    NameBudget budget(file);
    return names(table, &budget).name(symbol.st_name);
}

NameTable ElfFile::names(SymbolTable table, NameBudget* budget) const
{
    return NameTable(file, symbolTable(table).strings, budget);
}

size_t ElfFile::sectionAt(uint64_t address) const
{
    for (size_t i = 1; i < sectionTable.count(); ++i) {
        const Elf64_Shdr& header = sectionTable.headers[i];
        if ((header.sh_flags & SHF_ALLOC) && inRange(address, header.sh_addr, header.sh_size))
            return i;
    }
    return 0;
}

std::optional<uint64_t> ElfFile::offsetOf(uint64_t address) const
{
    return fileOffsetOf(file, programHeaders, sectionTable.headers, address);
}

std::optional<uint64_t> fileOffsetOf(const ByteReader& file, const std::vector<Elf64_Phdr>& programs,
                                     const std::vector<Elf64_Shdr>& sections, uint64_t address)
{
    bool withoutBytes = false;
    for (size_t i = 1; i < sections.size(); ++i) {
        const Elf64_Shdr& header = sections[i];
        if (!(header.sh_flags & SHF_ALLOC) || !inRange(address, header.sh_addr, header.sh_size))
            continue;
        const FileRange bytes = rangeInFile(file, header.sh_offset, header.sh_size);
        if (header.sh_type == SHT_NOBITS)
            withoutBytes = true;
        else if (inRange(address, header.sh_addr, bytes.size))
            return bytes.offset + (address - header.sh_addr);
    }
    if (withoutBytes)
        return std::nullopt;
    const FileRange loaded = loadedBytesOf(file, programs, sections, address);
    if (loaded.size == 0)
        return std::nullopt;
    return loaded.offset;
}

std::optional<FileRange> loadedRangeOf(const std::vector<Elf64_Phdr>& programs,
                                       const std::vector<Elf64_Shdr>& sections, uint64_t address)
{
    const auto from = [address](uint64_t start, uint64_t offset, uint64_t size) -> std::optional<FileRange> {
        const uint64_t into = address - start;
        if (into > UINT64_MAX - offset)
            return std::nullopt;
        return FileRange{offset + into, size - into};
    };
    bool loaded = false;
    for (const Elf64_Phdr& program : programs) {
        if (program.p_type != PT_LOAD)
            continue;
        loaded = true;
        if (inRange(address, program.p_vaddr, program.p_filesz))
            return from(program.p_vaddr, program.p_offset, program.p_filesz);
    }
    if (loaded)
        return std::nullopt;
    for (size_t i = 1; i < sections.size(); ++i) {
        const Elf64_Shdr& section = sections[i];
        if ((section.sh_flags & SHF_ALLOC) && section.sh_type != SHT_NOBITS
            && inRange(address, section.sh_addr, section.sh_size))
            return from(section.sh_addr, section.sh_offset, section.sh_size);
    }
    return std::nullopt;
}

FileRange loadedBytesOf(const ByteReader& file, const std::vector<Elf64_Phdr>& programs,
                        const std::vector<Elf64_Shdr>& sections, uint64_t address)
{
    const std::optional<FileRange> range = loadedRangeOf(programs, sections, address);
    return range ? rangeInFile(file, range->offset, range->size) : FileRange{};
}

bool ElfFile::holdsCode(const Elf64_Shdr& section, const QByteArray& name)
{
    return section.sh_type == SHT_PROGBITS
           && ((section.sh_flags & SHF_EXECINSTR) || name == ".text" || name == ".fini");
}
