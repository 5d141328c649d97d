#include "parsingelf.h"

#include "bytereader.h"
#include "disasasm.h"
#include "elfdata.h"
#include "elfhash.h"
#include "elfsymbolmodel.h"

#include <QDebug>

#include <cstdlib>
#include <new>
#include <vector>

namespace {

const uint64_t headerSize = 64;
const uint64_t programEntrySize = 56;
const uint64_t sectionEntrySize = 64;
const uint64_t symbolEntrySize = 24;

// Big-endian bytes of the low width bytes of value, leading zero bytes dropped.
QByteArray valueBytes(uint64_t value, int width)
{
    char bytes[8];
    int count = 0;
    for (int i = width - 1; i >= 0; --i) {
        const char byte = char(value >> (8 * i));
        if (count > 0 || byte != 0)
            bytes[count++] = byte;
    }
    return QByteArray(bytes, count);
}

// The file in the byte order that its ei_data names: 2 is most significant byte
// first; 1, and any other value, least significant first.
ByteReader fileReader(const char* bytes, unsigned long size)
{
    uint8_t encoding = ELFDATANONE;
    ByteReader(bytes, size).u8(EI_DATA, &encoding);
    return ByteReader(bytes, size, encoding == ELFDATA2MSB);
}

// A range of the file, cut to the part that lies inside it.
struct FileRange
{
    uint64_t offset = 0;
    uint64_t size = 0;
};

FileRange rangeInFile(const ByteReader& file, uint64_t offset, uint64_t size)
{
    if (offset > file.size())
        return FileRange{file.size(), 0};
    return FileRange{offset, qMin(size, file.size() - offset)};
}

// The bytes of the table at index. Index 0 is what the section pass gives when no
// table of that name exists: it names the null section, which holds no table
// whatever its fields say, so it gives no bytes.
FileRange tableInFile(const ByteReader& file, const Elf64_Shdr* table, int index)
{
    if (index == 0)
        return FileRange{};
    return rangeInFile(file, table[index].sh_offset, table[index].sh_size);
}

// Real symbol names stay far below this (the longest C++ names run to about a
// kilobyte); a hostile table whose entries start at every byte of one long string
// would otherwise cost the string's length once per entry.
const uint64_t longestName = 4096;

// A name starting outside its string table is empty; one without a terminator
// inside the table is cut at the table's end (the table itself ends at the file's),
// and one longer than longestName is cut there.
QByteArray tableString(const ByteReader& file, const FileRange& table, uint64_t nameOffset)
{
    if (nameOffset >= table.size)
        return QByteArray();
    const uint64_t start = table.offset + nameOffset;
    const uint64_t limit = start + qMin(longestName, table.size - nameOffset);
    uint64_t length = 0;
    const char* text = file.string(start, limit, &length);
    return QByteArray(text, qsizetype(length));
}

// The names of one string table. Entries that share a name offset share one
// copy of the name, so that many entries over one long string cost its length
// once, not once per entry.
class NameTable
{
public:
    NameTable(const ByteReader& file, const FileRange& range) : file(file), range(range) {}

