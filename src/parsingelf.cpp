#include "parsingelf.h"

#include "codeannotations.h"
#include "stringfinder.h"
#include "codemap.h"
#include "codereferencereading.h"
#include "codereferences.h"
#include "disasasm.h"
#include "elfdata.h"
#include "elffile.h"
#include "elfhardening.h"
#include "elfhash.h"
#include "elfnames.h"
#include "elfplt.h"
#include "elfrelocs.h"
#include "elfsymbolmodel.h"
#include "elfunwind.h"
#include "gopclntab.h"
#include "sharedwork.h"

#include <QDebug>

#include <algorithm>
#include <array>
#include <atomic>
#include <cstdlib>
#include <functional>
#include <memory>
#include <new>
#include <optional>
#include <thread>
#include <utility>

namespace {

const uint64_t headerSize = 64;
const uint64_t programEntrySize = 56;
const uint64_t sectionEntrySize = 64;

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

void fillIdentification(elfIdent* record, const unsigned char* ident)
{
    const auto byte = [ident](int index) { return QByteArray(reinterpret_cast<const char*>(ident + index), 1); };
    for (int i = 0; i < 4; ++i)
        record->ei_mag[i] = byte(i);
    record->ei_class = byte(EI_CLASS);
    record->ei_data = byte(EI_DATA);
    record->ei_version = byte(EI_VERSION);
    record->ei_osabi = byte(EI_OSABI);
    record->ei_abiversion = byte(EI_ABIVERSION);
    for (int i = 0; i < 7; ++i)
        record->ei_pad[i] = byte(EI_PAD + i);
}

void fillHeader(elfHdr* record, const Elf64_Ehdr& header)
{
    record->e_type = convertFrom16bits(header.e_type);
    record->e_machine = convertFrom16bits(header.e_machine);
    record->e_version = convertFrom32bits(header.e_version);
    record->e_entry = convertFrom64bits(header.e_entry);
    record->e_phoff = convertFrom64bits(header.e_phoff);
    record->e_shoff = convertFrom64bits(header.e_shoff);
    record->e_flags = convertFrom32bits(header.e_flags);
    record->e_ehsize = convertFrom16bits(header.e_ehsize);
    record->e_phentsize = convertFrom16bits(header.e_phentsize);
    record->e_phnum = convertFrom16bits(header.e_phnum);
    record->e_shentsize = convertFrom16bits(header.e_shentsize);
    record->e_shnum = convertFrom16bits(header.e_shnum);
    record->e_shstrndx = convertFrom16bits(header.e_shstrndx);
}

// The symbols of a table mostly repeat their section index, and many their
// size. The records that one thread fills share the bytes of a value met
// lately, sparing an allocation per field and record (a big program has a few
// hundred thousand records); each thread has its own, so that sharing costs no
// contention on the counts of references. A value's bytes sit in a slot chosen
// by its hash, and a value of the same slot takes their place.
class SharedFields
{
public:
    QByteArray sectionIndex(uint16_t value) { return _shared(&sectionIndexes, value, 2); }
    QByteArray size(uint64_t value) { return _shared(&sizes, value, 8); }

private:
    static constexpr int slotBits = 10;

    struct Slot
    {
        uint64_t value = 0;
        QByteArray bytes;
    };
    using Slots = std::array<Slot, size_t(1) << slotBits>;

    static QByteArray _shared(Slots* table, uint64_t value, int width)
    {
        Slot& slot = (*table)[size_t((value * 0x9e3779b97f4a7c15ULL) >> (64 - slotBits))];
        if (slot.bytes.isNull() || slot.value != value) {
            slot.value = value;
            slot.bytes = valueBytes(value, width);
        }
        return slot.bytes;
    }