    QByteArray name(uint64_t offset)
    {
        auto it = names.constFind(offset);
        if (it == names.constEnd())
            it = names.insert(offset, tableString(file, range, offset));
        return *it;
    }

private:
    const ByteReader& file;
    FileRange range;
    QHash<uint64_t, QByteArray> names;
};

Elf64_Shdr readSectionHeader(const ByteReader& file, uint64_t at)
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

void fillSymbol(elfSymbol* record, const Elf64_Sym& entry, QByteArray name)
{
    record->name = name;
    record->st_value = convertFrom64bits(entry.st_value);
    record->st_size = convertFrom64bits(entry.st_size);
    record->st_info = entry.st_info;
    record->st_other = entry.st_other;
    record->st_shndx = convertFrom16bits(entry.st_shndx);
}

void fillSection(elfSection* record, const Elf64_Shdr& entry, QByteArray name)
{
    record->name = name;
    record->sh_type = convertFrom32bits(entry.sh_type);
    record->sh_flags = convertFrom64bits(entry.sh_flags);
    record->sh_addr = convertFrom64bits(entry.sh_addr);
    record->sh_offset = convertFrom64bits(entry.sh_offset);
    record->sh_size = convertFrom64bits(entry.sh_size);
    record->sh_link = convertFrom32bits(entry.sh_link);
    record->sh_info = convertFrom32bits(entry.sh_info);
    record->sh_addralign = convertFrom64bits(entry.sh_addralign);
    record->sh_entsize = convertFrom64bits(entry.sh_entsize);
}

void fillProgram(elfProgram* record, const ByteReader& file, uint64_t at)
{
    record->p_type = convertFrom32bits(file.u32At(at));
    record->p_flags = convertFrom32bits(file.u32At(at + 4));
    record->p_offset = convertFrom64bits(file.u64At(at + 8));
    record->p_vaddr = convertFrom64bits(file.u64At(at + 16));
    record->p_paddr = convertFrom64bits(file.u64At(at + 24));
    record->p_filesz = convertFrom64bits(file.u64At(at + 32));
    record->p_memsz = convertFrom64bits(file.u64At(at + 40));
    record->p_align = convertFrom64bits(file.u64At(at + 48));
}

// Creates count empty records, or none at all when one of them cannot be created.
template<typename Record>
bool newRecords(uint64_t count, std::vector<Record*>* records)
{
    records->reserve(count);
    for (uint64_t i = 0; i < count; ++i) {
        Record* record = new (std::nothrow) Record;
        if (!record) {
            for (Record* made : *records)
                delete made;
            records->clear();
            return false;
        }
        records->push_back(record);
    }
    return true;
}

// Entries of a table at offset, at most count of them: a table that runs past the
// end of the file keeps only the entries that lie wholly inside it.
uint64_t entriesInFile(const ByteReader& file, uint64_t offset, uint64_t count, uint64_t entrySize)
{
    return qMin(count, file.entriesThatFit(offset, entrySize));
}

// What the disassembly of a code section needs from the section pass.
struct CodeContext
{
    const char* bytes;
    unsigned long size;
    ElfData* data;
    const Elf64_Shdr* table;
    const Elf64_Sym* symbols;
    unsigned long symbolCount;
    const char* stringTable;
    uint64_t stringTableSize;
    bool relocatable;
    bool x86_64;
    int lastText;
    int lastFini;
};

// A symbol is selected by address: it starts inside the section, not at its end,
// and ends inside it. Ranges whose end overflows lie in no section. In a
// relocatable object every section starts at 0, so there the symbol must also
// belong to the section by index.
bool symbolInSection(const CodeContext& context, const Elf64_Sym& symbol, uint64_t sectionIndex)
{
    const Elf64_Shdr& section = context.table[sectionIndex];
    uint64_t end = 0;
    uint64_t symbolEnd = 0;
    if (__builtin_add_overflow(section.sh_addr, section.sh_size, &end)
        || __builtin_add_overflow(symbol.st_value, symbol.st_size, &symbolEnd))
        return false;
    if (context.relocatable && symbol.st_shndx != sectionIndex)
        return false;
    return symbol.st_value >= section.sh_addr && symbol.st_value != end && symbolEnd <= end;
}

// File offset of a selected symbol's bytes; false when they are not wholly inside
// the file, in which case the symbol is not disassembled.
bool symbolFileOffset(const CodeContext& context, const Elf64_Sym& symbol, uint64_t sectionIndex,
                      uint64_t* offset)
{
    const Elf64_Shdr& section = context.table[sectionIndex];
    const uint64_t intoSection = symbol.st_value - section.sh_addr;
    if (section.sh_offset > context.size || intoSection > context.size - section.sh_offset)
        return false;
    *offset = section.sh_offset + intoSection;
    return ByteReader(context.bytes, context.size).fits(*offset, symbol.st_size);
}

// Only x86-64 code is decoded; other machines keep their (empty) section stores.
// Symbols may overlap (aliases share their code), but a hostile table can make
// every entry cover the whole section: the bytes decoded for one section stop at
// twice the file's size, far above what real aliasing needs, and the symbols past
// that budget are not disassembled.
void disassembleSection(const CodeContext& context, uint64_t sectionIndex, const QByteArray& name)
{
    if (!context.x86_64)
        return;
    uint64_t budget = 2 * uint64_t(context.size);
    for (unsigned long j = 0; j < context.symbolCount; ++j) {
        const Elf64_Sym& entry = context.symbols[j];
        uint64_t offset = 0;
        if (!symbolInSection(context, entry, sectionIndex) || !symbolFileOffset(context, entry, sectionIndex, &offset))
            continue;
        if (entry.st_size > budget)
            continue;
        budget -= entry.st_size;
        elfSymbol* symbol = getElf64Sym(context.stringTable, context.stringTableSize, entry);
        if (!symbol)
            continue;
        disasSymbol(context.bytes, context.size, name, context.data, symbol, offset, entry.st_size, entry.st_value);
    }
}

struct DynamicIndexes
{
    int dynsym = 0;
    int dynstr = 0;
    int hash = 0;
};

void dispatchSection(const CodeContext& context, int index, const QByteArray& name, DynamicIndexes* indexes)
{
    const Elf64_Shdr& section = context.table[index];
    switch (section.sh_type) {
    case SHT_PROGBITS:
        if (name == ".text" || name == ".fini") {
            // A later section of the same name replaces this store, so only the
            // last one's symbols are worth decoding.
            context.data->newSection(name);
            if (index == (name == ".text" ? context.lastText : context.lastFini))
                disassembleSection(context, uint64_t(index), name);
        } else if (name == ".data" || name == ".rodata") {
            context.data->newSection(name);
        }
        break;
    case SHT_HASH:
        if (name == ".hash") {
            context.data->newSection(name);
            indexes->hash = index;
        }
        break;
    case SHT_DYNSYM:
        if (name == ".dynsym")
            indexes->dynsym = index;
        break;
    case SHT_STRTAB:
        if (name == ".dynstr")
            indexes->dynstr = index;
        break;
    case SHT_NOBITS:
        if (name == ".bss")
            context.data->setBssSectionSize(section.sh_size);
        break;
    default:
        break;
    }
}

// Section names from the table at shstrndx; an index not below the count, or 0,
// leaves every name empty.
std::vector<QByteArray> sectionNames(const ByteReader& file, const std::vector<Elf64_Shdr>& table,
                                     unsigned short shstrndx)
{
    std::vector<QByteArray> names(table.size());
    if (shstrndx >= table.size())
        return names;
    NameTable strings(file, tableInFile(file, table.data(), shstrndx));
    for (size_t i = 0; i < table.size(); ++i)
        names[i] = strings.name(table[i].sh_name);
    return names;
}

} // namespace

QByteArray convertFrom16bits(unsigned short value) { return valueBytes(value, 2); }
QByteArray convertFrom32bits(unsigned int value) { return valueBytes(value, 4); }
QByteArray convertFrom64bits(unsigned long long value) { return valueBytes(value, 8); }

// A file shorter than the file header, or whose class is neither 32- nor 64-bit,
// cannot be read: code 1.
int elfFile(const char* bytes, unsigned long size, ElfData* data)
{
    if (!bytes || size < headerSize)
        return 1;
    elfIdent* ident = new (std::nothrow) elfIdent;
    if (!ident) {
        qDebug("Failed");
        return 1;
    }
    for (int i = 0; i < 4; ++i)
        ident->ei_mag[i] = QByteArray(bytes + i, 1);
    ident->ei_class = QByteArray(bytes + EI_CLASS, 1);
    ident->ei_data = QByteArray(bytes + EI_DATA, 1);
    ident->ei_version = QByteArray(bytes + EI_VERSION, 1);
    ident->ei_osabi = QByteArray(bytes + EI_OSABI, 1);
    ident->ei_abiversion = QByteArray(bytes + EI_ABIVERSION, 1);
    for (int i = 0; i < 7; ++i)
        ident->ei_pad[i] = QByteArray(bytes + EI_PAD + i, 1);
    data->setIdentification(ident);
    delete ident;

    switch (bytes[EI_CLASS]) {
    case ELFCLASS64:
        data->setArchitecture(1);
        return elf64(bytes, size, data) ? 0 : 1;
    case ELFCLASS32:
        data->setArchitecture(0);
        return 2;
    default:
        return 1;
    }
}