    Slots sectionIndexes;
    Slots sizes;
};

// Without shared fields (one record alone), each field gets bytes of its own.
void fillSymbol(elfSymbol* record, const Elf64_Sym& entry, QByteArray name, SharedFields* shared = nullptr)
{
    record->name = name;
    record->st_value = convertFrom64bits(entry.st_value);
    record->st_size = shared ? shared->size(entry.st_size) : convertFrom64bits(entry.st_size);
    record->st_info = entry.st_info;
    record->st_other = entry.st_other;
    record->st_shndx = shared ? shared->sectionIndex(entry.st_shndx) : convertFrom16bits(entry.st_shndx);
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

void fillProgram(elfProgram* record, const Elf64_Phdr& entry)
{
    record->p_type = convertFrom32bits(entry.p_type);
    record->p_flags = convertFrom32bits(entry.p_flags);
    record->p_offset = convertFrom64bits(entry.p_offset);
    record->p_vaddr = convertFrom64bits(entry.p_vaddr);
    record->p_paddr = convertFrom64bits(entry.p_paddr);
    record->p_filesz = convertFrom64bits(entry.p_filesz);
    record->p_memsz = convertFrom64bits(entry.p_memsz);
    record->p_align = convertFrom64bits(entry.p_align);
}

// Creates count empty records; when one of them cannot be created, none at
// all, and the open ends for want of memory.
template<typename Record>
void newRecords(uint64_t count, std::vector<Record*>* records)
{
    records->reserve(count);
    for (uint64_t i = 0; i < count; ++i) {
        Record* record = new (std::nothrow) Record;
        if (!record) {
            for (Record* made : *records)
                delete made;
            records->clear();
            throw std::bad_alloc();
        }
        records->push_back(record);
    }
}

// The pieces allocate a record or more per entry: past about eight threads,
// their heaps' growth and page faults queue on the process's one memory map,
// and more threads read the tables slower, not faster.
constexpr size_t mostPieceThreads = 8;

// Runs work(piece) for each piece of [0, pieces), on every CPU the process
// may use, up to mostPieceThreads. The pieces must write disjoint data only.
void forEachPiece(size_t pieces, const std::function<void(size_t piece)>& work)
{
    std::atomic<size_t> next{0};
    const auto share = [&] {
        for (size_t piece = next++; piece < pieces; piece = next++)
            work(piece);
    };
    runShared(std::min({size_t(WorkerBudget::threads()), mostPieceThreads, pieces}), share);
}

constexpr size_t pieceEntries = 4096;

// Runs fill(begin, end) over [0, count) in pieces, shared out as forEachPiece
// does: a big library's tables hold a few hundred thousand entries, each
// costing a few allocations. The pieces write disjoint entries only.
void inPieces(size_t count, const std::function<void(size_t begin, size_t end)>& fill)
{
    forEachPiece((count + pieceEntries - 1) / pieceEntries, [&](size_t piece) {
        fill(piece * pieceEntries, std::min(count, (piece + 1) * pieceEntries));
    });
}

// Runs first on a thread of its own while second runs here, or both here when
// no thread can be started. They share nothing but what both only read. What
// either throws is thrown here, once both have returned.
void alongside(const std::function<void()>& first, const std::function<void()>& second)
{
    AsideWork other(first);
    second();
    other.join();
}

// A symbol table to read: its decoded entries and where their names lie;
// once read, their records. It owns the records until they are stored.
struct SymbolTableRead
{
    SymbolTableRead(const SymbolTableRead&) = delete;
    SymbolTableRead& operator=(const SymbolTableRead&) = delete;
    ~SymbolTableRead() { releaseRecords(); }

    void releaseRecords()
    {
        for (elfSymbol* record : records)
            delete record;
        records.clear();
    }

    explicit SymbolTableRead(const ElfFile::Symbols& table) : entries(table.entries), strings(table.strings) {}

    const std::vector<Elf64_Sym>& entries;
    FileRange strings{};
    std::vector<elfSymbol*> records;
    std::atomic<bool> failed{false};
};

// Makes the records of count entries of table from first on, with their names
// from the table's strings. The piece shares its names as NameTable does, so
// that entries over one long string cost its length once per piece, and all
// pieces pay them from one budget.
void readSymbolPiece(const ByteReader& file, SymbolTableRead* table, size_t first, size_t count, NameBudget* budget)
{
    NameTable names(file, table->strings, budget);
    SharedFields shared;
    for (size_t i = first; i < first + count && !table->failed.load(std::memory_order_relaxed); ++i) {
        elfSymbol* record = table->records[i] = new (std::nothrow) elfSymbol;
        if (!record) {
            table->failed = true;
            return;
        }
        const Elf64_Sym& entry = table->entries[i];
        fillSymbol(record, entry, names.name(entry.st_name), &shared);
    }
}

// Reads the records of the tables, the pieces of all of them shared out among
// the CPUs together: the static and the dynamic symbols of a big program are
// read side by side. A table of which a record could not be made keeps none.
void readSymbolTables(const ByteReader& file, std::initializer_list<SymbolTableRead*> tables)
{
    struct Piece
    {
        SymbolTableRead* table;
        size_t first;
        size_t count;
    };
    std::vector<Piece> pieces;
    for (SymbolTableRead* table : tables) {
        const size_t count = table->entries.size();
        table->records.assign(count, nullptr);
        for (size_t first = 0; first < count; first += pieceEntries)
            pieces.push_back(Piece{table, first, std::min<size_t>(pieceEntries, count - first)});
    }
    NameBudget budget(file);
    forEachPiece(pieces.size(), [&](size_t index) {
        const Piece& piece = pieces[index];
        readSymbolPiece(file, piece.table, piece.first, piece.count, &budget);
    });
    for (SymbolTableRead* table : tables) {
        if (table->failed)
            table->releaseRecords();
    }
}

// Hands the table's records to data with store; when they could not all be
// made, none is stored and the open ends for want of memory.
void storeSymbolTable(SymbolTableRead* table, ElfData* data, void (ElfData::*store)(elfSymbol*))
{
    if (table->failed)
        throw std::bad_alloc();
    // Each record leaves the table once data holds it, so that a store that
    // fails leaves every record with one owner.
    for (elfSymbol*& record : table->records) {
        (data->*store)(record);
        record = nullptr;
    }
    table->records.clear();
}

// A section whose code is decoded into the store of its index.
struct StoredSection
{
    size_t index;
};

// The stores and the .bss size follow section-header order. Each code section
// keeps a store of its own, by its index, whatever its name; so do .data,
// .rodata and .hash.
std::vector<StoredSection> registerStores(const SectionTable& sections, ElfData* data)
{
    std::vector<StoredSection> code;
    for (size_t i = 0; i < sections.count(); ++i) {
        const Elf64_Shdr& section = sections.headers[i];
        const QByteArray& name = sections.names[i];
        if (ElfFile::holdsCode(section, name)) {
            data->newSection(uint32_t(i), name);
            code.push_back(StoredSection{i});
        } else if ((section.sh_type == SHT_PROGBITS && (name == ".data" || name == ".rodata"))
                   || (section.sh_type == SHT_HASH && name == ".hash")) {
            data->newSection(uint32_t(i), name);
        } else if (section.sh_type == SHT_NOBITS && name == ".bss") {
            data->setBssSectionSize(section.sh_size);
        }
    }
    return code;
}

void storeSectionRecords(const SectionTable& sections, ElfData* data)
{
    std::vector<elfSection*> records;
    newRecords(sections.count(), &records);
    for (size_t i = 0; i < sections.count(); ++i) {
        fillSection(records[i], sections.headers[i], sections.names[i]);
        data->setSectionHeader(records[i]);
    }
}

// One run of code to decode: the bytes of one entry of a section's code, and
// the section whose store receives its instructions.
struct EntryRun
{
    uint32_t section;
    std::unique_ptr<elfSymbol> symbol;
    uint64_t offset;
    uint64_t size;
    uint64_t address;
    bool data; // shown as data rows, not decoded
};

// The symbols that name the code, with their names: those of the records the
// symbol tables' reading made, shared, not read from the string table again.
struct CodeSymbols
{
    // The file's static table, viewed, or else the dynamic symbols picked.
    const std::vector<Elf64_Sym>* statics = nullptr;
    std::vector<Elf64_Sym> picked;
    std::vector<QByteArray> names;

    const std::vector<Elf64_Sym>& entries() const { return statics ? *statics : picked; }
};

// The name of the record of a table's entry; the tables' records are made
// with their entries, one each, in table order.
QByteArray recordName(const QList<elfSymbol*>& records, size_t entry)
{
    return entry < size_t(records.size()) ? records[qsizetype(entry)]->name : QByteArray();
}

// The static symbols; in a file without them (a stripped one), the defined
// dynamic symbols: those with a section index and a size.
CodeSymbols codeSymbols(const std::vector<Elf64_Sym>& symtab, const std::vector<Elf64_Sym>& dynsym, ElfData* data)
{
    CodeSymbols symbols;
    if (!symtab.empty()) {
        symbols.names.reserve(symtab.size());
        for (size_t i = 0; i < symtab.size(); ++i)
            symbols.names.push_back(recordName(*data->getSymbols(), i));
        symbols.statics = &symtab;
        return symbols;
    }
    for (size_t i = 0; i < dynsym.size(); ++i) {
        const Elf64_Sym& entry = dynsym[i];
        if (entry.st_shndx != SHN_UNDEF && entry.st_shndx < SHN_LORESERVE && entry.st_size > 0) {
            symbols.picked.push_back(entry);
            symbols.names.push_back(recordName(*data->getDynSymbols(), i));
        }
    }
    return symbols;
}

// What mapping the code of the sections needs: the symbols, each section's
// candidates found through symbolsByPlace, and the whole file's Go functions,
// PLT entries and unwind-table functions.
struct CodeContext
{
    const ElfFile& elf;
    const ByteReader& file;
    const SectionTable& sections;
    CodeSymbols symbols;
    bool relocatable;
    std::vector<GoFunction> go;
    std::vector<PltEntry> plt;
    std::vector<UnwindFunction> unwind;
    // Indexes into symbols.entries: by section index in a relocatable object,
    // where every section starts at 0, by ascending value elsewhere.
    std::vector<uint32_t> symbolsByPlace;
};

// Sorted as pairs of place and index, which keeps the table order at one place
// without a stable sort's moves or a look-up into the table per comparison.
std::vector<uint32_t> symbolsByPlace(const CodeSymbols& symbols, bool relocatable)
{
    const std::vector<Elf64_Sym>& entries = symbols.entries();
    std::vector<std::pair<uint64_t, uint32_t>> places(entries.size());
    for (size_t i = 0; i < places.size(); ++i) {
        const Elf64_Sym& entry = entries[i];
        places[i] = {relocatable ? uint64_t(entry.st_shndx) : entry.st_value, uint32_t(i)};
    }
    std::sort(places.begin(), places.end());
    std::vector<uint32_t> order(places.size());
    for (size_t i = 0; i < places.size(); ++i)
        order[i] = places[i].second;
    return order;
}

CodeContext codeContext(const ElfFile& elf, ElfData* data)
{
    const ByteReader& file = elf.bytes();
    const SectionTable& sections = elf.sections();
    const bool relocatable = elf.relocatable();
    const std::vector<Elf64_Sym>& symtab = elf.symbols(ElfFile::SymbolTable::Static);
    const std::vector<Elf64_Sym>& dynsym = elf.symbols(ElfFile::SymbolTable::Dynamic);
    std::vector<QByteArray> dynamicNames;
    dynamicNames.reserve(dynsym.size());
    for (const elfSymbol* symbol : std::as_const(*data->getDynSymbols()))
        dynamicNames.push_back(symbol->name);
    CodeContext context{elf, file, sections, codeSymbols(symtab, dynsym, data), relocatable, {}, {}, {}, {}};
    // The unwind table of a big library, the search for a Go function table
    // through a program's data and the rest are gathered side by side.
    alongside([&] { context.unwind = unwindFunctions(file, sections.headers, sections.names, relocatable); },
              [&] {
                  alongside([&] { context.go = goFunctions(file, sections.headers, sections.names); },
                            [&] {
                                context.plt = pltEntries(file, sections.headers, sections.names, dynsym,
                                                         dynamicNames);
                                context.symbolsByPlace = symbolsByPlace(context.symbols, relocatable);
                            });
              });
    return context;
}

// A section's address range, and how far its bytes lie in the file. A range
// whose end overflows holds no code.
bool sectionCode(const CodeContext& context, const StoredSection& stored, CodeSection* code, uint64_t* offset)
{
    const Elf64_Shdr& header = context.sections.headers[stored.index];
    uint64_t end = 0;
    if (__builtin_add_overflow(header.sh_addr, header.sh_size, &end))
        return false;
    const FileRange inFile = rangeInFile(context.file, header.sh_offset, header.sh_size);
    code->name = context.sections.names[stored.index];
    code->address = header.sh_addr;
    code->size = header.sh_size;
    code->bytes = context.file.at(inFile.offset, inFile.size);
    code->byteCount = inFile.size;
    *offset = inFile.offset;
    return true;
}

// Symbols may overlap (aliases share their code), but a hostile table can make
// every entry cover a whole section, or many sections repeat one: the bytes
// decoded for one file stop at three times its size, far above what real aliasing
// needs, and the entries past that budget are not disassembled. A run costs at
// least runCost bytes and each symbol looked at one, so that neither many tiny
// runs nor many sections over one long table multiply the work.
class CodeBudget
{
public:
    explicit CodeBudget(const ByteReader& file) : left(3 * file.size()) {}

    bool take(uint64_t size)
    {
        const uint64_t cost = std::max(size, runCost);
        if (cost > left)
            return false;
        left -= cost;
        return true;
    }

    bool look()
    {
        if (left == 0)
            return false;
        --left;
        return true;
    }

private:
    static constexpr uint64_t runCost = 32;
    uint64_t left;
};

// The sized symbols and the labels (size 0, no type, a function or a data object) whose place
// is the section: its index in a relocatable object, its address range
// elsewhere. *sources receives the table entry of each sized symbol.
void sectionSymbols(const CodeContext& context, const StoredSection& stored, const CodeSection& code,
                    CodeBudget* budget, std::vector<CodeSymbol>* sized, std::vector<const Elf64_Sym*>* sources,
                    std::vector<CodeSymbol>* labels)
{
    const std::vector<Elf64_Sym>& entries = context.symbols.entries();
    const auto placeOf = [&](uint32_t i) {
        return context.relocatable ? uint64_t(entries[i].st_shndx) : entries[i].st_value;
    };
    const uint64_t first = context.relocatable ? stored.index : code.address;
    auto it = std::lower_bound(context.symbolsByPlace.begin(), context.symbolsByPlace.end(), first,
                               [&](uint32_t i, uint64_t place) { return placeOf(i) < place; });
    for (; it != context.symbolsByPlace.end() && budget->look(); ++it) {
        const Elf64_Sym& entry = entries[*it];
        const uint64_t intoSection = entry.st_value - code.address;
        if (context.relocatable ? entry.st_shndx != stored.index : entry.st_value >= code.address + code.size)
            break;
        if (entry.st_value < code.address || intoSection >= code.size || !symbolNamesAddressIn(entry, stored.index))
            continue;
        if (entry.st_size == 0) {
            const unsigned char type = ELF64_ST_TYPE(entry.st_info);
            // An object without a size holds data up to the next entry, as objdump shows it.
            if (type == STT_NOTYPE || type == STT_FUNC || type == STT_OBJECT)
                labels->push_back(CodeSymbol{entry.st_value, 0, context.symbols.names[*it], type == STT_OBJECT});
        } else if (entry.st_size <= code.size - intoSection) {
            sized->push_back(CodeSymbol{entry.st_value, entry.st_size, context.symbols.names[*it],
                                        ELF64_ST_TYPE(entry.st_info) == STT_OBJECT});
            sources->push_back(&entry);
        }
    }
}

// The record that names an entry in the store: the symbol's own for a sized
// symbol, a made one spanning the entry's code for every other entry.
elfSymbol* entryRecord(const CodeEntry& entry, size_t sectionIndex, const std::vector<const Elf64_Sym*>& sources,
                       SharedFields* shared)
{
    auto* record = new (std::nothrow) elfSymbol;
    if (!record)
        return nullptr;
    Elf64_Sym made{};
    made.st_value = entry.address;
    made.st_shndx = uint16_t(std::min<size_t>(sectionIndex, SHN_LORESERVE - 1));
    switch (entry.kind) {
    case CodeEntryKind::Symbol:
        made = *sources[entry.source];
        break;
    case CodeEntryKind::Label:
    case CodeEntryKind::Gap:
        made.st_info = ELF64_ST_INFO(STB_LOCAL, STT_NOTYPE);
        made.st_size = entry.size;
        break;
    default:
        made.st_info = ELF64_ST_INFO(STB_LOCAL, STT_FUNC);
        made.st_size = entry.size;
        break;
    }
    fillSymbol(record, made, entry.name, shared);
    return record;
}

// *named receives the section's entries, which name the places its code leads to.
void collectSectionRuns(const CodeContext& context, const StoredSection& stored, CodeBudget* budget,
                        std::vector<EntryRun>* runs, std::vector<SectionCode>* named)
{
    CodeSection code;
    uint64_t offset = 0;
    // Mapping walks the section's bytes (padding between entries included), so
    // each copy of a section header over the same code costs its bytes too.
    if (!sectionCode(context, stored, &code, &offset) || !budget->take(code.byteCount))
        return;
    std::vector<CodeSymbol> sized;
    std::vector<const Elf64_Sym*> sources;
    std::vector<CodeSymbol> labels;
    sectionSymbols(context, stored, code, budget, &sized, &sources, &labels);
    named->push_back(SectionCode{stored.index, mapSectionCode(code, sized, labels, context.go, context.plt,
                                                             context.unwind)});
    std::vector<const CodeEntry*> taken;
    for (const CodeEntry& entry : named->back().entries) {
        if (budget->take(entry.size))
            taken.push_back(&entry);
    }
    // A section of a big program holds a hundred thousand entries, each record
    // a few allocations: they are made on every CPU.
    std::vector<std::unique_ptr<elfSymbol>> records(taken.size());
    inPieces(taken.size(), [&](size_t begin, size_t end) {
        SharedFields shared;
        for (size_t i = begin; i < end; ++i)
            records[i].reset(entryRecord(*taken[i], stored.index, sources, &shared));
    });
    // A program's section brings a hundred thousand runs at once; room for
    // them grows geometrically still, over many small sections.
    const size_t needed = runs->size() + taken.size();
    if (needed > runs->capacity())
        runs->reserve(std::max(needed, 2 * runs->capacity()));
    for (size_t i = 0; i < taken.size(); ++i) {
        const CodeEntry& entry = *taken[i];
        if (records[i])
            runs->push_back(EntryRun{uint32_t(stored.index), std::move(records[i]), offset + (entry.address - code.address),
                                    entry.size, entry.address, entry.data});
    }
}

// Runs come in section-header order, each section's by address.
std::vector<EntryRun> collectCodeRuns(const CodeContext& context, const std::vector<StoredSection>& code,
                                      std::vector<SectionCode>* named)
{
    CodeBudget budget(context.file);
    std::vector<EntryRun> runs;
    for (const StoredSection& section : code)
        collectSectionRuns(context, section, &budget, &runs, named);
    return runs;
}

// The namer of the places the code leads to, but for the entries the map
// names.
std::unique_ptr<CodeAnnotations> codeAnnotations(const CodeContext& context, const std::vector<StoredSection>& code)
{
    std::vector<size_t> stores;
    for (const StoredSection& section : code)
        stores.push_back(section.index);
    return CodeAnnotations::forFileData(context.elf, std::move(stores));
}

// The runs are decoded on every CPU the process may use and filed here, in run
// order, so that each store is as one thread decoding run after run makes it.
// The instructions come in blocks that the workers built, kept in the model's
// block memory, their bytes viewing the file's buffer. A run's record goes to
// its store with its first instructions; the records of runs that get none are
// released with the list.
// With collect, the workers also collect the references of their chunks, which
// go to *references in run order. False when progress cancelled.
bool decodeRuns(const ByteReader& file, ElfData* data, std::vector<EntryRun>* runs, const DecodeProgress& progress,
                const ReferenceCollector& collect = {}, ReferenceIndex* references = nullptr)
{
    std::vector<CodeRun> code;
    std::vector<ElfSymbolModel*> stores;
    code.reserve(runs->size());
    stores.reserve(runs->size());
    for (const EntryRun& run : *runs) {
        code.push_back(CodeRun{run.offset, run.size, run.address, run.data});
        stores.push_back(data->getSymbolsBySection(run.section));
    }
    // The record of a run cut in parts stays the store's from its first part on.
    std::vector<elfSymbol*> filed(runs->size(), nullptr);
    const DecodedBlocks fileCode = [&](size_t index, const CodeSlice& slice) {
        if (slice.count == 0 || !stores[index])
            return;
        EntryRun& run = (*runs)[index];
        if (!filed[index])
            filed[index] = run.symbol.release();
        stores[index]->setSymbolCode(filed[index], run.address, slice);
    };
    DecodePool pool;
    pool.keepBlocksIn(data->getBlockMemory());
    return pool.decode(reinterpret_cast<const char*>(file.at(0, file.size())), file.size(), code, fileCode, collect,
                       references, progress);
}

// The places of a relocatable object repeat from section to section, so its
// references name their sections; other files' need not.
void noteReferenceSections(const std::vector<StoredSection>& code, bool relocatable, ElfData* data)
{
    for (const StoredSection& section : code)
        data->setReferenceSection(uint32_t(section.index), relocatable ? uint32_t(section.index) : 0);
}

// Decodes the runs as decodeRuns does, the workers collecting the references
// of their chunks on the way; the finished index goes to the model, with an
// object's relocations among them.
bool decodeRunsWithReferences(const CodeContext& context, const std::vector<StoredSection>& code, ElfData* data,
                              std::vector<EntryRun>* runs, const DecodeProgress& progress)
{
    noteReferenceSections(code, context.relocatable, data);
    if (!data->getReferencesWanted())
        return decodeRuns(context.file, data, runs, progress);
    std::vector<uint32_t> runSections;
    std::vector<bool> covered;
    runSections.reserve(runs->size());
    covered.reserve(runs->size());
    // Each store's runs come by address: one inside the furthest an earlier
    // one reached repeats that one's code.
    std::optional<uint32_t> store;
    uint64_t reached = 0;
    for (const EntryRun& run : *runs) {
        runSections.push_back(data->getReferenceSection(run.section));
        if (run.section != store) {
            store = run.section;
            reached = 0;
        }
        const uint64_t end = run.address + std::min(run.size, ~run.address);
        covered.push_back(run.address < reached && end <= reached);
        reached = std::max(reached, end);
    }
    const CodeReferenceReading reading(std::move(runSections), std::move(covered), context.relocatable
                                                                   ? objectRelocations(context.file, context.sections)
                                                                   : std::vector<SectionRelocations>());
    auto references = std::make_unique<ReferenceIndex>();
    if (!decodeRuns(context.file, data, runs, progress, reading.collector(), references.get()))
        return false;
    std::vector<size_t> codeSections;
    for (const StoredSection& section : code)
        codeSections.push_back(section.index);
    reading.addRelocations(context.sections, context.symbols.entries(), codeSections, references.get());
    references->finish(WorkerBudget::threads());
    data->setReferences(std::move(references));
    return true;
}

} // namespace

QByteArray convertFrom16bits(unsigned short value) { return valueBytes(value, 2); }
QByteArray convertFrom32bits(unsigned int value) { return valueBytes(value, 4); }
QByteArray convertFrom64bits(unsigned long long value) { return valueBytes(value, 8); }

bool readFileHeader(const char* bytes, unsigned long size, Elf64_Ehdr* header)
{
    const ByteReader raw(bytes, size);
    const unsigned char* ident = raw.at(0, headerSize);
    if (!ident)
        return false;
    std::copy(ident, ident + EI_NIDENT, header->e_ident);
    const ByteReader file = fileReader(bytes, size, *header);
    header->e_type = file.u16At(16);
    header->e_machine = file.u16At(18);
    header->e_version = file.u32At(20);
    header->e_entry = file.u64At(24);
    header->e_phoff = file.u64At(32);
    header->e_shoff = file.u64At(40);
    header->e_flags = file.u32At(48);
    header->e_ehsize = file.u16At(52);
    header->e_phentsize = file.u16At(54);
    header->e_phnum = file.u16At(56);
    header->e_shentsize = file.u16At(58);
    header->e_shnum = file.u16At(60);
    header->e_shstrndx = file.u16At(62);
    return true;
}

// ei_data 2 is most significant byte first; 1, and any other value, least
// significant first.
ByteReader fileReader(const char* bytes, unsigned long size, const Elf64_Ehdr& header)
{
    return ByteReader(bytes, size, header.e_ident[EI_DATA] == ELFDATA2MSB);
}

// A file shorter than the file header, or whose class is neither 32- nor 64-bit,
// cannot be read.
int elfFile(const char* bytes, unsigned long size, ElfData* data, const DecodeProgress& progress)
{
    Elf64_Ehdr header;
    if (!bytes || !readFileHeader(bytes, size, &header))
        return elfReadFailed;
    elfIdent ident;
    fillIdentification(&ident, header.e_ident);
    data->setIdentification(&ident);

    switch (header.e_ident[EI_CLASS]) {
    case ELFCLASS64: {
        data->setArchitecture(1);
        bool cancelled = false;
        const DecodeProgress watched = [&](uint64_t done, uint64_t total) {
            if (progress && !progress(done, total))
                cancelled = true;
            return !cancelled;
        };
        const bool read = elf64(fileReader(bytes, size, header), data, header, watched);
        return cancelled ? elfCancelled : read ? elfRead : elfReadFailed;
    }
    case ELFCLASS32:
        data->setArchitecture(0);
        return elfClass32;
    default:
        return elfReadFailed;
    }
}

namespace {

// The summary with what it found cut, which joins the reader's notices.
void storeHardening(ElfData* data, const QList<elfHardeningItem>& hardening, const QStringList& cut)
{
    data->setHardening(hardening);
    for (const QString& notice : cut)
        data->addNotice(notice);
}

} // namespace

// Table offsets and counts are taken whole from the decoded header, not through a
// signed 32-bit display parse, so a table at a large offset stays readable; the
// readers bound them by the file's size. The hardening summary comes last, as it
// names the records the steps before it stored.
bool elf64(const ByteReader& file, ElfData* data, const Elf64_Ehdr& header, const DecodeProgress& progress)
{
    data->setSizeofElf_Ehdr(headerSize);
    data->setSizeofElf_Phdr(programEntrySize);
    data->setSizeofElf_Shdr(sectionEntrySize);
    elfHdr record;
    fillHeader(&record, header);
    data->setHeader(&record);
    data->setFile(std::make_unique<ElfFile>(file, header));
    const ElfFile& elf = *data->file();
    for (const QString& notice : elf.notices())
        data->addNotice(notice);
    if (!elf64ProgramHdr(elf.programs(), data))
        return false;
    QList<elfHardeningItem> hardening;
    QStringList cut;
    std::unique_ptr<FileStrings> strings;
    const auto summarize = [&] {
        hardening = hardeningSummary(elf, data, &cut);
        if (data->getStringsWanted())
            strings = std::make_unique<FileStrings>(file, elf.sections(), elf.relocatable(), WorkerBudget::threads());
    };
    if (!elf64SectionHdr(elf, data, progress, summarize))
        return false;
    storeHardening(data, hardening, cut);
    data->setStrings(std::move(strings));
    return true;
}

int elfHardeningOnly(const char* bytes, unsigned long size, ElfData* data)
{
    Elf64_Ehdr header;
    if (!bytes || !readFileHeader(bytes, size, &header))
        return elfReadFailed;
    elfIdent ident;
    fillIdentification(&ident, header.e_ident);
    data->setIdentification(&ident);
    if (header.e_ident[EI_CLASS] != ELFCLASS64)
        return header.e_ident[EI_CLASS] == ELFCLASS32 ? elfClass32 : elfReadFailed;
    const ByteReader file = fileReader(bytes, size, header);
    data->setFile(std::make_unique<ElfFile>(file, header, ElfFile::Reading::HeadersOnly));
    const ElfFile& elf = *data->file();
    // The symbol tables' entries outside the file are noted as the full read notes them.
    for (const QString& notice : elf.notices())
        data->addNotice(notice);
    QStringList cut;
    const QList<elfHardeningItem> hardening = hardeningSummary(elf, data, &cut);
    storeHardening(data, hardening, cut);
    return elfRead;
}

bool elf64ProgramHdr(const std::vector<Elf64_Phdr>& programs, ElfData* data)
{
    std::vector<elfProgram*> records;
    newRecords(programs.size(), &records);
    for (size_t i = 0; i < records.size(); ++i) {
        fillProgram(records[i], programs[i]);
        data->setProgramHeader(records[i]);
    }
    return true;
}

// Maps the code sections and decodes their runs. The namer of the places the
// code leads to is made beside them: what it reads of the file while the map
// is made, the entries the map named while the code is decoded.
bool decodeCode(const ElfFile& elf, const std::vector<StoredSection>& code, ElfData* data,
                const DecodeProgress& progress)
{
    const CodeContext context = codeContext(elf, data);
    std::unique_ptr<CodeAnnotations> annotations;
    AsideWork reading([&] { annotations = codeAnnotations(context, code); });
    std::vector<SectionCode> named;
    std::vector<EntryRun> runs = collectCodeRuns(context, code, &named);
    // The decoding starts as soon as the map is made, whether or not the
    // namer has read what it needs of the file by then.
    bool decoded = false;
    alongside(
        [&] {
            reading.join();
            annotations->addCode(std::move(named));
        },
        [&] { decoded = decodeRunsWithReferences(context, code, data, &runs, progress); });
    if (decoded)
        data->setCodeAnnotations(std::move(annotations));
    return decoded;
}

// The pass over the section table: the records of both symbol tables, made
// side by side; then the static symbols, the section records, their stores and
// the dynamic symbols are stored in that order, and the code of the selected
// symbols is decoded.
// What reads only the records stored before the code (the hash tables, which
// name their entries from the dynamic symbols, and readAside) is made while
// the code is mapped and decoded.
bool elf64SectionHdr(const ElfFile& elf, ElfData* data, const DecodeProgress& progress,
                     const std::function<void()>& readAside)
{
    const ByteReader& file = elf.bytes();
    const SectionTable& sections = elf.sections();
    SymbolTableRead statics(elf.symbolTable(ElfFile::SymbolTable::Static));
    SymbolTableRead dynamics(elf.symbolTable(ElfFile::SymbolTable::Dynamic));
    readSymbolTables(file, {&statics, &dynamics});
    storeSymbolTable(&statics, data, &ElfData::setSymbol);
    storeSectionRecords(sections, data);
    const std::vector<StoredSection> code = registerStores(sections, data);
    storeSymbolTable(&dynamics, data, &ElfData::setDynSymbols);
    // Without section headers there is no code to decode; the dynamic
    // symbols the loader finds are listed all the same.
    if (sections.count() == 0) {
        readAside();
        return true;
    }

    std::vector<std::unique_ptr<elfHash>> hashTables;
    const auto readTables = [&] {
        hashTables = readHashTables(file, sections, data);
        readAside();
    };
    // Only x86-64 code is decoded; other machines keep their (empty) stores.
    bool decoded = true;
    if (elf.header().e_machine == EM_X86_64)
        alongside(readTables, [&] { decoded = decodeCode(elf, code, data, progress); });
    else
        readTables();
    if (!decoded)
        return false;
    storeHashTables(std::move(hashTables), data);
    return true;
}

bool disasSymbol(const char* image, unsigned long imageSize, uint32_t section, ElfData* data,
                 elfSymbol* symbol, unsigned long long offset, unsigned long long size,
                 unsigned long long address)
{
    std::unique_ptr<elfSymbol> owned(symbol);
    const unsigned char* code = ByteReader(image, imageSize).at(offset, size);
    disas_result* result = code ? disas_asm(code, address, size) : nullptr;
    if (!result)
        return false;
    // One store lookup and one list for the whole symbol, instead of both per
    // instruction.
    ElfSymbolModel* store = data->getSymbolsBySection(section);
    if (result->count > 0 && store)
        store->setSymbolCode(owned.release(), address, result->entries, result->count);
    std::free(result->entries);
    std::free(result);
    return true;
}