bool elf64(const char* bytes, unsigned long size, ElfData* data)
{
    elfHdr* header = new (std::nothrow) elfHdr;
    if (!header)
        return false;
    data->setSizeofElf_Ehdr(headerSize);
    data->setSizeofElf_Phdr(programEntrySize);
    data->setSizeofElf_Shdr(sectionEntrySize);

    const ByteReader file = fileReader(bytes, size);
    header->e_type = convertFrom16bits(file.u16At(16));
    header->e_machine = convertFrom16bits(file.u16At(18));
    header->e_version = convertFrom32bits(file.u32At(20));
    header->e_entry = convertFrom64bits(file.u64At(24));
    header->e_phoff = convertFrom64bits(file.u64At(32));
    header->e_shoff = convertFrom64bits(file.u64At(40));
    header->e_flags = convertFrom32bits(file.u32At(48));
    header->e_ehsize = convertFrom16bits(file.u16At(52));
    header->e_phentsize = convertFrom16bits(file.u16At(54));
    header->e_phnum = convertFrom16bits(file.u16At(56));
    header->e_shentsize = convertFrom16bits(file.u16At(58));
    header->e_shnum = convertFrom16bits(file.u16At(60));
    header->e_shstrndx = convertFrom16bits(file.u16At(62));
    data->setHeader(header);
    delete header;

    // Table offsets and counts are taken whole, not through the signed 32-bit
    // display parse, so a table at a large offset stays readable; the readers
    // bound them by the file's size.
    if (!elf64ProgramHdr(bytes, size, data, file.u64At(32), file.u16At(56)))
        return false;
    return elf64SectionHdr(bytes, size, data, file.u64At(40), file.u16At(62), file.u16At(60));
}

bool elf64ProgramHdr(const char* bytes, unsigned long size, ElfData* data, unsigned long offset, int count)
{
    if (count <= 0)
        return true;
    const ByteReader file = fileReader(bytes, size);
    std::vector<elfProgram*> records;
    if (!newRecords(entriesInFile(file, offset, uint64_t(count), programEntrySize), &records))
        return false;
    for (size_t i = 0; i < records.size(); ++i) {
        fillProgram(records[i], file, offset + programEntrySize * i);
        data->setProgramHeader(records[i]);
    }
    return true;
}

bool elf64SectionHdr(const char* bytes, unsigned long size, ElfData* data, unsigned long offset,
                     unsigned short shstrndx, int count)
{
    if (count <= 0)
        return true;
    const ByteReader file = fileReader(bytes, size);
    std::vector<Elf64_Shdr> table(entriesInFile(file, offset, uint64_t(count), sectionEntrySize));
    if (table.empty())
        return true;
    for (size_t i = 0; i < table.size(); ++i)
        table[i] = readSectionHeader(file, offset + sectionEntrySize * i);
    std::vector<elfSection*> records;
    if (!newRecords(table.size(), &records))
        return false;
    const std::vector<QByteArray> names = sectionNames(file, table, shstrndx);

    int symtabIndex = 0;
    int strtabIndex = 0;
    int lastText = -1;
    int lastFini = -1;
    for (size_t i = 0; i < table.size(); ++i) {
        if (table[i].sh_type == SHT_SYMTAB && names[i] == ".symtab")
            symtabIndex = int(i);
        else if (table[i].sh_type == SHT_STRTAB && names[i] == ".strtab")
            strtabIndex = int(i);
        else if (table[i].sh_type == SHT_PROGBITS && names[i] == ".text")
            lastText = int(i);
        else if (table[i].sh_type == SHT_PROGBITS && names[i] == ".fini")
            lastFini = int(i);
    }

    Elf64_Sym* symbols = nullptr;
    elfSymbol* firstSymbol = nullptr;
    unsigned long symbolCount = 0;
    if (!getAllSymbols(bytes, size, &symbols, &firstSymbol, &symbolCount, data, table.data(), strtabIndex,
                       symtabIndex)) {
        for (elfSection* record : records)
            delete record;
        return false;
    }

    const FileRange strings = tableInFile(file, table.data(), strtabIndex);
    const CodeContext context{bytes,
                              size,
                              data,
                              table.data(),
                              symbols,
                              symbolCount,
                              strings.size ? bytes + strings.offset : nullptr,
                              strings.size,
                              file.u16At(16) == ET_REL,
                              file.u16At(18) == EM_X86_64,
                              lastText,
                              lastFini};
    DynamicIndexes indexes;
    for (size_t i = 0; i < table.size(); ++i) {
        fillSection(records[i], table[i], names[i]);
        data->setSectionHeader(records[i]);
        dispatchSection(context, int(i), names[i], &indexes);
    }
    delete[] symbols;

    getDynSym(bytes, size, data, table.data(), indexes.dynsym, indexes.dynstr, indexes.hash);
    getHashTables(bytes, size, data);
    return true;
}

// The entry count is sh_size / 24, cut to the entries that lie wholly in the file.
// sh_entsize is not consulted.
bool getAllSymbols(const char* bytes, unsigned long size, Elf64_Sym** rawOut, elfSymbol** recordsOut,
                   unsigned long* countOut, ElfData* data, Elf64_Shdr* table, int strtabIndex,
                   int symtabIndex)
{
    const ByteReader file = fileReader(bytes, size);
    NameTable strings(file, tableInFile(file, table, strtabIndex));
    const FileRange symtab = tableInFile(file, table, symtabIndex);
    const uint64_t count = symtab.size / symbolEntrySize;
    *rawOut = nullptr;
    *recordsOut = nullptr;
    *countOut = 0;
    if (count == 0)
        return true;

    std::vector<elfSymbol*> records;
    Elf64_Sym* raw = new (std::nothrow) Elf64_Sym[count];
    if (!raw || !newRecords(count, &records)) {
        qDebug("Failed to allocate memory");
        delete[] raw;
        return false;
    }
    for (uint64_t i = 0; i < count; ++i) {
        raw[i] = readSymbol(file, symtab.offset + symbolEntrySize * i);
        fillSymbol(records[i], raw[i], strings.name(raw[i].st_name));
        data->setSymbol(records[i]);
    }
    *rawOut = raw;
    *recordsOut = records.front();
    *countOut = count;
    return true;
}

elfSymbol* getElf64Sym(const char* stringTable, unsigned long size, Elf64_Sym entry)
{
    elfSymbol* record = new (std::nothrow) elfSymbol;
    if (!record) {
        qDebug("NULL");
        return nullptr;
    }
    const ByteReader strings(stringTable, size);
    fillSymbol(record, entry, tableString(strings, FileRange{0, strings.size()}, entry.st_name));
    return record;
}

// The count is sh_size / sh_entsize (none for an entry size of 0), entries are
// taken 24 bytes apart whatever sh_entsize says, and the count is cut to the
// entries that lie wholly in the file.
bool getDynSym(const char* bytes, unsigned long size, ElfData* data, Elf64_Shdr* table, int dynsymIndex,
               int dynstrIndex, int)
{
    const ByteReader file = fileReader(bytes, size);
    const Elf64_Shdr& dynsym = table[dynsymIndex];
    if (dynsymIndex == 0 || dynsym.sh_entsize == 0)
        return true;
    const uint64_t count = entriesInFile(file, dynsym.sh_offset, dynsym.sh_size / dynsym.sh_entsize, symbolEntrySize);
    std::vector<elfSymbol*> records;
    if (!newRecords(count, &records)) {
        qDebug("Failed to allocate memory");
        return false;
    }
    NameTable strings(file, tableInFile(file, table, dynstrIndex));
    for (uint64_t i = 0; i < count; ++i) {
        const Elf64_Sym entry = readSymbol(file, dynsym.sh_offset + symbolEntrySize * i);
        fillSymbol(records[i], entry, strings.name(entry.st_name));
        data->setDynSymbols(records[i]);
    }
    return true;
}

bool disasSymbol(const char* image, unsigned long imageSize, QByteArray sectionName, ElfData* data,
                 elfSymbol* symbol, unsigned long long offset, unsigned long long size,
                 unsigned long long address)
{
    const unsigned char* code = ByteReader(image, imageSize).at(offset, size);
    disas_result* result = code ? disas_asm(code, address, size) : nullptr;
    if (!result) {
        delete symbol;
        return false;
    }
    ElfSymbolModel* store = data->getSymbolsBySection(sectionName);
    if (result->count == 0 || !store) {
        delete symbol;
    } else {
        // One store lookup and one list for the whole symbol, instead of both
        // per instruction.
        store->setSymbolCode(symbol, result->entries, result->count);
    }
    std::free(result->entries);
    std::free(result);
    return true;
}
