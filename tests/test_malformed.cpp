// Truncated, corrupted and hostile ELF files: each one must get a defined result
// (read with what lies safely inside the file, or refused with code 1), and the
// windows must stand on whatever partial model the reader leaves.

#include "centralwidget.h"
#include "disasasm.h"
#include "disassemblylistmodel.h"
#include "elfdata.h"
#include "elfrelocs.h"
#include "elfsymbolmodel.h"
#include "fileinfo.h"
#include "handleproject.h"
#include "mdielfhandler.h"
#include "openedelf.h"
#include "parsingelf.h"
#include "projectelf.h"
#include "rowview.h"
#include "targetnames.h"
#include "testsupport.h"

#include "elfbuilder.h"
#include "elfnotes.h"
#include "gui_support.h"
#include "hostilefiles.h"
#include "testshard.h"
#include "windows_support.h"

#include <QMdiSubWindow>
#include <QPainter>
#include <QProcess>
#include <QTemporaryDir>
#include <QRandomGenerator>
#include <QRegularExpression>
#include <QTemporaryFile>
#include <QtTest>

#include <malloc.h>
#include <sys/resource.h>
#include <sys/stat.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstdlib>
#include <functional>
#include <limits>

// ---------------------------------------------------------------------------
// What is allocated while the reader (or the windows) run: the largest single
// allocation, the bytes in all, and how often the disassembler starts. No
// allocation may be sized by a count that the file's bytes cannot hold, and no
// cost may grow with the product of two of the file's counts.

namespace {

std::atomic<bool> trackingAllocations{false};
std::atomic<size_t> largestAllocation{0};
std::atomic<size_t> totalAllocated{0};
std::atomic<size_t> allocationCount{0};

void noteAllocation(size_t size)
{
    if (!trackingAllocations.load(std::memory_order_relaxed))
        return;
    allocationCount.fetch_add(1, std::memory_order_relaxed);
    totalAllocated.fetch_add(size, std::memory_order_relaxed);
    size_t seen = largestAllocation.load(std::memory_order_relaxed);
    while (size > seen && !largestAllocation.compare_exchange_weak(seen, size))
        ;
}

} // namespace

#if defined(__SANITIZE_ADDRESS__)
// AddressSanitizer owns malloc; it reports every allocation through its hooks.
extern "C" int __sanitizer_install_malloc_and_free_hooks(void (*onMalloc)(const volatile void*, size_t),
                                                         void (*onFree)(const volatile void*));
namespace {
void onMalloc(const volatile void*, size_t size) { noteAllocation(size); }
void onFree(const volatile void*) {}
void installAllocationHooks() { __sanitizer_install_malloc_and_free_hooks(onMalloc, onFree); }
} // namespace
constexpr bool allocationsCanFail = false;
namespace {
void limitLiveAllocations(long long, bool = false) {}
long long peakLiveAllocated() { return 0; }
} // namespace
#else
// glibc lets a program interpose malloc; these pass every call on to glibc's
// own. While a limit is set, the bytes live in blocks allocated since are
// counted, and an allocation of a block of a page or more that would take
// them past the limit fails, as it does when the process has run out of
// address space: the small blocks come from the heaps already mapped. (Qt's
// hash tables cannot fail in their growth: their insertion is noexcept.)
constexpr bool allocationsCanFail = true;
namespace {
std::atomic<bool> limitingAllocations{false};
// While set, the limit spares the thread that set it (the GUI's), so that an
// open fails on its reading threads alone.
std::atomic<bool> sparingLimiter{false};
pthread_t limiter;
std::atomic<long long> liveAllocated{0};
std::atomic<long long> peakLive{0};
long long allocationLimit = 0;

// A refusal sets errno as glibc's own does, which its callers (a thread's
// stack being made) rely on.
bool allocationRefused(size_t size)
{
    const bool refused = limitingAllocations.load(std::memory_order_relaxed) && size >= 4096
        && liveAllocated.load(std::memory_order_relaxed) + static_cast<long long>(size) > allocationLimit
        && !(sparingLimiter.load(std::memory_order_relaxed) && pthread_equal(pthread_self(), limiter));
    if (refused)
        errno = ENOMEM;
    return refused;
}

void noteLive(void* block, bool taken)
{
    if (block && limitingAllocations.load(std::memory_order_relaxed)) {
        const long long usable = static_cast<long long>(malloc_usable_size(block));
        const long long live = liveAllocated.fetch_add(taken ? usable : -usable, std::memory_order_relaxed);
        long long peak = peakLive.load(std::memory_order_relaxed);
        while (taken && live + usable > peak && !peakLive.compare_exchange_weak(peak, live + usable))
            ;
    }
}

// 0 lifts the limit; the peak of the bytes live counts from here. With
// spareThisThread, the limit holds on the other threads only.
void limitLiveAllocations(long long bytes, bool spareThisThread = false)
{
    liveAllocated = 0;
    peakLive = 0;
    allocationLimit = bytes;
    limiter = pthread_self();
    sparingLimiter = spareThisThread;
    limitingAllocations = bytes > 0;
}

// The most bytes live at once since the last limit was set.
long long peakLiveAllocated()
{
    return peakLive;
}
} // namespace

extern "C" {
void* __libc_malloc(size_t size);
void* __libc_calloc(size_t count, size_t size);
void* __libc_realloc(void* pointer, size_t size);
void __libc_free(void* pointer);

void* malloc(size_t size)
{
    noteAllocation(size);
    if (allocationRefused(size))
        return nullptr;
    void* block = __libc_malloc(size);
    noteLive(block, true);
    return block;
}

void* calloc(size_t count, size_t size)
{
    noteAllocation(count * size);
    if (allocationRefused(count * size))
        return nullptr;
    void* block = __libc_calloc(count, size);
    noteLive(block, true);
    return block;
}

void* realloc(void* pointer, size_t size)
{
    noteAllocation(size);
    if (allocationRefused(size))
        return nullptr;
    noteLive(pointer, false);
    void* block = __libc_realloc(pointer, size);
    noteLive(block ? block : pointer, true);
    return block;
}

void free(void* pointer)
{
    noteLive(pointer, false);
    __libc_free(pointer);
}
}
namespace {
void installAllocationHooks() {}
} // namespace
#endif

namespace {

constexpr auto sh_name = &Elf64_Shdr::sh_name;
constexpr auto sh_type = &Elf64_Shdr::sh_type;
constexpr auto sh_flags = &Elf64_Shdr::sh_flags;
constexpr auto sh_addr = &Elf64_Shdr::sh_addr;
constexpr auto sh_offset = &Elf64_Shdr::sh_offset;
constexpr auto sh_size = &Elf64_Shdr::sh_size;
constexpr auto sh_link = &Elf64_Shdr::sh_link;
constexpr auto sh_entsize = &Elf64_Shdr::sh_entsize;
constexpr auto st_name = &Elf64_Sym::st_name;
constexpr auto st_value = &Elf64_Sym::st_value;
constexpr auto st_size = &Elf64_Sym::st_size;

constexpr uint64_t farPastTheEnd = 0x7fffffffffff0000ULL;
constexpr uint64_t allOnes = ~0ULL;

// A count that a row does not state: the reader's result is not compared.
constexpr int unstated = -1;

// What the reader keeps of a file: its code, and when read, how many entries
// of each table and how many of its symbols were disassembled (in any store).
// Rows over the unwind table and the PLT also state how many entries of the
// stores those readers named ("f@plt", "sub_ADDRESS"); rows over the dynamic
// section and the notes state the hardening items they change, as
// "NAME=VALUE;NAME=VALUE".
struct Outcome
{
    int code = 0;
    int programs = 0;
    int sections = 0;
    int symbols = 0;
    int dynSymbols = 0;
    int disassembled = 0;
    int plt = unstated;
    int unwind = unstated;
    QByteArray hardening = QByteArray();

    Outcome with(int Outcome::*field, int value) const
    {
        Outcome changed = *this;
        changed.*field = value;
        return changed;
    }
    Outcome withHardening(const QByteArray& items) const
    {
        Outcome changed = *this;
        changed.hardening = items;
        return changed;
    }
    bool operator==(const Outcome& o) const
    {
        return code == o.code && programs == o.programs && sections == o.sections && symbols == o.symbols
            && dynSymbols == o.dynSymbols && disassembled == o.disassembled && plt == o.plt && unwind == o.unwind
            && hardening == o.hardening;
    }
    // The items named in stated, in its order, with this outcome's values.
    QByteArray statedItems(const QByteArray& stated) const
    {
        if (stated.isEmpty())
            return QByteArray();
        QHash<QByteArray, QByteArray> values;
        for (const QByteArray& item : hardening.split(';'))
            values.insert(item.left(item.indexOf('=')), item.mid(item.indexOf('=') + 1));
        QList<QByteArray> kept;
        for (const QByteArray& item : stated.split(';')) {
            const QByteArray name = item.left(item.indexOf('='));
            kept.append(name + '=' + values.value(name, "(no such item)"));
        }
        return kept.join(';');
    }
    // This outcome with the counts that expected does not state left unstated.
    Outcome statedAs(const Outcome& expected) const
    {
        Outcome stated = *this;
        if (expected.plt == unstated)
            stated.plt = unstated;
        if (expected.unwind == unstated)
            stated.unwind = unstated;
        stated.hardening = statedItems(expected.hardening);
        return stated;
    }
};

char* toString(const Outcome& o)
{
    return QTest::toString(
        QString::asprintf("code %d, programs %d, sections %d, symbols %d, dyn %d, disas %d, plt %d, unwind %d, %s",
                          o.code, o.programs, o.sections, o.symbols, o.dynSymbols, o.disassembled, o.plt, o.unwind,
                          o.hardening.constData()));
}

const Outcome refused{1};
const Outcome class32{2};
const Outcome headerOnly{0};

bool fits(uint64_t fileSize, uint64_t offset, uint64_t length)
{
    return length <= fileSize && offset <= fileSize - length;
}

struct CodeSection
{
    uint64_t addr = 0;
    uint64_t offset = 0;
    uint64_t size = 0;
    int index = 0;
};

// The sections whose code the reader decodes: every executable PROGBITS section,
// and .text and .fini whatever their flags, each one whatever its name's twins.
QList<CodeSection> codeSections(const ElfImage& image, bool object)
{
    QList<CodeSection> code;
    for (int index = 0; index < image.shnum(); ++index) {
        const QByteArray name = image.sectionName(index);
        if (image.section(index, sh_type) != SHT_PROGBITS
            || !((image.section(index, sh_flags) & SHF_EXECINSTR) || name == ".text" || name == ".fini"))
            continue;
        code.append({object ? 0 : image.section(index, sh_addr), image.section(index, sh_offset),
                     image.section(index, sh_size), index});
    }
    return code;
}

// How many symbols the reader must disassemble in the image's code sections:
// those of .symtab (of .dynsym, defined ones, when .symtab has none) with a size,
// defined in the section and no thread-local, section or file symbol, whose whole
// range lies in the section's address range and whose bytes lie in the file. Only entries wholly inside the file count.
int selectedSymbols(const ElfImage& image)
{
    const uint64_t fileSize = image.size();
    const auto entriesOf = [&](const char* table) -> QList<Elf64_Sym> {
        const int index = image.sectionIndex(table);
        if (index < 0)
            return {};
        const uint64_t tableOffset = image.section(index, sh_offset);
        if (tableOffset > fileSize)
            return {};
        const uint64_t entrySize = table == QByteArray(".symtab") ? sizeof(Elf64_Sym) : image.section(index, sh_entsize);
        if (entrySize == 0)
            return {};
        const uint64_t count = qMin(image.section(index, sh_size) / entrySize, (fileSize - tableOffset) / sizeof(Elf64_Sym));
        QList<Elf64_Sym> entries;
        for (uint64_t j = 0; j < count; ++j)
            entries.append(image.read<Elf64_Sym>(tableOffset + j * sizeof(Elf64_Sym)));
        return entries;
    };
    QList<Elf64_Sym> entries = entriesOf(".symtab");
    if (entries.isEmpty()) {
        for (const Elf64_Sym& entry : entriesOf(".dynsym")) {
            if (entry.st_shndx != SHN_UNDEF && entry.st_shndx < SHN_LORESERVE && entry.st_size != 0)
                entries.append(entry);
        }
    }
    const bool object = image.header(&Elf64_Ehdr::e_type) == ET_REL;
    const QList<CodeSection> code = codeSections(image, object);
    int selected = 0;
    for (const Elf64_Sym& symbol : entries) {
        const uint64_t value = symbol.st_value;
        const uint64_t size = symbol.st_size;
        const int shndx = symbol.st_shndx;
        const int type = ELF64_ST_TYPE(symbol.st_info);
        if (type == STT_TLS || type == STT_SECTION || type == STT_FILE)
            continue;
        for (const CodeSection& section : code) {
            if (shndx != section.index && shndx != SHN_XINDEX)
                continue;
            if (size == 0 || value < section.addr || value - section.addr >= section.size
                || size > section.size - (value - section.addr))
                continue;
            const uint64_t start = value - section.addr;
            if (start > allOnes - section.offset || !fits(fileSize, section.offset + start, size))
                continue;
            ++selected;
        }
    }
    return selected;
}

Outcome wholeFile(const ElfImage& image)
{
    Outcome o;
    o.programs = image.phnum();
    o.sections = image.shnum();
    o.symbols = image.sectionIndex(".symtab") < 0 ? 0 : image.symbolCount(".symtab");
    o.dynSymbols = image.sectionIndex(".dynsym") < 0 ? 0 : image.symbolCount(".dynsym");
    o.disassembled = selectedSymbols(image);
    return o;
}

// A tiny file read whole: its one program header, its sections, both symbol
// tables, and its one symbol of .text disassembled.
Outcome wholeTinyFile(const TinyElf& file)
{
    return {0, 1, TinyElf::SectionCount, 1 + int(file.symbols.size()), 1 + int(file.dynamicSymbols.size()), 1};
}

ElfImage fixture(const char* name)
{
    return ElfImage(readFixture(QString::fromLatin1(name)));
}

struct Row
{
    QByteArray name;
    QByteArray bytes;
    Outcome expected;
};

class Rows
{
public:
    void add(const char* name, const QByteArray& bytes, const Outcome& expected)
    {
        rows.append({name, bytes, expected});
    }
    void add(const char* name, const ElfImage& image, const Outcome& expected) { add(name, image.bytes, expected); }
    QList<Row> rows;
};

ElfImage cutAt(ElfImage image, uint64_t length)
{
    image.truncate(length);
    return image;
}

// The pie with its symbol table replaced by count entries whose names start
// nameStride bytes apart in a string table of tableSize bytes without a NUL.
ElfImage symbolNamesWithoutNul(int count, int tableSize, int nameStride)
{
    ElfImage image = fixture("pie");
    const uint64_t strings = image.size();
    image.bytes += QByteArray(tableSize, 'A');
    const uint64_t symbols = image.size();
    for (int i = 0; i < count; ++i) {
        Elf64_Sym entry{};
        entry.st_name = uint32_t(i * nameStride);
        image.write(symbols + uint64_t(i) * sizeof(Elf64_Sym), entry);
    }
    const int strtab = image.sectionIndex(".strtab");
    const int symtab = image.sectionIndex(".symtab");
    image.setSection(strtab, sh_offset, strings);
    image.setSection(strtab, sh_size, uint64_t(tableSize));
    image.setSection(symtab, sh_offset, symbols);
    image.setSection(symtab, sh_size, uint64_t(count) * sizeof(Elf64_Sym));
    return image;
}

// The pie with count more (null) section headers, every name starting
// nameStride bytes apart in a name table of tableSize bytes without a NUL.
ElfImage sectionNamesWithoutNul(int count, int tableSize, int nameStride)
{
    ElfImage image = fixture("pie");
    const uint64_t strings = image.size();
    image.bytes += QByteArray(tableSize, 'A');
    image.setSection(image.shstrndx(), sh_offset, strings);
    image.setSection(image.shstrndx(), sh_size, uint64_t(tableSize));
    image.appendSectionHeaders(QByteArray(sizeof(Elf64_Shdr), '\0').repeated(count));
    for (int i = 0; i < image.shnum(); ++i)
        image.setSection(i, sh_name, uint64_t((i * nameStride) % tableSize));
    return image;
}

// ---------------------------------------------------------------------------
// Where the rows over the unwind table and the PLT edit a compiled fixture.

// Offsets in an entry of .eh_frame: its 32-bit length, its CIE id (0) or CIE
// pointer; in an FDE, its pc-relative start and its range; in a CIE "zR" with
// one-byte LEB128 factors, as the toolchain writes them: the version, the
// augmentation and the FDE pointer encoding.
constexpr uint64_t entryLength = 0;
constexpr uint64_t entryId = 4;
constexpr uint64_t fdeStart = 8;
constexpr uint64_t fdeRange = 12;
constexpr uint64_t cieVersion = 8;
constexpr uint64_t cieAugmentation = 9;
constexpr uint64_t cieEncoding = 16;
constexpr uint8_t pcrelSdata4 = 0x1b;

// One entry of .eh_frame, at a file offset; an FDE's CIE (file offset) and the
// start of its code.
struct FrameEntry
{
    uint64_t at = 0;
    bool cie = false;
    uint64_t cieAt = 0;
    uint64_t start = 0;
};

// The unwind table of a compiled fixture: the entries of .eh_frame up to its
// terminator, the FDEs whose code lies in .text (in section order), and the
// sorted table of .eh_frame_hdr (version 1, pc-relative frame pointer, 4-byte
// count, data-relative 4-byte entries). readable tells that the fixture is laid
// out so: every CIE "zR" with pc-relative 4-byte pointers, one table entry per
// FDE, at least three FDEs in .text, the last of them the last entry.
struct FrameLayout
{
    int frames = -1;
    int header = -1;
    uint64_t framesOffset = 0;
    uint64_t framesAddress = 0;
    uint64_t headerOffset = 0;
    uint64_t headerAddress = 0;
    QList<FrameEntry> entries;
    QList<FrameEntry> textFunctions;
    bool readable = false;

    // The FDEs in .text that share the CIE of the last one.
    int sharingLastCie() const
    {
        int sharing = 0;
        for (const FrameEntry& f : textFunctions)
            sharing += f.cieAt == textFunctions.last().cieAt;
        return sharing;
    }
    int tableCount(const ElfImage& image) const { return int(image.get(headerOffset + 8, 4)); }
    uint64_t tableEntry(int index) const { return headerOffset + 12 + 8 * uint64_t(index); }
};

FrameLayout frameLayout(const ElfImage& image)
{
    FrameLayout layout;
    layout.frames = image.sectionIndex(".eh_frame");
    layout.header = image.sectionIndex(".eh_frame_hdr");
    const int text = image.sectionIndex(".text");
    if (layout.frames < 0 || layout.header < 0 || text < 0)
        return layout;
    layout.framesOffset = image.section(layout.frames, sh_offset);
    layout.framesAddress = image.section(layout.frames, sh_addr);
    layout.headerOffset = image.section(layout.header, sh_offset);
    layout.headerAddress = image.section(layout.header, sh_addr);
    const uint64_t textStart = image.section(text, sh_addr);
    const uint64_t textEnd = textStart + image.section(text, sh_size);
    const uint64_t end = layout.framesOffset + image.section(layout.frames, sh_size);
    bool cies = true;
    for (uint64_t at = layout.framesOffset; at + 8 <= end && image.get(at, 4) != 0; at += 4 + image.get(at, 4)) {
        FrameEntry entry;
        entry.at = at;
        const uint64_t id = image.get(at + entryId, 4);
        entry.cie = id == 0;
        if (entry.cie) {
            cies = cies && image.stringAt(at + cieAugmentation) == "zR" && image.get(at + cieEncoding, 1) == pcrelSdata4;
        } else {
            entry.cieAt = at + entryId - id;
            const uint64_t field = layout.framesAddress + (at + fdeStart - layout.framesOffset);
            entry.start = field + uint64_t(int64_t(int32_t(image.get(at + fdeStart, 4))));
            if (entry.start >= textStart && entry.start < textEnd)
                layout.textFunctions.append(entry);
        }
        layout.entries.append(entry);
    }
    int fdes = 0;
    for (const FrameEntry& entry : layout.entries)
        fdes += !entry.cie;
    layout.readable = cies && layout.textFunctions.size() >= 3 && layout.entries.last().at == layout.textFunctions.last().at
        && image.get(layout.headerOffset, 4) == 0x3b031b01 && layout.tableCount(image) == fdes;
    return layout;
}

// The last entry of .eh_frame rewritten in the 64-bit form: length 0xffffffff,
// then an 8-byte length and an 8-byte CIE pointer. The section is copied to the
// end of the file to grow by 12 bytes; the entry keeps its offset, so the sorted
// table still finds it, and its pc-relative start moves 12 bytes further on.
void widenLastEntry(ElfImage* image, const FrameLayout& layout)
{
    const uint64_t into = layout.entries.last().at - layout.framesOffset;
    const uint64_t length = image->get(layout.entries.last().at, 4);
    const uint64_t cieInto = layout.entries.last().cieAt - layout.framesOffset;
    const uint64_t framesSize = image->section(layout.frames, sh_size);
    const uint64_t moved = image->moveSectionToEnd(layout.frames);
    const uint64_t at = moved + into;
    const QByteArray fields = image->bytes.mid(int(at + fdeStart), int(length - 4));
    image->truncate(at);
    image->set(at, 4, 0xffffffff);
    image->set(at + 4, 8, length + 4);
    image->set(at + 12, 8, into + 12 - cieInto);
    image->setBytes(at + 20, fields);
    image->set(at + 20, 4, (image->get(at + 20, 4) - 12) & 0xffffffff);
    image->set(image->size(), 4, 0);
    image->setSection(layout.frames, sh_size, framesSize + 12);
}

// .eh_frame replaced by one CIE whose FDEs hold ULEB128 pointers and one FDE
// whose start takes lebBytes bytes, and .eh_frame_hdr by a sorted table whose
// count entries all name that FDE. Read once per entry, the FDE would cost
// count times lebBytes.
ElfImage oneFdeNamedOften(ElfImage image, const FrameLayout& layout, int lebBytes, int count)
{
    EhFrameBuilder frames(layout.framesAddress);
    const int fde = frames.fde(frames.cie("zR", QByteArray(1, char(0x01))), [&](uint64_t) {
        return QByteArray(lebBytes, char(0x80)) + QByteArray::fromHex("0010");
    });
    frames.raw(leBytes(0, 4));
    image.setSection(layout.frames, sh_offset, image.size());
    image.setSection(layout.frames, sh_size, uint64_t(frames.bytes.size()));
    image.bytes += frames.bytes;
    const QList<QPair<uint64_t, int>> entries(count, qMakePair(uint64_t(0), fde));
    const QByteArray table = ehFrameHeader(layout.headerAddress, layout.framesAddress, uint32_t(count), entries);
    image.setSection(layout.header, sh_offset, image.size());
    image.setSection(layout.header, sh_size, uint64_t(table.size()));
    image.bytes += table;
    return image;
}

// The PLT of a compiled fixture: the first entry of .plt after its lazy header,
// the entry of .plt.got, and the relocations of the GOT slots they jump
// through (.rela.plt's JUMP_SLOT, .rela.dyn's GLOB_DAT). readable tells that
// both jumps are jmp *disp(%rip) and both relocations were found.
struct PltLayout
{
    int plt = -1;
    int pltGot = -1;
    int relaPlt = -1;
    uint64_t lazyEntry = 0;
    uint64_t lazySlot = 0;
    uint64_t gotEntry = 0;
    uint64_t jumpSlot = 0;
    uint64_t globDat = 0;
    int namedInPlt = 0;
    bool readable = false;

    uint64_t symbolOf(const ElfImage& image, uint64_t relocation) const { return image.get(relocation + 12, 4); }
};

// The relocation of slot in a RELA section, or 0.
uint64_t relocationOfSlot(const ElfImage& image, int rela, uint64_t slot)
{
    const uint64_t offset = image.section(rela, sh_offset);
    for (uint64_t at = offset; at < offset + image.section(rela, sh_size); at += 24)
        if (image.get(at, 8) == slot)
            return at;
    return 0;
}

PltLayout pltLayout(const ElfImage& image)
{
    PltLayout layout;
    layout.plt = image.sectionIndex(".plt");
    layout.pltGot = image.sectionIndex(".plt.got");
    layout.relaPlt = image.sectionIndex(".rela.plt");
    const int relaDyn = image.sectionIndex(".rela.dyn");
    if (layout.plt < 0 || layout.pltGot < 0 || layout.relaPlt < 0 || relaDyn < 0)
        return layout;
    const auto slotOf = [&](int section, uint64_t into) {
        const uint64_t next = image.section(section, sh_addr) + into + 6;
        return next + uint64_t(int64_t(int32_t(image.get(image.section(section, sh_offset) + into + 2, 4))));
    };
    layout.lazyEntry = image.section(layout.plt, sh_offset) + 16;
    layout.gotEntry = image.section(layout.pltGot, sh_offset);
    layout.lazySlot = slotOf(layout.plt, 16);
    layout.jumpSlot = relocationOfSlot(image, layout.relaPlt, layout.lazySlot);
    layout.globDat = relocationOfSlot(image, relaDyn, slotOf(layout.pltGot, 0));
    layout.namedInPlt = int(image.section(layout.relaPlt, sh_size) / 24);
    layout.readable = image.get(layout.lazyEntry, 2) == 0x25ff && image.get(layout.gotEntry, 2) == 0x25ff
        && layout.jumpSlot != 0 && layout.globDat != 0;
    return layout;
}

// How many PLT entries objdump names ("<f@plt>:") in a fixture.
int objdumpPltNames(const char* name)
{
    static QHash<QByteArray, int> counts;
    if (!counts.contains(name)) {
        const QString out = runTool(QStringLiteral("objdump"), {QStringLiteral("-d"), QStringLiteral("-w"),
                                                                fixturePath(QString::fromLatin1(name))});
        static const QRegularExpression label(QStringLiteral("^[0-9a-f]+ <[^>]*@plt>:$"),
                                              QRegularExpression::MultilineOption);
        int count = 0;
        for (auto it = label.globalMatch(out); it.hasNext(); it.next())
            ++count;
        counts.insert(name, count);
    }
    return counts.value(name);
}

// A changed fixture read whole, its PLT entries named as objdump names those of
// the fixture but lostPlt of them, and unwind functions named in its code.
Outcome wholeWithNames(const ElfImage& image, const char* name, int lostPlt, int unwind)
{
    return wholeFile(image).with(&Outcome::plt, objdumpPltNames(name) - lostPlt).with(&Outcome::unwind, unwind);
}

// The functions of .text that the unwind table names in the stripped fixture.
int strippedUnwindFunctions()
{
    return int(frameLayout(fixture("stripped")).textFunctions.size());
}

// ---------------------------------------------------------------------------
// Where the rows over the dynamic section and the notes edit a compiled fixture.

// Field offsets in a program header.
constexpr uint64_t programType = 0;
constexpr uint64_t programFlags = 4;
constexpr uint64_t programOffset = 8;
constexpr uint64_t programFileSize = 32;
constexpr uint64_t programAlign = 48;

// The first program header of a type, or -1.
int programIndex(const ElfImage& image, uint32_t type)
{
    const QList<Elf64_Phdr> programs = image.programHeaders();
    for (int i = 0; i < programs.size(); ++i)
        if (programs[i].p_type == type)
            return i;
    return -1;
}

uint64_t programEntry(const ElfImage& image, int index)
{
    return image.phoff() + uint64_t(index) * sizeof(Elf64_Phdr);
}

// The file offset of the first entry of .dynamic with a tag (the entries the
// PT_DYNAMIC of the fixtures covers too), or 0.
uint64_t dynamicEntry(const ElfImage& image, int64_t tag)
{
    const int dynamic = image.sectionIndex(".dynamic");
    const uint64_t start = image.section(dynamic, sh_offset);
    for (uint64_t at = start; at + 16 <= start + image.section(dynamic, sh_size); at += 16)
        if (int64_t(image.get(at, 8)) == tag)
            return at;
    return 0;
}

// Offsets in a note: its name size, descriptor size, and (for a GNU note, whose
// name takes 4 bytes) its descriptor; in the property note, the first
// property's data size.
constexpr uint64_t noteNameSize = 0;
constexpr uint64_t noteDescSize = 4;
constexpr uint64_t noteDesc = 16;
constexpr uint64_t firstPropertySize = noteDesc + 4;

uint64_t noteSection(const ElfImage& image, const char* name)
{
    return image.section(image.sectionIndex(name), sh_offset);
}

// Beyond what the unmutated file needs, a small multiple of the bytes added.
qulonglong budget(size_t base, const ElfImage& image, const ElfImage& from)
{
    return qulonglong(base + 64 * (image.size() - from.size()) + (1u << 20));
}

} // namespace

Q_DECLARE_METATYPE(Outcome)

class TestMalformed : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void init();

    void fixturesMatchReadelf_data();
    void fixturesMatchReadelf();

    void readsWhatLiesInside_data();
    void readsWhatLiesInside();

    void names_data();
    void names();

    void disassemblyStaysInsideEachSymbol_data();
    void disassemblyStaysInsideEachSymbol();

    void hashTables_data();
    void hashTables();

    void noticesOfWhatIsLeftOut_data();
    void noticesOfWhatIsLeftOut();

    void workStaysLinear_data();
    void workStaysLinear();

    void windowsStandOnPartialModels_data();
    void windowsStandOnPartialModels();
    void longTextsShowWhereTheirWholeTextWould();

    void overlappingSymbolsDecodeInProportion_data();
    void overlappingSymbolsDecodeInProportion();

    void longerNamesCostNoMore_data();
    void longerNamesCostNoMore();

    void goTables_data();
    void goTables();

    void relocationsStayInside_data();
    void relocationsStayInside();

    void relocationWorkStaysLinear_data();
    void relocationWorkStaysLinear();

    void targetsOutsideEverySection_data();
    void targetsOutsideEverySection();
    void annotationsOfHostileRelocations_data();
    void annotationsOfHostileRelocations();

    void hostileFilesStayBounded_data();
    void hostileFilesStayBounded();
    void runningOutOfMemoryRefusesTheOpen_data();
    void runningOutOfMemoryRefusesTheOpen();
    void companionToolRefusesUnderAnAddressSpaceLimit();
    void onlyRegularFilesAreRead_data();
    void onlyRegularFilesAreRead();
    void otherFilesAreReadNoFurtherThanTheirHeader();
    void intakeRefusalsShowAsBoxes_data();
    void intakeRefusalsShowAsBoxes();
    void windowsWhoseEntriesRunOutOfMemoryFail();
    void namesDemangledAsideOutOfMemoryStayMangled();

private:
    static QList<Row> mutations();
    static void addTruncations(Rows* rows);
    static void addHeaderFaults(Rows* rows);
    static void addSectionFaults(Rows* rows);
    static void addSymbolFaults(Rows* rows);
    static void addIdentificationFaults(Rows* rows);
    static void addCodeFaults(Rows* rows);
    static void addUnwindFaults(Rows* rows);
    static void addPltFaults(Rows* rows);
    static void addDynamicFaults(Rows* rows);
    static void addNoteFaults(Rows* rows);
    static void addReferenceFaults(Rows* rows);
};

namespace {

// The instructions the stores hold: the work of decoding, whatever the runs.
qulonglong storedInstructions(ElfData* data)
{
    qulonglong count = 0;
    for (const uint32_t storeSection : data->getStoreSections()) {
        ElfSymbolModel* store = data->getSymbolsBySection(storeSection);
        for (elfSymbol* key : store->getKeys()) {
            if (const SymbolCode* code = store->getASMCode(key))
                count += qulonglong(code->size());
        }
    }
    return count;
}

// Runs the reader as the intake does and measures what it kept.
Outcome read(const QByteArray& bytes, ElfData* data)
{
    largestAllocation = 0;
    totalAllocated = 0;
    trackingAllocations = true;
    Outcome o;
    o.code = elfFile(bytes.constData(), static_cast<unsigned long>(bytes.size()), data);
    trackingAllocations = false;
    if (o.code != 0)
        return o;
    o.programs = int(data->getProgramHeaders()->size());
    o.sections = int(data->getSectionHeaders()->size());
    o.symbols = int(data->getSymbols()->size());
    o.dynSymbols = int(data->getDynSymbols()->size());
    o.plt = 0;
    o.unwind = 0;
    QList<QByteArray> items;
    for (const elfHardeningItem& item : data->getHardening())
        items.append(item.name + '=' + item.value);
    o.hardening = items.join(';');
    static const QRegularExpression unwindName(QStringLiteral("^sub_[0-9a-f]+$"));
    for (const uint32_t storeSection : data->getStoreSections()) {
        ElfSymbolModel* store = data->getSymbolsBySection(storeSection);
        o.disassembled += int(tableSymbolKeys(data, store).size());
        // The pieces between entries are named "NAME+0xN": never one of these.
        for (const elfSymbol* entry : store->getKeys()) {
            o.plt += entry->name.endsWith("@plt");
            o.unwind += unwindName.match(QString::fromLatin1(entry->name)).hasMatch();
        }
    }
    return o;
}

// The counts that readelf reports for a file: program headers, section headers,
// .symtab and .dynsym entries.
QList<int> readelfCounts(const QString& path)
{
    const QString out = runTool(QStringLiteral("readelf"), {QStringLiteral("-lSsW"), path});
    if (out.isEmpty())
        return {};
    auto count = [&out](const QString& pattern) {
        const QRegularExpressionMatch match = QRegularExpression(pattern).match(out);
        return match.hasMatch() ? match.captured(1).toInt() : 0;
    };
    return {count(QStringLiteral("There are (\\d+) program headers")),
            count(QStringLiteral("There are (\\d+) section headers")),
            count(QStringLiteral("Symbol table '\\.symtab' contains (\\d+) entr")),
            count(QStringLiteral("Symbol table '\\.dynsym' contains (\\d+) entr"))};
}

} // namespace

void TestMalformed::initTestCase()
{
    installAllocationHooks();
    // The bounds below mean nothing unless the hooks see the allocations.
    trackingAllocations = true;
    QByteArray probe(2 << 20, 'x');
    trackingAllocations = false;
    QVERIFY(largestAllocation >= size_t(probe.size()));
    for (const char* name : {"pie", "object.o", "libhashboth.so", "libhashsysv.so"})
        QVERIFY2(!readFixture(QString::fromLatin1(name)).isEmpty(), name);
}

void TestMalformed::init()
{
    if (rowOfAnotherShard())
        QSKIP("run by another CTest entry of this program");
}

// ---------------------------------------------------------------------------
// The unmutated fixtures, read in full; readelf confirms the counts every
// mutated row is stated against.

void TestMalformed::fixturesMatchReadelf_data()
{
    QTest::addColumn<QString>("name");
    for (const char* name :
         {"pie", "nopie", "static", "stripped", "object.o", "libshared.so", "libhashboth.so", "libhashsysv.so"})
        QTest::newRow(name) << QString::fromLatin1(name);
}

void TestMalformed::fixturesMatchReadelf()
{
    QFETCH(QString, name);
    const QList<int> expected = readelfCounts(fixturePath(name));
    QCOMPARE(expected.size(), 4);
    ElfData data;
    const Outcome o = read(readFixture(name), &data);
    QCOMPARE(o.code, 0);
    QCOMPARE((QList<int>{o.programs, o.sections, o.symbols, o.dynSymbols}), expected);
    QCOMPARE(o.disassembled, selectedSymbols(ElfImage(readFixture(name))));
}

// ---------------------------------------------------------------------------
// The table of mutated files and what the reader keeps of each.

QList<Row> TestMalformed::mutations()
{
    Rows rows;
    // The symbol tables name all the code of the pie and the library; the unwind
    // table names that of the stripped pie.
    rows.add("control: pie", fixture("pie"), wholeWithNames(fixture("pie"), "pie", 0, 0));
    rows.add("control: object.o", fixture("object.o"), wholeFile(fixture("object.o")));
    rows.add("control: libshared.so", fixture("libshared.so"),
             wholeWithNames(fixture("libshared.so"), "libshared.so", 0, 0));
    rows.add("control: stripped", fixture("stripped"),
             wholeWithNames(fixture("stripped"), "stripped", 0, strippedUnwindFunctions()));
    addTruncations(&rows);
    addHeaderFaults(&rows);
    addSectionFaults(&rows);
    addSymbolFaults(&rows);
    addIdentificationFaults(&rows);
    addCodeFaults(&rows);
    addUnwindFaults(&rows);
    addPltFaults(&rows);
    addDynamicFaults(&rows);
    addNoteFaults(&rows);
    addReferenceFaults(&rows);
    return rows.rows;
}

// A cut file keeps every table entry that lies wholly before the cut. The pie's
// section header table is its last structure, so any earlier cut loses it; and
// a cut inside it loses .shstrtab's entry (the last), so every name is empty,
// while the symbol tables, found by their types, are read all the same.
void TestMalformed::addTruncations(Rows* rows)
{
    const ElfImage pie = fixture("pie");
    const Outcome whole = wholeFile(pie);
    const Outcome programsOnly = headerOnly.with(&Outcome::programs, pie.phnum());
    const auto noNames = [&](int sections) {
        return programsOnly.with(&Outcome::sections, sections);
    };
    rows->add("cut: inside the identification", cutAt(pie, 10), refused);
    rows->add("cut: after the identification", cutAt(pie, EI_NIDENT), refused);
    rows->add("cut: inside the header", cutAt(pie, 40), refused);
    rows->add("cut: one byte short of the header", cutAt(pie, sizeof(Elf64_Ehdr) - 1), refused);
    rows->add("cut: after the header", cutAt(pie, sizeof(Elf64_Ehdr)), headerOnly);
    rows->add("cut: inside program header 5", cutAt(pie, pie.phoff() + 5 * sizeof(Elf64_Phdr) + 20),
              headerOnly.with(&Outcome::programs, 5));
    rows->add("cut: after the program headers", cutAt(pie, pie.phoff() + size_t(pie.phnum()) * sizeof(Elf64_Phdr)),
              programsOnly);
    rows->add("cut: inside .text",
              cutAt(pie, pie.section(pie.sectionIndex(".text"), sh_offset) + 0x20), programsOnly);
    // Without its section headers the file still gives the loader's dynamic
    // symbols, through the dynamic section.
    rows->add("cut: at the section header table", cutAt(pie, pie.shoff()),
              programsOnly.with(&Outcome::dynSymbols, whole.dynSymbols));
    // Only .dynsym and its strings lie among the first 20 headers, and the pie
    // defines no dynamic symbol that names code.
    QVERIFY(pie.sectionIndex(".dynsym") < 20 && pie.sectionIndex(".symtab") >= 20);
    rows->add("cut: inside section header 20", cutAt(pie, pie.sectionEntry(20) + 1),
              noNames(20).with(&Outcome::dynSymbols, whole.dynSymbols));
    rows->add("cut: one byte short of the end", cutAt(pie, pie.size() - 1),
              whole.with(&Outcome::sections, pie.shnum() - 1));

    // Tables copied to the end of the file and cut there, everything else whole.
    {
        ElfImage image = pie;
        const uint64_t moved = image.moveSectionToEnd(image.sectionIndex(".symtab"));
        image.truncate(moved + 10 * sizeof(Elf64_Sym) + 7);
        rows->add("cut: inside .symtab entry 10", image,
                  whole.with(&Outcome::symbols, 10).with(&Outcome::disassembled, selectedSymbols(image)));
        rows->add("cut: at the start of .symtab", cutAt(image, moved),
                  whole.with(&Outcome::symbols, 0).with(&Outcome::disassembled, 0));
    }
    {
        ElfImage image = pie;
        const uint64_t moved = image.moveSectionToEnd(image.sectionIndex(".dynsym"));
        rows->add("cut: inside .dynsym entry 3", cutAt(image, moved + 3 * sizeof(Elf64_Sym) + 23),
                  whole.with(&Outcome::dynSymbols, 3));
    }
    {
        ElfImage image = pie;
        const int symtab = image.sectionIndex(".symtab");
        const uint64_t moved = image.moveSectionToEnd(image.shstrndx());
        image.truncate(moved + image.section(symtab, sh_name) + 3);
        rows->add("cut: inside the section name .symtab", image, whole);
    }
    {
        ElfImage image = pie;
        const int text = image.sectionIndex(".text");
        const uint64_t moved = image.moveSectionToEnd(text);
        image.truncate(moved + image.section(text, sh_size) / 2);
        rows->add("cut: inside the code of a .text symbol", image,
                  whole.with(&Outcome::disassembled, selectedSymbols(image)));
    }
}

void TestMalformed::addHeaderFaults(Rows* rows)
{
    const ElfImage pie = fixture("pie");
    const Outcome whole = wholeFile(pie);
    // Without a section header table (or a dynamic symbol section in it) the
    // dynamic symbols are the loader's, found through the dynamic section.
    const Outcome noSections =
        headerOnly.with(&Outcome::programs, pie.phnum()).with(&Outcome::dynSymbols, whole.dynSymbols);
    // Sections without names: the symbol tables are found by their types.
    const Outcome sectionsWithoutNames = whole;
    const auto header = [&](auto field, uint64_t value) {
        ElfImage image = pie;
        image.setHeader(field, value);
        return image;
    };
    const auto phoff = &Elf64_Ehdr::e_phoff;
    const auto shoff = &Elf64_Ehdr::e_shoff;
    const auto phnum = &Elf64_Ehdr::e_phnum;
    const auto shnum = &Elf64_Ehdr::e_shnum;
    const auto shstrndx = &Elf64_Ehdr::e_shstrndx;

    rows->add("e_phoff: past the end", header(phoff, farPastTheEnd), whole.with(&Outcome::programs, 0));
    rows->add("e_phoff: all ones", header(phoff, allOnes), whole.with(&Outcome::programs, 0));
    rows->add("e_phoff: into the header", header(phoff, 8), whole);
    rows->add("e_phoff: at the last bytes", header(phoff, pie.size() - 10), whole.with(&Outcome::programs, 0));
    rows->add("e_phoff: two entries before the end", header(phoff, pie.size() - 2 * sizeof(Elf64_Phdr)),
              whole.with(&Outcome::programs, 2));
    rows->add("e_phnum: 0xffff", header(phnum, 0xffff),
              whole.with(&Outcome::programs, int((pie.size() - pie.phoff()) / sizeof(Elf64_Phdr))));
    rows->add("e_phnum: 0", header(phnum, 0), whole.with(&Outcome::programs, 0));

    rows->add("e_shoff: past the end", header(shoff, farPastTheEnd), noSections);
    rows->add("e_shoff: all ones", header(shoff, allOnes), noSections);
    rows->add("e_shoff: at the last bytes", header(shoff, pie.size() - 10), noSections);
    // From offset 0 the table reads the header and program headers as sections;
    // its entry e_shstrndx lies in the zero padding before .init, so the name
    // table is empty, and none of those sections is a symbol table.
    QVERIFY(pie.fieldAt(uint64_t(pie.shstrndx()) * sizeof(Elf64_Shdr), sh_offset) == 0);
    rows->add("e_shoff: into the header", header(shoff, 0), noSections.with(&Outcome::sections, pie.shnum()));
    // The table already ends at the end of the file: nothing more fits.
    rows->add("e_shnum: 0xffff", header(shnum, 0xffff), whole);
    rows->add("e_shnum: 0", header(shnum, 0), noSections);
    rows->add("e_shstrndx: the count", header(shstrndx, uint64_t(pie.shnum())), sectionsWithoutNames);
    rows->add("e_shstrndx: 0xffff", header(shstrndx, 0xffff), sectionsWithoutNames);
    rows->add("e_shstrndx: the null section", header(shstrndx, 0), sectionsWithoutNames);
    rows->add("e_shstrndx: .dynsym, not a string table",
              header(shstrndx, uint64_t(pie.sectionIndex(".dynsym"))), sectionsWithoutNames);
}

void TestMalformed::addSectionFaults(Rows* rows)
{
    const ElfImage pie = fixture("pie");
    const Outcome whole = wholeFile(pie);
    const auto section = [&](const char* name, auto field, uint64_t value) {
        ElfImage image = pie;
        image.setSection(image.sectionIndex(name), field, value);
        return image;
    };
    const Outcome noSymbols = whole.with(&Outcome::symbols, 0).with(&Outcome::disassembled, 0);
    const uint64_t symtabOffset = pie.section(pie.sectionIndex(".symtab"), sh_offset);
    const int symbolsToTheEnd = int((pie.size() - symtabOffset) / sizeof(Elf64_Sym));

    rows->add(".symtab sh_offset: past the end", section(".symtab", sh_offset, farPastTheEnd), noSymbols);
    rows->add(".symtab sh_offset: all ones", section(".symtab", sh_offset, allOnes), noSymbols);
    {
        const ElfImage image = section(".symtab", sh_size, farPastTheEnd);
        rows->add(".symtab sh_size: past the end", image,
                  whole.with(&Outcome::symbols, symbolsToTheEnd).with(&Outcome::disassembled, selectedSymbols(image)));
    }
    {
        const ElfImage image = section(".symtab", sh_size, allOnes - 7);
        rows->add(".symtab sh_offset + sh_size: wraps", image,
                  whole.with(&Outcome::symbols, symbolsToTheEnd).with(&Outcome::disassembled, selectedSymbols(image)));
    }
    {
        ElfImage image = section(".symtab", sh_offset, allOnes - 7);
        image.setSection(image.sectionIndex(".symtab"), sh_size, 48);
        rows->add(".symtab sh_offset: wraps with its size", image, noSymbols);
    }
    rows->add(".symtab sh_entsize: 0", section(".symtab", sh_entsize, 0), whole);
    rows->add(".symtab sh_entsize: 16", section(".symtab", sh_entsize, 16), whole);
    {
        const int symtab = pie.sectionIndex(".symtab");
        const ElfImage image = section(".symtab", sh_size, pie.section(symtab, sh_size) - 5);
        rows->add(".symtab sh_size: not a multiple of 24", image,
                  whole.with(&Outcome::symbols, whole.symbols - 1).with(&Outcome::disassembled, selectedSymbols(image)));
    }
    rows->add(".symtab sh_link: bad index", section(".symtab", sh_link, 0xffff), whole);
    rows->add(".strtab sh_offset: past the end", section(".strtab", sh_offset, farPastTheEnd), whole);

    const Outcome noDynSymbols = whole.with(&Outcome::dynSymbols, 0);
    rows->add(".dynsym sh_offset: past the end", section(".dynsym", sh_offset, farPastTheEnd), noDynSymbols);
    rows->add(".dynsym sh_size: not a multiple of 24",
              section(".dynsym", sh_size, pie.section(pie.sectionIndex(".dynsym"), sh_size) - 1),
              whole.with(&Outcome::dynSymbols, whole.dynSymbols - 1));
    rows->add(".dynsym sh_link: bad index", section(".dynsym", sh_link, 0xffff), whole);
    // The dynamic count is sh_size / sh_entsize, with entries 24 bytes apart.
    {
        const int dynsym = pie.sectionIndex(".dynsym");
        const uint64_t dynsymSize = pie.section(dynsym, sh_size);
        const uint64_t toTheEnd = (pie.size() - pie.section(dynsym, sh_offset)) / sizeof(Elf64_Sym);
        rows->add(".dynsym sh_entsize: 0", section(".dynsym", sh_entsize, 0), noDynSymbols);
        rows->add(".dynsym sh_entsize: 16", section(".dynsym", sh_entsize, 16),
                  whole.with(&Outcome::dynSymbols, int(dynsymSize / 16)));
        rows->add(".dynsym sh_entsize: 1", section(".dynsym", sh_entsize, 1),
                  whole.with(&Outcome::dynSymbols, int(qMin(dynsymSize, toTheEnd))));
        ElfImage huge = section(".dynsym", sh_entsize, 1);
        huge.setSection(dynsym, sh_size, allOnes);
        rows->add(".dynsym sh_entsize 1 and sh_size all ones", huge, whole.with(&Outcome::dynSymbols, int(toTheEnd)));
    }
    rows->add(".dynstr sh_size: past the end", section(".dynstr", sh_size, farPastTheEnd), whole);

    // Without section names the symbol tables are still found by their types.
    rows->add(".shstrtab sh_size: 0", section(".shstrtab", sh_size, 0), whole);
    rows->add(".shstrtab sh_offset: past the end", section(".shstrtab", sh_offset, farPastTheEnd), whole);
    rows->add(".symtab sh_name: past the end of the name table", section(".symtab", sh_name, 0xfffffff0), whole);
    rows->add(".bss sh_size: huge", section(".bss", sh_size, allOnes - 0xffff), whole);
    // Two code sections named ".text" both keep their code.
    {
        ElfImage image = pie;
        const uint64_t textName = image.section(image.sectionIndex(".text"), sh_name);
        image.setSection(image.sectionIndex(".init"), sh_name, textName);
        rows->add("two .text sections: .init before .text", image, whole);
        image = pie;
        image.setSection(image.sectionIndex(".fini"), sh_name, textName);
        rows->add("two .text sections: .fini after .text", image, whole);
    }
    // A code section that is not PROGBITS gets no store and no disassembly.
    {
        const ElfImage image = section(".text", sh_type, SHT_NOBITS);
        rows->add(".text sh_type: NOBITS", image, whole.with(&Outcome::disassembled, selectedSymbols(image)));
    }
    {
        const ElfImage image = section(".text", sh_size, farPastTheEnd);
        rows->add(".text sh_size: past the end", image, whole.with(&Outcome::disassembled, selectedSymbols(image)));
    }
    {
        const ElfImage image = section(".text", sh_offset, pie.size() - 0x40);
        rows->add(".text sh_offset: near the end of the file", image,
                  whole.with(&Outcome::disassembled, selectedSymbols(image)));
    }
    {
        const ElfImage image = section(".text", sh_addr, allOnes - 0x10);
        rows->add(".text sh_addr + sh_size: wraps", image, whole.with(&Outcome::disassembled, 0));
    }
}

void TestMalformed::addSymbolFaults(Rows* rows)
{
    const ElfImage pie = fixture("pie");
    const Outcome whole = wholeFile(pie);
    const auto symbol = [&](const char* name, auto field, uint64_t value) {
        ElfImage image = pie;
        image.setSymbol(".symtab", image.symbolIndex(".symtab", ".strtab", name), field, value);
        return image;
    };
    const Outcome oneFewer = whole.with(&Outcome::disassembled, whole.disassembled - 1);
    const int main = pie.symbolIndex(".symtab", ".strtab", "main");
    const uint64_t textEnd = pie.section(pie.sectionIndex(".text"), sh_addr)
                           + pie.section(pie.sectionIndex(".text"), sh_size);
    const uint64_t mainValue = pie.symbol(".symtab", main, st_value);

    rows->add("symbol: st_value + st_size wraps", symbol("main", st_size, allOnes - 0xff), oneFewer);
    rows->add("symbol: range runs past .text", symbol("main", st_size, textEnd - mainValue + 1), oneFewer);
    rows->add("symbol: range ends exactly at the end of .text", symbol("main", st_size, textEnd - mainValue),
              whole);
    rows->add("symbol: value at the end of .text", symbol("main", st_value, textEnd), oneFewer);
    rows->add("symbol: value far past the file", symbol("main", st_value, farPastTheEnd), oneFewer);
    rows->add("symbol: st_name past the string table", symbol("main", st_name, 0xfffffff0), whole);

    // In an object file a symbol belongs to the section its index names.
    const ElfImage object = fixture("object.o");
    const Outcome objectWhole = wholeFile(object);
    const int objectMain = object.symbolIndex(".symtab", ".strtab", "main");
    const auto objectSymbol = [&](auto field, uint64_t value) {
        ElfImage image = object;
        image.setSymbol(".symtab", objectMain, field, value);
        return image;
    };
    const auto st_shndx = &Elf64_Sym::st_shndx;
    const Outcome objectOneFewer = objectWhole.with(&Outcome::disassembled, objectWhole.disassembled - 1);
    rows->add("object.o: symbol in another section", objectSymbol(st_shndx, uint64_t(object.sectionIndex(".data"))),
              objectOneFewer);
    rows->add("object.o: symbol index 0xffff", objectSymbol(st_shndx, 0xffff), objectOneFewer);
    rows->add("object.o: symbol range runs past .text",
              objectSymbol(st_size, object.section(object.sectionIndex(".text"), sh_size)), objectOneFewer);
}

void TestMalformed::addIdentificationFaults(Rows* rows)
{
    const ElfImage pie = fixture("pie");
    const Outcome whole = wholeFile(pie);
    const auto ident = [&](int index, char value) {
        ElfImage image = pie;
        image.bytes[index] = value;
        return image;
    };
    rows->add("class: 0", ident(EI_CLASS, 0), refused);
    rows->add("class: 3", ident(EI_CLASS, 3), refused);
    rows->add("class: 255", ident(EI_CLASS, char(255)), refused);
    rows->add("class: 1, a 32-bit file", ident(EI_CLASS, ELFCLASS32), class32);
    rows->add("data: 0, read little-endian", ident(EI_DATA, 0), whole);
    rows->add("data: 3, read little-endian", ident(EI_DATA, 3), whole);
    // Read big-endian, the header's offsets become huge: no table lies inside.
    rows->add("data: 2 on a little-endian file", ident(EI_DATA, ELFDATA2MSB), headerOnly);

    TinyElf big;
    big.bigEndian = true;
    rows->add("tiny: little-endian", TinyElf().build(), wholeTinyFile(TinyElf()));
    rows->add("tiny: big-endian", big.build(), wholeTinyFile(big));
    QByteArray bigAsLittle = big.build();
    bigAsLittle[EI_DATA] = 0;
    rows->add("tiny: big-endian file with data 0", bigAsLittle, headerOnly);
    TinyElf i386;
    i386.machine = EM_386;
    rows->add("tiny: e_machine not x86-64", i386.build(), wholeTinyFile(i386).with(&Outcome::disassembled, 0));
    TinyElf tiny32;
    tiny32.elfClass = ELFCLASS32;
    rows->add("tiny: class 1", tiny32.build(), class32);
    rows->add("tiny: cut to the signature", TinyElf().build().left(4), refused);
}

// The disassembler must survive any byte sequence in a selected symbol.
void TestMalformed::addCodeFaults(Rows* rows)
{
    const ElfImage pie = fixture("pie");
    const Outcome whole = wholeFile(pie);
    const int text = pie.sectionIndex(".text");
    const int textOffset = int(pie.section(text, sh_offset));
    const int textSize = int(pie.section(text, sh_size));
    const auto fillText = [&](const QByteArray& code) {
        ElfImage image = pie;
        image.setBytes(uint64_t(textOffset), code.left(qsizetype(textSize)));
        return image;
    };
    for (quint32 seed : {1u, 2u, 3u, 4u}) {
        QByteArray noise(textSize, '\0');
        QRandomGenerator generator(seed);
        for (char& byte : noise)
            byte = char(generator.bounded(256));
        rows->add(qPrintable(QStringLiteral(".text: random bytes, seed %1").arg(seed)), fillText(noise), whole);
    }
    rows->add(".text: operand-size prefixes only", fillText(QByteArray(textSize, char(0x66))), whole);
    rows->add(".text: two-byte escapes only", fillText(QByteArray(textSize, char(0x0f))), whole);
    rows->add(".text: REX prefixes only", fillText(QByteArray(textSize, char(0x48))), whole);
    rows->add(".text: all ones", fillText(QByteArray(textSize, char(0xff))), whole);

    TinyElf cut;
    cut.text = QByteArray::fromHex("4889e5");
    cut.symbols = {{"f", 0, 2}};
    rows->add("tiny: instruction cut by the end of its symbol", cut.build(), wholeTinyFile(cut));
    TinyElf longest;
    longest.text = QByteArray(20, char(0x66)) + QByteArray::fromHex("90");
    longest.symbols = {{"f", 0, uint64_t(longest.text.size())}};
    rows->add("tiny: prefixes past the longest instruction", longest.build(), wholeTinyFile(longest));
    TinyElf atEnd;
    atEnd.text = QByteArray::fromHex("e8");
    atEnd.symbols = {{"f", 0, 1}};
    rows->add("tiny: call opcode as the file's last code byte", atEnd.build(), wholeTinyFile(atEnd));
}

// The references of the code: targets outside every section are references
// like any other; relocations naming symbols the table lacks, or places
// outside their section, add none; neither changes what else is read.
void TestMalformed::addReferenceFaults(Rows* rows)
{
    TinyElf far;
    // call and jmp to the ends of their reach, a read and a lea just as far.
    far.text = QByteArray::fromHex("e8ffffff7f" "e900000080" "488b05ffffff7f" "488d0500000080" "c3");
    far.symbols = {{"f", 0, uint64_t(far.text.size())}};
    rows->add("references: targets outside every section", far.build(), wholeTinyFile(far));

    const ElfImage object = fixture("object.o");
    const Outcome objectWhole = wholeFile(object);
    const int relocations = object.sectionIndex(".rela.text");
    QVERIFY(relocations > 0);
    const uint64_t table = object.section(relocations, sh_offset);
    const uint64_t entrySize = 24;
    const auto relocation = [&](uint64_t entry, uint64_t field, uint64_t value) {
        ElfImage image = object;
        image.set(table + entry * entrySize + field, 8, value);
        return image;
    };
    const uint64_t r_offset = 0;
    const uint64_t r_info = 8;
    const uint64_t symbols = object.section(object.sectionIndex(".symtab"), sh_size) / sizeof(Elf64_Sym);
    rows->add("references: relocation naming a symbol far past .symtab",
              relocation(0, r_info, uint64_t(0xffffff) << 32 | R_X86_64_PLT32), objectWhole);
    rows->add("references: relocation naming the symbol one past .symtab",
              relocation(1, r_info, symbols << 32 | R_X86_64_PC32), objectWhole);
    rows->add("references: relocation offset past its section", relocation(0, r_offset, farPastTheEnd), objectWhole);
    rows->add("references: relocation offset all ones", relocation(1, r_offset, ~uint64_t(0)), objectWhole);
    ElfImage elsewhere = object;
    elsewhere.setSection(relocations, &Elf64_Shdr::sh_info, 0xffff);
    rows->add("references: relocations for a section that does not exist", elsewhere, objectWhole);
}

// The unwind table broken entry by entry. In the stripped fixture the table is
// what names the code of .text ("sub_ADDRESS"): each row states how many of its
// FDEs there are lost. A broken FDE is skipped; an entry whose length leaves
// the section ends the walk, and the sorted table still reaches the FDEs after
// it. In the pie the symbol table names the same code, which stays disassembled
// whatever the unwind table says.
void TestMalformed::addUnwindFaults(Rows* rows)
{
    for (const char* subject : {"stripped", "pie"}) {
        const ElfImage original = fixture(subject);
        const FrameLayout layout = frameLayout(original);
        QVERIFY2(layout.readable, subject);
        const FrameEntry& second = layout.textFunctions[1];
        const FrameEntry& last = layout.textFunctions.last();
        const uint64_t sharedCie = last.cieAt;
        const int all = int(layout.textFunctions.size());
        const int sharing = layout.sharingLastCie();
        // The walk broken at the second FDE of .text finds the first one only.
        const int pastTheBreak = all - 1;
        const auto breakWalk = [=](ElfImage* image) { image->set(second.at + entryLength, 4, 0xfffffff0); };
        const auto set = [](uint64_t offset, int width, uint64_t value) {
            return [=](ElfImage* image) { image->set(offset, width, value); };
        };
        const auto header = [=](uint64_t offset, int width, uint64_t value) {
            return [=](ElfImage* image) {
                image->set(layout.headerOffset + offset, width, value);
                breakWalk(image);
            };
        };
        const auto section = [=](int index, auto field, uint64_t value, bool broken) {
            return [=](ElfImage* image) {
                image->setSection(index, field, value);
                if (broken)
                    breakWalk(image);
            };
        };
        const auto everyTableEntry = [=](uint64_t field, const std::function<uint64_t(uint64_t)>& change) {
            return [=](ElfImage* image) {
                for (int i = 0; i < layout.tableCount(*image); ++i) {
                    const uint64_t at = layout.tableEntry(i) + field;
                    image->set(at, 4, change(image->get(at, 4)) & 0xffffffff);
                }
                breakWalk(image);
            };
        };
        const uint64_t framesSize = original.section(layout.frames, sh_size);
        const uint64_t beforeFrames = layout.framesAddress - 0x100 - layout.headerAddress;

        const struct
        {
            const char* name;
            std::function<void(ElfImage*)> apply;
            int lost;
        } faults[] = {
            {"CIE length past the section", set(sharedCie + entryLength, 4, 0xfffffff0), sharing},
            {"FDE length past the section", breakWalk, 1},
            {"64-bit length marker on a 32-bit FDE", set(second.at + entryLength, 4, 0xffffffff), 1},
            {"last FDE in the 64-bit form", [=](ElfImage* image) { widenLastEntry(image, layout); }, 0},
            {"FDE shorter than its fields", set(second.at + entryLength, 4, 8), 1},
            {"CIE pointer before the section", set(second.at + entryId, 4, 0x7fffffff), 1},
            {"CIE pointer at its own FDE", set(second.at + entryId, 4, 4), 1},
            {"CIE pointer 0: the FDE reads as a CIE", set(second.at + entryId, 4, 0), 1},
            {"CIE pointer at another FDE",
             set(second.at + entryId, 4, second.at + entryId - layout.textFunctions[0].at), 1},
            {"unknown pointer format", set(sharedCie + cieEncoding, 1, 0x0d), sharing},
            {"indirect pointer encoding", set(sharedCie + cieEncoding, 1, 0x80 | pcrelSdata4), sharing},
            {"text-relative pointer encoding", set(sharedCie + cieEncoding, 1, 0x20 | 0x0b), sharing},
            {"unknown augmentation letter in place of R", set(sharedCie + cieAugmentation + 1, 1, 'Q'), sharing},
            {"augmentation without its z", set(sharedCie + cieAugmentation, 1, 'e'), sharing},
            {"unknown CIE version", set(sharedCie + cieVersion, 1, 2), sharing},
            {"FDE range that overflows", set(last.at + fdeRange, 4, 0xffffffff), 1},
            {"FDE range that leaves .text", set(last.at + fdeRange, 4, 0x7fffffff), 1},
            {"FDE start outside every section",
             set(second.at + fdeStart, 4, (original.get(second.at + fdeStart, 4) + 0x40000000) & 0xffffffff), 1},
            {".eh_frame all ones",
             [=](ElfImage* image) { image->setBytes(layout.framesOffset, QByteArray(int(framesSize), char(0xff))); },
             all},
            {".eh_frame sh_offset past the end of the file", section(layout.frames, sh_offset, farPastTheEnd, false),
             all},
            {".eh_frame sh_size cut inside the last FDE",
             section(layout.frames, sh_size, last.at - layout.framesOffset + 10, false), 1},
            // The walk reads on into the bytes after the section: what it finds there is not stated.
            {".eh_frame sh_size past the end of the file", section(layout.frames, sh_size, farPastTheEnd, false),
             unstated},
            {".eh_frame_hdr count larger than the section", set(layout.headerOffset + 8, 4, 0xffffffff), 0},
            {".eh_frame_hdr count larger than the section, past a broken FDE", header(8, 4, 0xffffffff), 1},
            {".eh_frame_hdr sh_size past the end of the file", section(layout.header, sh_size, farPastTheEnd, false),
             0},
            {".eh_frame_hdr unknown version, past a broken FDE", header(0, 1, 2), pastTheBreak},
            {".eh_frame_hdr unknown table encoding, past a broken FDE", header(3, 1, 0x3d), pastTheBreak},
            {".eh_frame_hdr sh_offset past the end of the file, past a broken FDE",
             section(layout.header, sh_offset, farPastTheEnd, true), pastTheBreak},
            {".eh_frame_hdr FDE addresses before .eh_frame, past a broken FDE",
             everyTableEntry(4, [=](uint64_t) { return beforeFrames; }), pastTheBreak},
            {".eh_frame_hdr starts that disagree with their FDEs, past a broken FDE",
             everyTableEntry(0, [](uint64_t start) { return start + 1; }), pastTheBreak},
        };

        const bool isStripped = subject == QByteArray("stripped");
        for (const auto& fault : faults) {
            ElfImage image = original;
            fault.apply(&image);
            const int unwind = fault.lost == unstated ? unstated : isStripped ? all - fault.lost : 0;
            rows->add(qPrintable(QStringLiteral("%1: %2").arg(QLatin1String(subject), QLatin1String(fault.name))),
                      image, wholeWithNames(image, subject, 0, unwind));
        }
        if (isStripped) {
            const ElfImage image = oneFdeNamedOften(original, layout, 256 * 1024, 32 * 1024);
            rows->add("stripped: one FDE with a long ULEB128 start, named by every entry of the sorted table", image,
                      wholeWithNames(image, subject, 0, 0));
        }
    }
}

// The PLT broken entry by entry: an entry whose jump is not jmp *disp(%rip)
// wholly inside it, or whose GOT slot has no relocation naming a symbol of
// .dynsym, is left out (its code falls to the pieces between entries); each
// row states how many names are lost. The symbol table's functions stay
// disassembled.
void TestMalformed::addPltFaults(Rows* rows)
{
    struct Fault
    {
        const char* name;
        std::function<void(ElfImage*, const PltLayout&)> apply;
        std::function<int(const PltLayout&)> lost;
        // The stripped fixture takes the faults of an entry's jump and of a symbol index.
        bool onStripped = false;
    };
    const auto one = [](const PltLayout&) { return 1; };
    const auto none = [](const PltLayout&) { return 0; };
    const QList<Fault> faults = {
        {".plt: jmp rel32 in place of the indirect jump",
         [](ElfImage* image, const PltLayout& p) { image->setBytes(p.lazyEntry, QByteArray::fromHex("e90000000090")); },
         one},
        {".plt: jump through an absolute address",
         [](ElfImage* image, const PltLayout& p) {
             image->setBytes(p.lazyEntry, QByteArray::fromHex("ff2425") + leBytes(p.lazySlot, 4));
         },
         one, true},
        {".plt: jump through a register",
         [](ElfImage* image, const PltLayout& p) { image->setBytes(p.lazyEntry, QByteArray::fromHex("ffe090909090")); },
         one},
        {".plt: displacement to a slot no relocation names",
         [](ElfImage* image, const PltLayout& p) {
             image->set(p.lazyEntry + 2, 4, (image->get(p.lazyEntry + 2, 4) + 0x100) & 0xffffffff);
         },
         one},
        {".plt: all ones",
         [](ElfImage* image, const PltLayout& p) {
             image->setBytes(image->section(p.plt, sh_offset),
                             QByteArray(int(image->section(p.plt, sh_size)), char(0xff)));
         },
         [](const PltLayout& p) { return p.namedInPlt; }},
        {".plt sh_entsize: 3", [](ElfImage* image, const PltLayout& p) { image->setSection(p.plt, sh_entsize, 3); },
         none},
        {".plt.got: jump behind endbr64 running past the 8-byte entry",
         [](ElfImage* image, const PltLayout& p) { image->setBytes(p.gotEntry, QByteArray::fromHex("f30f1efaff250000")); },
         one},
        {".rela.plt: symbol index outside .dynsym",
         [](ElfImage* image, const PltLayout& p) { image->set(p.jumpSlot + 12, 4, 0x7fffffff); }, one, true},
        {".rela.plt: symbol index one past .dynsym",
         [](ElfImage* image, const PltLayout& p) {
             image->set(p.jumpSlot + 12, 4, uint64_t(image->symbolCount(".dynsym")));
         },
         one},
        {".rela.plt: symbol 0 names *ABS*@plt",
         [](ElfImage* image, const PltLayout& p) { image->set(p.jumpSlot + 12, 4, 0); }, none},
        {".rela.plt: a relative relocation of the slot",
         [](ElfImage* image, const PltLayout& p) { image->set(p.jumpSlot + 8, 4, R_X86_64_RELATIVE); }, one},
        {".rela.dyn: GLOB_DAT symbol index outside .dynsym",
         [](ElfImage* image, const PltLayout& p) { image->set(p.globDat + 12, 4, 0xffffffff); }, one, true},
        {".rela.plt sh_offset past the end of the file",
         [](ElfImage* image, const PltLayout& p) { image->setSection(p.relaPlt, sh_offset, farPastTheEnd); },
         [](const PltLayout& p) { return p.namedInPlt; }},
        {".rela.plt sh_size past the end of the file",
         [](ElfImage* image, const PltLayout& p) { image->setSection(p.relaPlt, sh_size, farPastTheEnd); }, none},
        {".dynsym cut before the symbols of both slots",
         [](ElfImage* image, const PltLayout& p) {
             const uint64_t first = qMin(p.symbolOf(*image, p.jumpSlot), p.symbolOf(*image, p.globDat));
             image->setSection(image->sectionIndex(".dynsym"), sh_size, first * sizeof(Elf64_Sym));
         },
         [](const PltLayout&) { return 2; }},
    };

    for (const char* subject : {"pie", "libshared.so", "stripped"}) {
        const bool isStripped = subject == QByteArray("stripped");
        const ElfImage original = fixture(subject);
        const PltLayout layout = pltLayout(original);
        QVERIFY2(layout.readable, subject);
        for (const Fault& fault : faults) {
            if (isStripped && !fault.onStripped)
                continue;
            ElfImage image = original;
            fault.apply(&image, layout);
            rows->add(qPrintable(QStringLiteral("%1: %2").arg(QLatin1String(subject), QLatin1String(fault.name))),
                      image, wholeWithNames(image, subject, fault.lost(layout), isStripped ? strippedUnwindFunctions() : 0));
        }
    }
}

// ---------------------------------------------------------------------------
// Go's function table broken field by field in the stripped Go program, where
// it alone names the code of .text: each row states how many entries it still
// names (sameAsControl: as many as in the valid file; unstated: any number, as
// long as the read stays inside the file and its allocations in proportion).

namespace {

constexpr int sameAsControl = -2;

// Where the table of Go 1.18 on lies in a file: its section, and in it the
// header words, the function table and the names.
struct GoLayout
{
    uint64_t table = 0;
    uint64_t size = 0;
    int section = -1;

    uint64_t word(const ElfImage& image, int index) const { return image.get(table + 8 + 8 * uint64_t(index), 8); }
    uint64_t functions(const ElfImage& image) const { return table + word(image, 7); }
    uint64_t count(const ElfImage& image) const { return word(image, 0); }
};

GoLayout goLayout(const ElfImage& image, const char* section)
{
    GoLayout layout;
    layout.section = image.sectionIndex(section);
    if (layout.section >= 0) {
        layout.table = image.section(layout.section, sh_offset);
        layout.size = image.section(layout.section, sh_size);
    }
    return layout;
}

// The entries of .text named by the table: neither pieces between entries
// ("NAME+0xN") nor the section's own name.
int goNamedEntries(ElfData* data)
{
    ElfSymbolModel* text = data->getStoreNamed(".text");
    int named = 0;
    for (const elfSymbol* entry : text ? text->getKeys() : QList<elfSymbol*>())
        named += !entry->name.contains("+0x") && entry->name != ".text";
    return named;
}

} // namespace

void TestMalformed::goTables_data()
{
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<int>("named");
    using Edit = std::function<void(ElfImage*, const GoLayout&)>;
    const auto row = [](const char* name, const char* fixtureName, const char* section, const Edit& edit, int named) {
        ElfImage image = fixture(fixtureName);
        const GoLayout layout = goLayout(image, section);
        QVERIFY2(layout.section > 0 && image.get(layout.table, 4) == 0xfffffff0, name);
        edit(&image, layout);
        QTest::newRow(name) << image.bytes << named;
    };
    const Edit none = [](ElfImage*, const GoLayout&) {};
    row("control: stripped Go program", "go-stripped", ".gopclntab", none, sameAsControl);
    row("control: found by its header", "go-unnamed", ".rodata.lines", none, sameAsControl);
    row("count far past the table", "go-stripped", ".gopclntab",
        [](ElfImage* image, const GoLayout& go) { image->set(go.table + 8, 8, farPastTheEnd); }, unstated);
    row("function table past the end of the file", "go-stripped", ".gopclntab",
        [](ElfImage* image, const GoLayout& go) { image->set(go.table + 8 + 8 * 7, 8, farPastTheEnd); }, 0);
    row("names past the end of the file", "go-stripped", ".gopclntab",
        [](ElfImage* image, const GoLayout& go) { image->set(go.table + 8 + 8 * 3, 8, farPastTheEnd); }, 0);
    row("names without an end", "go-stripped", ".gopclntab",
        [](ElfImage* image, const GoLayout& go) {
            for (uint64_t at = go.table + go.word(*image, 3); at < go.table + go.word(*image, 4); ++at) {
                if (image->get(at, 1) == 0)
                    image->set(at, 1, 'A');
            }
        },
        0);
    row("every row at one address", "go-stripped", ".gopclntab",
        [](ElfImage* image, const GoLayout& go) {
            for (uint64_t i = 0; i < go.count(*image); ++i)
                image->set(go.functions(*image) + 8 * i, 4, 0);
        },
        1);
    row("record offsets past the table", "go-stripped", ".gopclntab",
        [](ElfImage* image, const GoLayout& go) {
            for (uint64_t i = 0; i < go.count(*image); ++i)
                image->set(go.functions(*image) + 8 * i + 4, 4, 0xffffff00);
        },
        0);
    row("section cut to the header", "go-stripped", ".gopclntab",
        [](ElfImage* image, const GoLayout& go) { image->setSection(go.section, sh_size, 16); }, 0);
    // The section named as the table is taken at its word: no search follows.
    row("magic broken in the named section", "go-stripped", ".gopclntab",
        [](ElfImage* image, const GoLayout& go) { image->set(go.table, 4, 0xfffffff2); }, 0);
    row("magic broken, nothing found by the search", "go-unnamed", ".rodata.lines",
        [](ElfImage* image, const GoLayout& go) { image->set(go.table, 4, 0xfffffff2); }, 0);
}

// Read as the intake does: the file is read, and the table names what it can.
void TestMalformed::goTables()
{
    QFETCH(QByteArray, bytes);
    QFETCH(int, named);
    ElfData control;
    const QByteArray valid = readFixture(QStringLiteral("go-stripped"));
    QCOMPARE(elfFile(valid.constData(), size_t(valid.size()), &control), 0);
    const int controlNamed = goNamedEntries(&control);
    QVERIFY(controlNamed > 1000);

    ElfData data;
    QCOMPARE(read(bytes, &data).code, 0);
    const size_t bound = (4 + sizeof(disas_entry)) * size_t(bytes.size()) + (1u << 20);
    QVERIFY2(largestAllocation <= bound, qPrintable(QString::number(largestAllocation.load())));
    if (named != unstated)
        QCOMPARE(goNamedEntries(&data), named == sameAsControl ? controlNamed : named);
}

// The dynamic section broken entry by entry. Each row states the hardening
// items it changes: a string outside its table shows as such, an entry past
// the end of the section or of the file is not read.
void TestMalformed::addDynamicFaults(Rows* rows)
{
    const ElfImage pie = fixture("pie");
    const Outcome whole = wholeFile(pie);
    const int dynamic = programIndex(pie, PT_DYNAMIC);
    QVERIFY(dynamic >= 0 && dynamicEntry(pie, DT_NEEDED) && dynamicEntry(pie, DT_STRSZ) && dynamicEntry(pie, DT_DEBUG));
    const uint64_t header = programEntry(pie, dynamic);
    const uint64_t needed = dynamicEntry(pie, DT_NEEDED);
    const uint64_t firstEntry = pie.section(pie.sectionIndex(".dynamic"), sh_offset);
    const QByteArray outside = "needed=<outside the string table>";
    const auto set = [](uint64_t offset, int width, uint64_t value) {
        return [=](ElfImage* image) { image->set(offset, width, value); };
    };
    const struct
    {
        const char* name;
        std::function<void(ElfImage*)> apply;
        QByteArray items;
    } faults[] = {
        {"control", [](ElfImage*) {}, "pie=yes;relro=partial;textrel=no;needed=libc.so.6"},
        {"PT_DYNAMIC p_offset past the end of the file", set(header + programOffset, 8, farPastTheEnd),
         "pie=yes;textrel=unknown;needed=unknown"},
        {"PT_DYNAMIC p_offset all ones", set(header + programOffset, 8, allOnes), "needed=unknown"},
        {"PT_DYNAMIC p_filesz past the end of the file", set(header + programFileSize, 8, farPastTheEnd),
         "needed=libc.so.6"},
        {"PT_DYNAMIC p_filesz less than one entry", set(header + programFileSize, 8, 15), "needed=-"},
        {"PT_DYNAMIC p_filesz cut inside the second entry",
         set(header + programFileSize, 8, needed - firstEntry + 16 + 5), outside},
        {"no PT_DYNAMIC: the .dynamic section", set(header + programType, 4, PT_NULL),
         "pie=yes;relro=partial;needed=libc.so.6"},
        {"no PT_DYNAMIC, .dynamic sh_offset past the end of the file",
         [=](ElfImage* image) {
             image->set(header + programType, 4, PT_NULL);
             image->setSection(image->sectionIndex(".dynamic"), sh_offset, farPastTheEnd);
         },
         "needed=unknown"},
        {"DT_STRTAB outside every segment", set(dynamicEntry(pie, DT_STRTAB) + 8, 8, farPastTheEnd), outside},
        {"DT_STRTAB in the bytes a segment only has in memory",
         [=](ElfImage* image) {
             const Elf64_Phdr data = image->programHeaders()[programIndex(*image, PT_GNU_RELRO)];
             image->set(dynamicEntry(*image, DT_STRTAB) + 8, 8, data.p_vaddr + 0x100000);
         },
         outside},
        {"DT_STRSZ 0", set(dynamicEntry(pie, DT_STRSZ) + 8, 8, 0), outside},
        {"DT_STRSZ all ones: the segment bounds the table", set(dynamicEntry(pie, DT_STRSZ) + 8, 8, allOnes),
         "needed=libc.so.6"},
        {"DT_NEEDED offset past DT_STRSZ", set(needed + 8, 8, pie.get(dynamicEntry(pie, DT_STRSZ) + 8, 8)), outside},
        {"DT_NEEDED offset all ones", set(needed + 8, 8, allOnes), outside},
        {"DT_STRSZ cut inside the needed name",
         set(dynamicEntry(pie, DT_STRSZ) + 8, 8, pie.get(needed + 8, 8) + 4), "needed=libc"},
        {"DT_DEBUG made DT_FLAGS with DF_BIND_NOW and DF_TEXTREL",
         [=](ElfImage* image) {
             const uint64_t debug = dynamicEntry(*image, DT_DEBUG);
             image->set(debug, 8, DT_FLAGS);
             image->set(debug + 8, 8, DF_BIND_NOW | DF_TEXTREL);
         },
         "relro=full;textrel=yes"},
        {"DT_NULL made DT_TEXTREL: the entries run on to the end of the segment",
         set(dynamicEntry(pie, DT_NULL), 8, DT_TEXTREL), "textrel=yes;needed=libc.so.6"},
        {"DT_NEEDED made DT_RPATH and DT_SONAME made of DT_DEBUG",
         [=](ElfImage* image) {
             image->set(needed, 8, DT_RPATH);
             image->set(dynamicEntry(*image, DT_DEBUG), 8, DT_SONAME);
         },
         "rpath=libc.so.6;needed=-;soname="},
    };
    for (const auto& fault : faults) {
        ElfImage image = pie;
        fault.apply(&image);
        rows->add(qPrintable(QStringLiteral("dynamic: %1").arg(QLatin1String(fault.name))), image,
                  whole.withHardening(fault.items));
    }
}

// The notes, the stack and RELRO headers broken one by one, in the pie and in
// the object file.
void TestMalformed::addNoteFaults(Rows* rows)
{
    const ElfImage pie = fixture("pie");
    const Outcome whole = wholeFile(pie);
    const uint64_t property = noteSection(pie, ".note.gnu.property");
    const uint64_t buildId = noteSection(pie, ".note.gnu.build-id");
    const uint64_t abiTag = noteSection(pie, ".note.ABI-tag");
    const QByteArray id = pie.bytes.mid(int(buildId + noteDesc), int(pie.get(buildId + noteDescSize, 4))).toHex();
    QVERIFY(!id.isEmpty());
    const QByteArray allNotes = "build-id=" + id + ";abi-tag=Linux 3.2.0;isa-needed=x86-64-baseline";
    const auto set = [](uint64_t offset, int width, uint64_t value) {
        return [=](ElfImage* image) { image->set(offset, width, value); };
    };
    const auto section = [](const char* name, auto field, uint64_t value) {
        return [=](ElfImage* image) { image->setSection(image->sectionIndex(name), field, value); };
    };
    const auto everyNoteSection = [](uint32_t type) {
        return [=](ElfImage* image) {
            for (int i = 0; i < image->shnum(); ++i)
                if (image->section(i, sh_type) == SHT_NOTE)
                    image->setSection(i, sh_type, type);
        };
    };
    const auto program = [](uint32_t type, uint64_t field, int width, uint64_t value) {
        return [=](ElfImage* image) {
            const QList<Elf64_Phdr> programs = image->programHeaders();
            for (int i = 0; i < programs.size(); ++i)
                if (programs[i].p_type == type)
                    image->set(programEntry(*image, i) + field, width, value);
        };
    };
    const struct
    {
        const char* name;
        std::function<void(ElfImage*)> apply;
        QByteArray items;
    } faults[] = {
        {"control", [](ElfImage*) {}, allNotes + ";nx=yes;relro=partial;interpreter=/lib64/ld-linux-x86-64.so.2"},
        {"property note name size past the section", set(property + noteNameSize, 4, 0xfffffff0), "isa-needed=-"},
        {"property note descriptor size past the section", set(property + noteDescSize, 4, 0x10000), "isa-needed=-"},
        {"property data size past the descriptor", set(property + firstPropertySize, 4, 0x20), "isa-needed=-"},
        {"property data size 0", set(property + firstPropertySize, 4, 0), "isa-needed=-"},
        {"property section aligned to 4", section(".note.gnu.property", &Elf64_Shdr::sh_addralign, 4),
         "isa-needed=x86-64-baseline"},
        {"property section sh_size cut inside the descriptor", section(".note.gnu.property", sh_size, noteDesc + 4),
         "isa-needed=-"},
        {"build-id descriptor size 0", set(buildId + noteDescSize, 4, 0), "build-id=-"},
        {"build-id section sh_offset past the end of the file",
         section(".note.gnu.build-id", sh_offset, farPastTheEnd), "build-id=unknown"},
        {"build-id section sh_size all ones", section(".note.gnu.build-id", sh_size, allOnes), "build-id=" + id},
        {"ABI tag shorter than its four words", set(abiTag + noteDescSize, 4, 8), "abi-tag=-"},
        {"no note sections: the PT_NOTE segments", everyNoteSection(SHT_PROGBITS), allNotes},
        {"no note sections, PT_NOTE p_offset past the end of the file",
         [=](ElfImage* image) {
             everyNoteSection(SHT_PROGBITS)(image);
             program(PT_NOTE, programOffset, 8, farPastTheEnd)(image);
         },
         "build-id=unknown;abi-tag=unknown;isa-needed=unknown"},
        {"no note sections, PT_NOTE p_align 0",
         [=](ElfImage* image) {
             everyNoteSection(SHT_PROGBITS)(image);
             program(PT_NOTE, programAlign, 8, 0)(image);
         },
         allNotes},
        {"PT_GNU_STACK with PF_X", program(PT_GNU_STACK, programFlags, 4, PF_R | PF_W | PF_X), "nx=no"},
        {"no PT_GNU_STACK", program(PT_GNU_STACK, programType, 4, PT_NULL), "nx=no"},
        {"no PT_GNU_RELRO", program(PT_GNU_RELRO, programType, 4, PT_NULL), "relro=none"},
        {"PT_INTERP p_offset past the end of the file", program(PT_INTERP, programOffset, 8, farPastTheEnd),
         "interpreter=unknown;pie=yes"},
        {"PT_INTERP p_filesz cut inside the path", program(PT_INTERP, programFileSize, 8, 5), "interpreter=/lib6"},
    };
    for (const auto& fault : faults) {
        ElfImage image = pie;
        fault.apply(&image);
        rows->add(qPrintable(QStringLiteral("notes: %1").arg(QLatin1String(fault.name))), image,
                  whole.withHardening(fault.items));
    }

    const ElfImage object = fixture("object.o");
    const Outcome objectWhole = wholeFile(object);
    const int stack = object.sectionIndex(".note.GNU-stack");
    QVERIFY(stack > 0);
    ElfImage executable = object;
    executable.setSection(stack, sh_flags, SHF_EXECINSTR);
    rows->add("object.o: .note.GNU-stack with SHF_EXECINSTR", executable, objectWhole.withHardening("nx=no"));
    ElfImage unnamed = object;
    unnamed.setSection(stack, sh_name, 0);
    rows->add("object.o: no .note.GNU-stack", unnamed, objectWhole.withHardening("nx=no;pie=rel;relro=(no such item)"));
}

void TestMalformed::readsWhatLiesInside_data()
{
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<Outcome>("expected");
    for (const Row& row : mutations())
        QTest::newRow(row.name.constData()) << row.bytes << row.expected;
}

// Besides the kept parts, no allocation made while reading may be sized by a
// count that the file does not hold.
void TestMalformed::readsWhatLiesInside()
{
    QFETCH(QByteArray, bytes);
    QFETCH(Outcome, expected);
    ElfData data;
    Outcome o = read(bytes, &data);
    if (o.code != 0)
        o = Outcome{o.code};
    QCOMPARE(o.statedAs(expected), expected);
    // Decoding holds a driver entry per instruction, and any byte of the file may
    // start one, once the section table says it is code.
    const size_t bound = (4 + sizeof(disas_entry)) * size_t(bytes.size()) + (1u << 20);
    QVERIFY2(largestAllocation <= bound, qPrintable(QStringLiteral("largest allocation %1 for a file of %2 bytes")
                                                        .arg(largestAllocation.load())
                                                        .arg(bytes.size())));
}

// ---------------------------------------------------------------------------
// Names: empty when they start outside their table, cut at the end of the table
// or of the file when no NUL ends them there.

void TestMalformed::names_data()
{
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<QString>("list");
    QTest::addColumn<int>("index");
    QTest::addColumn<QByteArray>("expected");

    const ElfImage pie = fixture("pie");
    const int text = pie.sectionIndex(".text");
    const int main = pie.symbolIndex(".symtab", ".strtab", "main");
    const int sumSquares = pie.symbolIndex(".symtab", ".strtab", "sum_squares");
    const QString section = QStringLiteral("section");
    const QString symbol = QStringLiteral("symbol");
    const QString dynsym = QStringLiteral("dynsym");

    QTest::newRow("control: section .text") << pie.bytes << section << text << QByteArray(".text");
    QTest::newRow("control: symbol main") << pie.bytes << symbol << main << QByteArray("main");
    {
        ElfImage image = pie;
        image.setSymbol(".symtab", main, st_name, 0xfffffff0);
        QTest::newRow("st_name past the string table") << image.bytes << symbol << main << QByteArray();
    }
    {
        ElfImage image = pie;
        const uint64_t strtabSize = image.section(image.sectionIndex(".strtab"), sh_size);
        image.setSymbol(".symtab", main, st_name, strtabSize + 1);
        QTest::newRow("st_name past .strtab but inside the file") << image.bytes << symbol << main << QByteArray();
    }
    {
        ElfImage image = pie;
        const uint64_t moved = image.moveSectionToEnd(image.sectionIndex(".strtab"));
        image.truncate(moved + image.symbol(".symtab", sumSquares, st_name) + 4);
        QTest::newRow("name cut by the end of the file") << image.bytes << symbol << sumSquares << QByteArray("sum_");
    }
    {
        ElfImage image = pie;
        const int strtab = image.sectionIndex(".strtab");
        image.setSection(strtab, sh_size, image.symbol(".symtab", sumSquares, st_name) + 4);
        QTest::newRow("name cut by the end of .strtab") << image.bytes << symbol << sumSquares << QByteArray("sum_");
    }
    {
        ElfImage image = pie;
        image.setSection(text, sh_name, image.section(image.shstrndx(), sh_size) + 1);
        QTest::newRow("sh_name past the name table but inside the file") << image.bytes << section << text
                                                                         << QByteArray();
    }
    {
        ElfImage image = pie;
        image.setSection(image.shstrndx(), sh_size, image.section(text, sh_name) + 3);
        QTest::newRow("name table without a NUL after .te") << image.bytes << section << text << QByteArray(".te");
    }
    {
        ElfImage image = pie;
        const uint64_t moved = image.moveSectionToEnd(image.sectionIndex(".dynstr"));
        const uint64_t nameOffset = image.symbol(".dynsym", 1, st_name);
        const QByteArray name = image.stringAt(moved + nameOffset);
        image.truncate(moved + nameOffset + 2);
        QTest::newRow("dynamic name cut by the end of the file") << image.bytes << dynsym << 1 << name.left(2);
    }
    TinyElf big;
    big.bigEndian = true;
    QTest::newRow("big-endian: section .text") << big.build() << section << int(TinyElf::Text) << QByteArray(".text");
    QTest::newRow("big-endian: symbol tiny") << big.build() << symbol << int(TinyElf::Tiny) << QByteArray("tiny");
}

void TestMalformed::names()
{
    QFETCH(QByteArray, bytes);
    QFETCH(QString, list);
    QFETCH(int, index);
    QFETCH(QByteArray, expected);
    ElfData data;
    QCOMPARE(read(bytes, &data).code, 0);
    QByteArray name;
    if (list == QLatin1String("section")) {
        QVERIFY(index < data.getSectionHeaders()->size());
        name = data.getSectionHeaders()->at(index)->name;
    } else {
        QList<elfSymbol*>* symbols = list == QLatin1String("symbol") ? data.getSymbols() : data.getDynSymbols();
        QVERIFY(index < symbols->size());
        name = symbols->at(index)->name;
    }
    QCOMPARE(name, expected);
}

// ---------------------------------------------------------------------------
// Whatever the bytes, each disassembled symbol's instructions follow each other
// from its first byte and none reaches past its last.

void TestMalformed::disassemblyStaysInsideEachSymbol_data()
{
    readsWhatLiesInside_data();
}

void TestMalformed::disassemblyStaysInsideEachSymbol()
{
    QFETCH(QByteArray, bytes);
    ElfData data;
    if (read(bytes, &data).code != 0)
        return;
    const QHash<uint32_t, ElfSymbolModel*> stores = data.getAllSections();
    for (auto store = stores.cbegin(); store != stores.cend(); ++store) {
        for (elfSymbol* symbol : store.value()->getKeys()) {
            const SymbolCode* code = store.value()->getASMCode(symbol);
            QVERIFY(code && !code->isEmpty());
            const uint64_t end = valueOf(symbol->st_value) + valueOf(symbol->st_size);
            uint64_t next = valueOf(symbol->st_value);
            for (const elfObjectDisas instruction : *code) {
                QCOMPARE(instruction.address, next);
                QVERIFY(instruction.size >= 1);
                QCOMPARE(instruction.opcodes.size(), instruction.size);
                QVERIFY2(uint64_t(instruction.size) <= end - next, instruction.code.toByteArray().constData());
                next += uint64_t(instruction.size);
            }
        }
    }
}

// ---------------------------------------------------------------------------
// Hash tables: counts cut to the section, a bloom filter too large for it ends
// the table, a looping chain ends where it meets itself.

namespace {

struct HashShape
{
    int buckets = 0;
    int symbols = 0;
    int names = 0;
};

HashShape shapeOf(ElfData* data, const QByteArray& name)
{
    for (elfHash* hash : *data->getHashes()) {
        if (hash->name != name)
            continue;
        HashShape shape{int(hash->bucketCount), int(hash->symbolCount), 0};
        for (const elfHashBucket& bucket : hash->buckets)
            shape.names += int(bucket.names.size());
        return shape;
    }
    return {-1, -1, -1};
}

} // namespace

void TestMalformed::hashTables_data()
{
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<QByteArray>("table");
    QTest::addColumn<int>("buckets");
    QTest::addColumn<int>("symbols");
    QTest::addColumn<int>("names");

    const ElfImage sysv = fixture("libhashsysv.so");
    const int hash = sysv.sectionIndex(".hash");
    const uint64_t hashOffset = sysv.section(hash, sh_offset);
    const int hashWords = int(sysv.section(hash, sh_size) / 4);
    const int nbucket = int(sysv.get(hashOffset, 4));
    const int nchain = int(sysv.get(hashOffset + 4, 4));
    // Every dynamic symbol but the null one is on exactly one chain.
    const int named = sysv.symbolCount(".dynsym") - 1;

    QTest::newRow("control: .hash") << sysv.bytes << QByteArray(".hash") << nbucket << nchain << named;
    {
        ElfImage image = sysv;
        image.set(hashOffset, 4, 0xffffffff);
        // Cut to the section, the buckets leave no room for chains: nothing is named.
        QTest::newRow(".hash nbucket larger than the section")
            << image.bytes << QByteArray(".hash") << hashWords - 2 << 0 << 0;
    }
    {
        ElfImage image = sysv;
        image.set(hashOffset + 4, 4, 0xffffffff);
        QTest::newRow(".hash nchain larger than the section")
            << image.bytes << QByteArray(".hash") << nbucket << hashWords - 2 - nbucket << named;
    }
    {
        // The last symbol of a chain points back to the chain's head.
        ElfImage image = sysv;
        const uint64_t chains = hashOffset + 8 + 4 * uint64_t(nbucket);
        for (int b = 0; b < nbucket; ++b) {
            const uint64_t head = image.get(hashOffset + 8 + 4 * uint64_t(b), 4);
            uint64_t last = head;
            while (last != 0 && image.get(chains + 4 * last, 4) != 0)
                last = image.get(chains + 4 * last, 4);
            if (head != 0) {
                image.set(chains + 4 * last, 4, head);
                break;
            }
        }
        QTest::newRow(".hash chain that loops") << image.bytes << QByteArray(".hash") << nbucket << nchain << named;
    }
    {
        ElfImage image = sysv;
        const uint64_t chains = hashOffset + 8 + 4 * uint64_t(nbucket);
        for (int s = 0; s < nchain; ++s)
            image.set(chains + 4 * uint64_t(s), 4, uint64_t(s));
        // Each chain stops at its head, which now points at itself.
        int heads = 0;
        for (int b = 0; b < nbucket; ++b)
            heads += image.get(hashOffset + 8 + 4 * uint64_t(b), 4) != 0;
        QTest::newRow(".hash every chain points at itself")
            << image.bytes << QByteArray(".hash") << nbucket << nchain << heads;
    }

    const ElfImage gnu = fixture("libhashboth.so");
    const int gnuHash = gnu.sectionIndex(".gnu.hash");
    const uint64_t gnuOffset = gnu.section(gnuHash, sh_offset);
    const int gnuWords = int(gnu.section(gnuHash, sh_size) / 4);
    const int gnuBuckets = int(gnu.get(gnuOffset, 4));
    const int symoffset = int(gnu.get(gnuOffset + 4, 4));
    const int bloomWords = int(gnu.get(gnuOffset + 8, 4));
    const int gnuChains = gnuWords - 4 - 2 * bloomWords - gnuBuckets;
    const int gnuNamed = gnu.symbolCount(".dynsym") - symoffset;
    QTest::newRow("control: .gnu.hash") << gnu.bytes << QByteArray(".gnu.hash") << gnuBuckets << gnuChains << gnuNamed;
    {
        ElfImage image = gnu;
        image.set(gnuOffset + 8, 4, 0xffffffff);
        QTest::newRow(".gnu.hash bloom size that overflows") << image.bytes << QByteArray(".gnu.hash") << 0 << 0 << 0;
    }
    {
        ElfImage image = gnu;
        image.set(gnuOffset + 8, 4, 0x20000000);
        QTest::newRow(".gnu.hash bloom size larger than the section")
            << image.bytes << QByteArray(".gnu.hash") << 0 << 0 << 0;
    }
    {
        ElfImage image = gnu;
        image.set(gnuOffset, 4, 0xffffffff);
        QTest::newRow(".gnu.hash nbuckets larger than the section")
            << image.bytes << QByteArray(".gnu.hash") << gnuWords - 4 - 2 * bloomWords << 0 << 0;
    }
    {
        ElfImage image = gnu;
        image.set(gnuOffset + 4, 4, 0xfffffff0);
        QTest::newRow(".gnu.hash symoffset past the symbols")
            << image.bytes << QByteArray(".gnu.hash") << gnuBuckets << gnuChains << 0;
    }
    {
        ElfImage image = gnu;
        image.setSection(gnuHash, sh_size, farPastTheEnd);
        const int wordsToEnd = int((image.size() - gnuOffset) / 4);
        QTest::newRow(".gnu.hash sh_size past the end") << image.bytes << QByteArray(".gnu.hash") << gnuBuckets
                                                        << wordsToEnd - 4 - 2 * bloomWords - gnuBuckets << gnuNamed;
    }
}

void TestMalformed::hashTables()
{
    QFETCH(QByteArray, bytes);
    QFETCH(QByteArray, table);
    QFETCH(int, buckets);
    QFETCH(int, symbols);
    QFETCH(int, names);
    ElfData data;
    QCOMPARE(read(bytes, &data).code, 0);
    const HashShape shape = shapeOf(&data, table);
    QCOMPARE(shape.buckets, buckets);
    QCOMPARE(shape.symbols, symbols);
    QCOMPARE(shape.names, names);
}

// ---------------------------------------------------------------------------
// A small hostile file must not make the reader work or allocate in proportion
// to the product of two of its counts: many section headers over one code range
// or one hash table.

// ---------------------------------------------------------------------------
// Notices: each table whose entries lie partly outside the file says how many of
// its entries were left out, in the order the reader meets the tables; a whole
// file, or a fault that leaves no entry out, has none.

void TestMalformed::noticesOfWhatIsLeftOut_data()
{
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<QStringList>("notices");
    const ElfImage pie = fixture("pie");
    const QString phnum = QString::number(pie.phnum());
    const QString shnum = QString::number(pie.shnum());
    const QString allPrograms = phnum + " of " + phnum + " program headers lie outside the file";
    const QString allSections = shnum + " of " + shnum + " section headers lie outside the file";

    QTest::newRow("control: pie") << pie.bytes << QStringList();
    QTest::newRow("control: libshared.so") << fixture("libshared.so").bytes << QStringList();
    QTest::newRow("control: object.o") << fixture("object.o").bytes << QStringList();
    const QList<Elf64_Phdr> programs = pie.programHeaders();
    const auto cutProgram = [&](uint32_t type, const QString& name, uint64_t at) {
        for (int i = 0; i < programs.size(); ++i)
            if (programs[i].p_type == type)
                return QStringLiteral("%1 (program header %2) cut at %3 of %4 bytes")
                    .arg(name)
                    .arg(i)
                    .arg(at > programs[i].p_offset ? at - programs[i].p_offset : 0)
                    .arg(programs[i].p_filesz);
        return QString();
    };
    // What the hardening summary rests on and finds cut joins the notices.
    QTest::newRow("cut: the first 3000 bytes")
        << cutAt(pie, 3000).bytes
        << QStringList{allSections, cutProgram(PT_DYNAMIC, QStringLiteral("PT_DYNAMIC"), 3000)};
    QTest::newRow("cut: after the header") << cutAt(pie, sizeof(Elf64_Ehdr)).bytes
                                           << QStringList{allPrograms, allSections};
    QTest::newRow("cut: inside program header 5")
        << cutAt(pie, pie.phoff() + 5 * sizeof(Elf64_Phdr) + 20).bytes
        << QStringList{QString::number(pie.phnum() - 5) + " of " + phnum + " program headers lie outside the file",
                       allSections, cutProgram(PT_INTERP, QStringLiteral("PT_INTERP"), 0)};
    QTest::newRow("cut: inside section header 20")
        << cutAt(pie, pie.sectionEntry(20) + 1).bytes
        << QStringList{QString::number(pie.shnum() - 20) + " of " + shnum + " section headers lie outside the file"};
    QTest::newRow("cut: one byte short of the end")
        << cutAt(pie, pie.size() - 1).bytes << QStringList{"1 of " + shnum + " section headers lies outside the file"};
    {
        ElfImage image = pie;
        image.setHeader(&Elf64_Ehdr::e_phoff, farPastTheEnd);
        image.setHeader(&Elf64_Ehdr::e_shoff, farPastTheEnd);
        QTest::newRow("header: both tables far past the end") << image.bytes << QStringList{allPrograms, allSections};
    }
    {
        ElfImage image = pie;
        const int symtab = image.sectionIndex(".symtab");
        const int count = image.symbolCount(".symtab");
        const uint64_t moved = image.moveSectionToEnd(symtab);
        image.truncate(moved + 10 * sizeof(Elf64_Sym) + 7);
        QTest::newRow("cut: inside .symtab entry 10")
            << image.bytes
            << QStringList{QString::number(count - 10) + " of " + QString::number(count)
                           + " entries of .symtab lie outside the file"};
    }
    {
        ElfImage image = pie;
        const int dynsym = image.sectionIndex(".dynsym");
        const int count = image.symbolCount(".dynsym");
        image.setSection(dynsym, sh_offset, image.size() - 2 * sizeof(Elf64_Sym) - 5);
        QTest::newRow(".dynsym: runs past the end of the file")
            << image.bytes
            << QStringList{QString::number(count - 2) + " of " + QString::number(count)
                           + " entries of .dynsym lie outside the file"};
    }
    {
        ElfImage image = pie;
        const int symtab = image.sectionIndex(".symtab");
        image.setSection(symtab, sh_offset, farPastTheEnd);
        const QString count = QString::number(image.symbolCount(".symtab"));
        QTest::newRow(".symtab: far past the end")
            << image.bytes << QStringList{count + " of " + count + " entries of .symtab lie outside the file"};
    }
    {
        ElfImage image = pie;
        const int symtab = image.sectionIndex(".symtab");
        image.setSection(symtab, sh_size, image.section(symtab, sh_size) - 1);
        QTest::newRow(".symtab: size not a whole number of entries, inside the file") << image.bytes << QStringList();
    }
}

void TestMalformed::noticesOfWhatIsLeftOut()
{
    QFETCH(QByteArray, bytes);
    QFETCH(QStringList, notices);
    ElfData data;
    QCOMPARE(read(bytes, &data).code, 0);
    QCOMPARE(data.getNotices(), notices);
}

void TestMalformed::workStaysLinear_data()
{
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<qulonglong>("maxInstructions");
    QTest::addColumn<qulonglong>("maxAllocated");

    const ElfImage pie = fixture("pie");
    ElfData control;
    read(pie.bytes, &control);
    const qulonglong pieInstructions = storedInstructions(&control);
    const size_t pieAllocated = totalAllocated;
    const qulonglong unlimited = std::numeric_limits<qulonglong>::max();

    {
        // Each section keeps its code, so each decodes no more than the one did.
        ElfImage image = pie;
        image.appendSectionHeaders(image.sectionEntryBytes(image.sectionIndex(".text")).repeated(50));
        QTest::newRow("50 more sections named .text over the same range")
            << image.bytes << 51 * pieInstructions << budget(51 * pieAllocated, image, pie);
    }
    {
        const ElfImage many = fixture("libmanysymbols.so");
        ElfData manyControl;
        read(many.bytes, &manyControl);
        const size_t manyAllocated = totalAllocated;
        ElfImage image = many;
        image.appendSectionHeaders(image.sectionEntryBytes(image.sectionIndex(".gnu.hash")).repeated(400));
        QTest::newRow("400 more GNU_HASH sections over one table")
            << image.bytes << unlimited << budget(manyAllocated, image, many);
        image = many;
        image.appendSectionHeaders(image.sectionEntryBytes(image.sectionIndex(".hash")).repeated(400));
        QTest::newRow("400 more HASH sections over one table")
            << image.bytes << unlimited << budget(manyAllocated, image, many);
    }
}

void TestMalformed::workStaysLinear()
{
    QFETCH(QByteArray, bytes);
    QFETCH(qulonglong, maxInstructions);
    QFETCH(qulonglong, maxAllocated);
    ElfData data;
    QCOMPARE(read(bytes, &data).code, 0);
    const qulonglong instructions = storedInstructions(&data);
    QVERIFY2(instructions <= maxInstructions, qPrintable(QStringLiteral("%1 instructions decoded").arg(instructions)));
    QVERIFY2(totalAllocated <= maxAllocated,
             qPrintable(QStringLiteral("%1 bytes allocated in all, %2 allowed").arg(totalAllocated.load()).arg(maxAllocated)));
}

// ---------------------------------------------------------------------------
// The windows over each partial model, built, shown and released as the intake
// and the close do: project record, then model, then the handler.

void TestMalformed::windowsStandOnPartialModels_data()
{
    QTest::addColumn<QByteArray>("bytes");
    for (const Row& row : mutations())
        if (row.expected.code == 0)
            QTest::newRow(row.name.constData()) << row.bytes;
}

namespace {

// One file opened as the intake does it, from a file on disk, and closed as the
// close command does.
class OpenedFile
{
public:
    explicit OpenedFile(const QByteArray& bytes)
    {
        if (!file.open() || file.write(bytes) != bytes.size())
            return;
        file.close();
        area.resize(1000, 700);
        area.show();
        result = opened.open(file);
    }

    ~OpenedFile()
    {
        opened.close([this] { delete handler; });
    }

    // Builds the three windows and renders each of them once.
    void showWindows()
    {
        handler = new MdiElfHandler(&area, opened.getProjectElf());
        handler->showMdiSubWindow();
        for (QMdiSubWindow* window : area.subWindowList()) {
            area.setActiveSubWindow(window);
            window->grab();
        }
    }

    OpenedElf::Result result = OpenedElf::NotRecognized;
    CentralWidget area{nullptr};

private:
    QTemporaryFile file;
    OpenedElf opened;
    MdiElfHandler* handler = nullptr;
};

size_t windowsAllocation(const QByteArray& bytes)
{
    OpenedFile opened(bytes);
    totalAllocated = 0;
    trackingAllocations = true;
    opened.showWindows();
    trackingAllocations = false;
    return totalAllocated;
}

} // namespace

void TestMalformed::windowsStandOnPartialModels()
{
    QFETCH(QByteArray, bytes);
    {
        OpenedFile opened(bytes);
        QCOMPARE(opened.result, OpenedElf::Opened);
        opened.showWindows();
        QCOMPARE(opened.area.subWindowList().size(), 3);
    }
    QCoreApplication::processEvents();
}

// A hostile file's names run to the end of their string table, and the
// Disassembly's annotations repeat them: a row that long draws the characters
// in view only, each where the whole text would put it, at any horizontal
// scroll, and is as wide as the whole text.
void TestMalformed::longTextsShowWhereTheirWholeTextWould()
{
    OpenedFile opened(hostile::relocationsNamingOneString());
    QCOMPARE(opened.result, OpenedElf::Opened);
    opened.showWindows();
    RowView* list = opened.area.findChild<RowView*>();
    QVERIFY(list);
    const QAbstractItemModel* model = list->model();
    int row = 0;
    while (row < model->rowCount() && model->index(row, 0).data(DisassemblyListModel::AnnotationRole).toString().size() < 100000)
        ++row;
    QVERIFY(row < model->rowCount());
    const QModelIndex index = model->index(row, 0);
    const QString annotation = index.data(DisassemblyListModel::AnnotationRole).toString();
    const QFont font = index.data(Qt::FontRole).value<QFont>();
    // Each character's advance in the list's fixed-pitch font.
    const qreal character = QFontMetricsF(font).horizontalAdvance(QLatin1Char('0'));
    // Wide enough to show where the annotation starts; the columns are laid
    // out for that width, with the view and without it alike.
    list->resize(2400, list->height());
    QCoreApplication::processEvents();
    const int viewWidth = list->viewport()->width();
    QVERIFY(viewWidth > 2000);

    QStyleOptionViewItem option;
    option.font = font;
    const int width = list->itemDelegate()->sizeHint(option, index).width();
    const auto paintRow = [&](const QWidget* view, int scrolled) {
        PaintRecording<TextRecorder, 2000, 40> device;
        QPainter painter(&device);
        option.widget = view;
        option.rect = QRect(-scrolled, 0, std::max(width, viewWidth + scrolled), 20);
        list->itemDelegate()->paint(&painter, option, index);
        painter.end();
        return device.engine.texts;
    };
    // What is drawn from x on, as one text with where it starts, the pieces
    // the painter gets side by side; empty if they are not.
    const auto drawnFrom = [character](const QList<QPair<qreal, QString>>& texts, qreal from) {
        QPair<qreal, QString> joined{0, QString()};
        for (const auto& [x, text] : texts) {
            if (x < from)
                continue;
            if (joined.second.isEmpty())
                joined.first = x;
            else if (qAbs(x - (joined.first + qreal(joined.second.size()) * character)) > 0.5)
                return QPair<qreal, QString>();
            joined.second += text;
        }
        return joined;
    };
    // Outside a view, the whole row is in view.
    const QList<QPair<qreal, QString>> whole = paintRow(nullptr, 0);
    qreal start = -1;
    for (const auto& [x, text] : whole) {
        if (text.startsWith(QLatin1Char('<')))
            start = x;
    }
    QVERIFY(start > 0);
    QCOMPARE(drawnFrom(whole, start).second, annotation);
    // The row is as wide as the whole text, give or take the item's margins.
    const qreal wholeEnd = start + qreal(annotation.size()) * character;
    QVERIFY2(qAbs(qreal(width) - wholeEnd) <= 2 * character,
             qPrintable(QStringLiteral("%1 against %2").arg(width).arg(wholeEnd)));

    for (const int scrolled : {int(start) - viewWidth / 2, int(start) + 40001, width - viewWidth}) {
        const qreal wholeX = start - scrolled;
        const auto [x, drawn] = drawnFrom(paintRow(list, scrolled), wholeX);
        QVERIFY(!drawn.isEmpty());
        // The characters before the drawn ones lie left of the view.
        const qreal shift = x - wholeX;
        const qsizetype first = qRound64(shift / character);
        QVERIFY2(qAbs(shift - qreal(first) * character) <= 0.5, qPrintable(QString::number(shift)));
        QVERIFY2(wholeX >= 0 ? first == 0 : x <= 0 && x + character > 0, qPrintable(QString::number(x)));
        QCOMPARE(drawn, annotation.mid(first, drawn.size()));
        // They reach the view's right edge, or the text's end.
        QVERIFY(x + qreal(drawn.size()) * character >= viewWidth || first + drawn.size() == annotation.size());
        QVERIFY(drawn.size() < annotation.size());
    }
}

// ---------------------------------------------------------------------------
// Symbols may overlap. Many symbols over one long range of code must not make
// the reader decode that range once per symbol without bound: what it decodes
// in all stays in proportion to the file. A long range of one-byte instructions
// also makes each symbol's list of instructions long, which must grow at a cost
// linear in its length in every build (a sanitizer's allocator copies on every
// reallocation).

void TestMalformed::overlappingSymbolsDecodeInProportion_data()
{
    QTest::addColumn<QByteArray>("bytes");
    const struct
    {
        const char* name;
        int codeSize;
        int count;
        bool distinct;
    } cases[] = {
        {"128 symbols over one range", 4096, 128, false},
        {"128 symbols over one range, each starting a byte later", 4096, 128, true},
        {"4000 symbols over one range of 470 KB", 470 * 1024, 4000, false},
        // Filed chunk after chunk into one list, which must grow geometrically.
        {"one symbol of 5 M one-byte instructions", 5 * 1000 * 1000, 1, false},
    };
    for (const auto& row : cases) {
        ElfImage image = fixture("pie");
        const int text = image.sectionIndex(".text");
        const uint64_t address = image.section(text, sh_addr);
        image.setSection(text, sh_offset, image.size());
        image.setSection(text, sh_size, uint64_t(row.codeSize));
        image.bytes += QByteArray(row.codeSize, char(0x90));
        const uint64_t symbols = image.size();
        for (int i = 0; i < row.count; ++i) {
            const uint64_t start = row.distinct ? uint64_t(i) : 0;
            Elf64_Sym entry{};
            entry.st_info = ELF64_ST_INFO(STB_GLOBAL, STT_FUNC);
            entry.st_shndx = uint16_t(text);
            entry.st_value = address + start;
            entry.st_size = uint64_t(row.codeSize) - start;
            image.write(symbols + uint64_t(i) * sizeof(Elf64_Sym), entry);
        }
        const int symtab = image.sectionIndex(".symtab");
        image.setSection(symtab, sh_offset, symbols);
        image.setSection(symtab, sh_size, uint64_t(row.count) * sizeof(Elf64_Sym));
        QTest::newRow(row.name) << image.bytes;
    }
}

void TestMalformed::overlappingSymbolsDecodeInProportion()
{
    QFETCH(QByteArray, bytes);
    ElfData data;
    QCOMPARE(read(bytes, &data).code, 0);
    uint64_t decoded = 0;
    const QHash<uint32_t, ElfSymbolModel*> stores = data.getAllSections();
    for (ElfSymbolModel* store : stores)
        for (elfSymbol* symbol : store->getKeys())
            for (const elfObjectDisas instruction : *store->getASMCode(symbol))
                decoded += uint64_t(instruction.size);
    const uint64_t allowed = 4 * uint64_t(bytes.size()) + (64u << 10);
    QVERIFY2(decoded <= allowed, qPrintable(QStringLiteral("%1 bytes decoded from a file of %2 bytes")
                                                .arg(decoded)
                                                .arg(bytes.size())));
}

// ---------------------------------------------------------------------------
// Names without a NUL run to the end of their table. Many entries naming one
// such string must not cost its length once per entry, in the model or in the
// windows: the same entries over a string four times longer may cost no more
// than a small multiple of the bytes added.

void TestMalformed::longerNamesCostNoMore_data()
{
    QTest::addColumn<QByteArray>("shorter");
    QTest::addColumn<QByteArray>("longer");
    QTest::addColumn<bool>("windows");

    const struct
    {
        const char* name;
        bool sections;
        int count;
        int stride;
        bool windows;
    } cases[] = {
        {"symbols sharing one name: reading", false, 1000, 0, false},
        {"symbols at distinct offsets: reading", false, 1000, 8, false},
        {"sections sharing one name: reading", true, 1000, 0, false},
        {"sections at distinct offsets: reading", true, 1000, 8, false},
        {"symbols sharing one name: windows", false, 200, 0, true},
        {"sections sharing one name: windows", true, 200, 0, true},
    };
    for (const auto& row : cases) {
        const auto build = [&](int tableSize) {
            return row.sections ? sectionNamesWithoutNul(row.count, tableSize, row.stride)
                                : symbolNamesWithoutNul(row.count, tableSize, row.stride);
        };
        QTest::newRow(row.name) << build(16 * 1024).bytes << build(64 * 1024).bytes << row.windows;
    }
}

void TestMalformed::longerNamesCostNoMore()
{
    QFETCH(QByteArray, shorter);
    QFETCH(QByteArray, longer);
    QFETCH(bool, windows);
    const auto cost = [windows](const QByteArray& bytes) {
        if (windows)
            return windowsAllocation(bytes);
        ElfData data;
        read(bytes, &data);
        return totalAllocated.load();
    };
    const size_t shorterCost = cost(shorter);
    const size_t longerCost = cost(longer);
    const size_t allowed = shorterCost + 64 * size_t(longer.size() - shorter.size()) + (4u << 20);
    QVERIFY2(longerCost <= allowed, qPrintable(QStringLiteral("%1 bytes allocated, %2 for the shorter string")
                                                   .arg(longerCost)
                                                   .arg(shorterCost)));
}

// ---------------------------------------------------------------------------
// Relocations naming symbols, strings, versions and sections that are not
// there, and tables past the end of the file: every relocation that lies inside
// the file is read and named, with "*unknown*" for a symbol that is not there.

namespace {

// The host-order section table of an image, as the reader decodes it.
SectionTable sectionsOf(const ElfImage& image)
{
    SectionTable sections;
    for (const Elf64_Shdr& header : image.sectionHeaders()) {
        sections.headers.push_back(header);
        sections.names.push_back(QByteArray());
    }
    for (int i = 0; i < image.shnum(); ++i)
        sections.names[size_t(i)] = image.sectionName(i);
    return sections;
}

// The relocations of every table of the image: an object's, then the dynamic ones.
std::vector<Relocation> allRelocations(const QByteArray& bytes)
{
    const ElfImage image(bytes);
    const ByteReader file(bytes.constData(), uint64_t(bytes.size()));
    const SectionTable sections = sectionsOf(image);
    std::vector<Relocation> all;
    for (const SectionRelocations& s : objectRelocations(file, sections))
        all.insert(all.end(), s.relocations.begin(), s.relocations.end());
    const std::vector<Relocation> dynamic = dynamicRelocations(file, sections);
    all.insert(all.end(), dynamic.begin(), dynamic.end());
    return all;
}

// Where an entry of a relocation table lies, and its fields.
uint64_t relocationEntry(const ElfImage& image, const char* table, int index)
{
    return image.section(image.sectionIndex(table), sh_offset) + uint64_t(index) * sizeof(Elf64_Rela);
}
constexpr uint64_t r_type = 8;
constexpr uint64_t r_sym = 12;

} // namespace

void TestMalformed::relocationsStayInside_data()
{
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<int>("count");
    QTest::addColumn<uint64_t>("offset");
    QTest::addColumn<QByteArray>("expected");

    // In object.o, the second relocation of .text calls fill_scratch (symbol
    // 7), the first reaches .bss through its section symbol (3).
    const ElfImage object = fixture("object.o");
    const int objectCount = int(allRelocations(object.bytes).size());
    const uint64_t call = 0x52;
    const uint64_t bss = 0x2b;
    const uint64_t second = relocationEntry(object, ".rela.text", 1);
    const int relaText = object.sectionIndex(".rela.text");
    const int textRelocations = int(object.section(relaText, sh_size) / sizeof(Elf64_Rela));
    const int symtab = object.sectionIndex(".symtab");
    QTest::newRow("object: control") << object.bytes << objectCount << call
                                     << QByteArray("R_X86_64_PLT32 fill_scratch-0x4");
    const auto objectRow = [&](const char* name, const std::function<void(ElfImage*)>& change, int count,
                               uint64_t offset, const char* expected) {
        ElfImage image = object;
        change(&image);
        QTest::newRow(name) << image.bytes << count << offset << QByteArray(expected);
    };
    objectRow("object: symbol index far past .symtab", [&](ElfImage* i) { i->set(second + r_sym, 4, 0x7fffffff); },
              objectCount, call, "R_X86_64_PLT32 *unknown*-0x4");
    objectRow("object: symbol index one past .symtab",
              [&](ElfImage* i) { i->set(second + r_sym, 4, uint64_t(i->symbolCount(".symtab"))); }, objectCount, call,
              "R_X86_64_PLT32 *unknown*-0x4");
    objectRow("object: symbol name past .strtab, named by its section",
              [&](ElfImage* i) { i->setSymbol(".symtab", 7, st_name, 0xfffffff0); }, objectCount, call,
              "R_X86_64_PLT32 .text-0x4");
    objectRow("object: section symbol of a section not in the table",
              [&](ElfImage* i) { i->setSymbol(".symtab", 3, &Elf64_Sym::st_shndx, 0xfeff); }, objectCount, bss,
              "R_X86_64_PC32 *unknown*+0x7c");
    objectRow("object: a type no relocation has", [&](ElfImage* i) { i->set(second + r_type, 4, 0xff); },
              objectCount, call, "R_X86_64_0xff fill_scratch-0x4");
    objectRow("object: .symtab past the end of the file",
              [&](ElfImage* i) { i->setSection(symtab, sh_offset, farPastTheEnd); }, objectCount, call,
              "R_X86_64_PLT32 *unknown*-0x4");
    objectRow("object: .strtab past the end of the file",
              [&](ElfImage* i) { i->setSection(i->sectionIndex(".strtab"), sh_offset, farPastTheEnd); }, objectCount,
              call, "R_X86_64_PLT32 .text-0x4");
    objectRow("object: .rela.text past the end of the file",
              [&](ElfImage* i) { i->setSection(relaText, sh_offset, farPastTheEnd); }, objectCount - textRelocations,
              call, "");
    objectRow("object: .rela.text applying to no section",
              [&](ElfImage* i) { i->setSection(relaText, &Elf64_Shdr::sh_info, 0xffff); },
              objectCount - textRelocations, call, "");
    objectRow("object: .rela.text linked to no symbol table",
              [&](ElfImage* i) { i->setSection(relaText, sh_link, 0xffff); }, objectCount - textRelocations, call, "");
    {
        // The table runs to the end of the file: every whole entry from its
        // start is read, garbage included.
        ElfImage image = object;
        image.setSection(relaText, sh_size, farPastTheEnd);
        const uint64_t start = image.section(relaText, sh_offset);
        QTest::newRow("object: .rela.text sh_size past the end of the file")
            << image.bytes << int(size_t(objectCount - textRelocations) + (image.size() - start) / sizeof(Elf64_Rela)) << call
            << QByteArray("R_X86_64_PLT32 fill_scratch-0x4");
    }
    objectRow("object: r_offset at the top of the address space",
              [&](ElfImage* i) { i->set(second, 8, allOnes); }, objectCount, allOnes,
              "R_X86_64_PLT32 fill_scratch-0x4");

    // In the pie, printf's slot at 0x4000 is relocated by .rela.plt's only
    // entry, with the version GLIBC_2.2.5 that .gnu.version_r names.
    const ElfImage pie = fixture("pie");
    const int pieCount = int(allRelocations(pie.bytes).size());
    const uint64_t slot = pie.get(relocationEntry(pie, ".rela.plt", 0), 8);
    const uint64_t jumpSlot = relocationEntry(pie, ".rela.plt", 0);
    const int verneed = pie.sectionIndex(".gnu.version_r");
    const uint64_t needs = pie.section(verneed, sh_offset);
    QTest::newRow("pie: control") << pie.bytes << pieCount << slot << QByteArray("R_X86_64_JUMP_SLOT printf@GLIBC_2.2.5");
    const auto pieRow = [&](const char* name, const std::function<void(ElfImage*)>& change, int count,
                            const char* expected) {
        ElfImage image = pie;
        change(&image);
        QTest::newRow(name) << image.bytes << count << slot << QByteArray(expected);
    };
    pieRow("pie: symbol index past .dynsym", [&](ElfImage* i) { i->set(jumpSlot + r_sym, 4, 0xffffffff); }, pieCount,
           "R_X86_64_JUMP_SLOT *unknown*");
    pieRow("pie: .gnu.version past the end of the file",
           [&](ElfImage* i) { i->setSection(i->sectionIndex(".gnu.version"), sh_offset, farPastTheEnd); }, pieCount,
           "R_X86_64_JUMP_SLOT printf");
    pieRow("pie: version needs' first aux entry past the table",
           [&](ElfImage* i) { i->set(needs + 8, 4, 0xfffffff0); }, pieCount, "R_X86_64_JUMP_SLOT printf");
    pieRow("pie: version needs' names past .dynstr",
           [&](ElfImage* i) { i->setSection(verneed, sh_link, 0xffff); }, pieCount, "R_X86_64_JUMP_SLOT printf");
    pieRow("pie: the next version need inside the first one's entries",
           [&](ElfImage* i) {
               // The walk reads on through bytes of other meaning, inside the
               // table; the versions found before keep their names.
               i->set(needs + 12, 4, 16);
           },
           pieCount, "R_X86_64_JUMP_SLOT printf@GLIBC_2.2.5");
    pieRow("pie: .rela.plt past the end of the file",
           [&](ElfImage* i) { i->setSection(i->sectionIndex(".rela.plt"), sh_offset, farPastTheEnd); }, pieCount - 1,
           "");
}

void TestMalformed::relocationsStayInside()
{
    QFETCH(QByteArray, bytes);
    QFETCH(int, count);
    QFETCH(uint64_t, offset);
    QFETCH(QByteArray, expected);
    const std::vector<Relocation> all = allRelocations(bytes);
    QCOMPARE(int(all.size()), count);
    QByteArray found;
    for (const Relocation& r : all) {
        if (r.offset == offset) {
            found = formatRelocation(r);
            break;
        }
    }
    QCOMPARE(found, expected);
}

// Many section headers over one relocation table and one table of version
// needs: the versions are read once for the file, not once per relocation
// table, and the list grows without being copied once per table. Every copy's
// entries are still read and named, up to as many as the file could hold.
void TestMalformed::relocationWorkStaysLinear_data()
{
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<int>("count");
    QTest::addColumn<uint64_t>("offset");
    QTest::addColumn<QByteArray>("expected");
    QTest::addColumn<qulonglong>("maxAllocated");

    const auto allocated = [](const QByteArray& bytes) {
        totalAllocated = 0;
        trackingAllocations = true;
        allRelocations(bytes);
        trackingAllocations = false;
        return totalAllocated.load();
    };
    const int copies = 400;
    const auto table = [](const ElfImage& image, const char* name) {
        return image.sectionEntryBytes(image.sectionIndex(name));
    };
    const auto entries = [](const ElfImage& image, const char* name) {
        return int(image.section(image.sectionIndex(name), sh_size) / sizeof(Elf64_Rela));
    };
    const auto held = [](const ElfImage& image, int count) {
        return std::min(count, int(image.size() / sizeof(Elf64_Rel)));
    };

    const ElfImage pie = fixture("pie");
    const int pieCount = int(allRelocations(pie.bytes).size());
    const size_t pieAllocated = allocated(pie.bytes);
    const uint64_t slot = pie.get(relocationEntry(pie, ".rela.plt", 0), 8);
    const QByteArray jumpSlot("R_X86_64_JUMP_SLOT printf@GLIBC_2.2.5");
    QTest::newRow("pie: control") << pie.bytes << pieCount << slot << jumpSlot << budget(pieAllocated, pie, pie);
    {
        ElfImage image = pie;
        image.appendSectionHeaders((table(pie, ".rela.plt") + table(pie, ".gnu.version_r")).repeated(copies));
        QTest::newRow("pie: 400 more .rela.plt and .gnu.version_r over the same tables")
            << image.bytes << held(image, pieCount + copies * entries(pie, ".rela.plt")) << slot << jumpSlot
            << budget(pieAllocated, image, pie);
    }
    {
        ElfImage image = pie;
        image.appendSectionHeaders(table(pie, ".rela.dyn").repeated(copies));
        QTest::newRow("pie: 400 more .rela.dyn over the same table")
            << image.bytes << held(image, pieCount + copies * entries(pie, ".rela.dyn")) << slot << jumpSlot
            << budget(pieAllocated, image, pie);
    }

    const ElfImage object = fixture("object.o");
    const int objectCount = int(allRelocations(object.bytes).size());
    const size_t objectAllocated = allocated(object.bytes);
    const uint64_t call = 0x52;
    const QByteArray callText("R_X86_64_PLT32 fill_scratch-0x4");
    QTest::newRow("object: control") << object.bytes << objectCount << call << callText
                                     << budget(objectAllocated, object, object);
    {
        ElfImage image = object;
        image.appendSectionHeaders(table(object, ".rela.text").repeated(copies));
        QTest::newRow("object: 400 more .rela.text over the same table")
            << image.bytes << held(image, objectCount + copies * entries(object, ".rela.text")) << call << callText
            << budget(objectAllocated, image, object);
    }
}

void TestMalformed::relocationWorkStaysLinear()
{
    QFETCH(QByteArray, bytes);
    QFETCH(int, count);
    QFETCH(uint64_t, offset);
    QFETCH(QByteArray, expected);
    QFETCH(qulonglong, maxAllocated);
    totalAllocated = 0;
    trackingAllocations = true;
    const std::vector<Relocation> all = allRelocations(bytes);
    trackingAllocations = false;
    const size_t spent = totalAllocated.load();
    QCOMPARE(int(all.size()), count);
    const auto found = std::find_if(all.begin(), all.end(), [&](const Relocation& r) { return r.offset == offset; });
    QVERIFY(found != all.end());
    QCOMPARE(formatRelocation(*found), expected);
    QVERIFY2(spent <= maxAllocated,
             qPrintable(QStringLiteral("%1 bytes allocated in all, %2 allowed").arg(spent).arg(maxAllocated)));
}

// Places outside every section, and section tables that name none, get a
// defined name: a symbol's, a section's, or none.
void TestMalformed::targetsOutsideEverySection_data()
{
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<uint64_t>("address");
    QTest::addColumn<QByteArray>("expected");

    const ElfImage pie = fixture("pie");
    const uint64_t counter = pie.symbol(".symtab", pie.symbolIndex(".symtab", ".strtab", "counter"), st_value);
    const int data = pie.sectionIndex(".data");
    const QByteArray intoData = ".data+0x" + QByteArray::number(qulonglong(counter - pie.section(data, sh_addr)), 16);
    QTest::newRow("control: a data object") << pie.bytes << counter << QByteArray("counter");
    QTest::newRow("far past every section") << pie.bytes << uint64_t(0x7fffffff0000) << QByteArray();
    QTest::newRow("the last address") << pie.bytes << allOnes << QByteArray();
    {
        // A section whose end wraps holds nothing: its object is named by its
        // symbol alone, and names what follows it as a symbol outside every section.
        ElfImage image = pie;
        image.setSection(data, sh_size, allOnes);
        QTest::newRow(".data wrapping the address space") << image.bytes << counter << QByteArray("counter");
        QTest::newRow(".data wrapping: past the object, from the object") << image.bytes << counter + 2
                                                                        << QByteArray("counter+0x2");
    }
    {
        ElfImage image = pie;
        image.setSection(image.sectionIndex(".symtab"), sh_link, 0xffff);
        QTest::newRow(".symtab without names: the section") << image.bytes << counter << intoData;
    }
    {
        ElfImage image = pie;
        image.setSection(image.sectionIndex(".symtab"), sh_offset, farPastTheEnd);
        QTest::newRow(".symtab past the end: the dynamic symbols, then the section")
            << image.bytes << counter << intoData;
    }
}

void TestMalformed::targetsOutsideEverySection()
{
    QFETCH(QByteArray, bytes);
    QFETCH(uint64_t, address);
    QFETCH(QByteArray, expected);
    const TargetNames names = TargetNames::forFile(*elfFileOf(bytes), {});
    QCOMPARE(names.name(address), expected);
}

namespace {

// The annotation of every instruction of a file as the Disassembly makes it,
// by address, the first one's where sections repeat addresses. Following any
// of them leads into a section of the list.
QHash<quint64, QString> instructionAnnotations(const QByteArray& bytes)
{
    ElfData data;
    elfFile(bytes.constData(), static_cast<unsigned long>(bytes.size()), &data);
    DisassemblyListModel model;
    for (const uint32_t storeSection : data.getStoreSections()) {
        ElfSymbolModel* store = data.getSymbolsBySection(storeSection);
        model.appendSection(data.getStoreName(storeSection), storeSection);
        const QList<elfSymbol*> symbols = store->getKeysByAddress();
        std::vector<const SymbolCode*> code;
        for (elfSymbol* symbol : symbols)
            code.push_back(store->getASMCode(symbol));
        model.appendSymbols(symbols, code);
    }
    model.setAnnotations(data.getCodeAnnotations());
    QHash<quint64, QString> annotations;
    for (int row = 0; row < model.rowCount(); ++row) {
        const std::optional<DisassemblyListModel::Instruction> instruction = model.instructionAt(row);
        if (instruction && !annotations.contains(instruction->address))
            annotations.insert(instruction->address, model.annotation(row));
        int section = -1;
        if (model.followTarget(row, &section) && (section < 0 || section >= model.sectionCount()))
            return {};
    }
    return annotations;
}

} // namespace

void TestMalformed::annotationsOfHostileRelocations_data()
{
    relocationsStayInside_data();
}

// Every instruction of a file whose relocations are hostile gets an
// annotation; an object's relocated call shows its relocation as the reader
// names it, after the place it leads to when its symbol is there.
void TestMalformed::annotationsOfHostileRelocations()
{
    QFETCH(QByteArray, bytes);
    QFETCH(uint64_t, offset);
    QFETCH(QByteArray, expected);
    const QHash<quint64, QString> annotations = instructionAnnotations(bytes);
    QVERIFY(!annotations.isEmpty());
    if (ElfImage(bytes).get(16, 2) != ET_REL)
        return;
    // The lea at 0x28 holds the field relocated at 0x2b, the call at 0x51 the
    // one at 0x52 (or the relocation moved away from it).
    const QString annotation = annotations.value(offset == 0x2b ? 0x28 : 0x51);
    if (expected.isEmpty() || (offset != 0x2b && offset != 0x52))
        QVERIFY2(!annotation.contains(QLatin1String("R_X86_64")), qPrintable(annotation));
    else
        QVERIFY2(annotation.contains(QString::fromUtf8(expected)) && !annotation.contains(QLatin1String("<*")),
                 qPrintable(annotation));
}

// ---------------------------------------------------------------------------
// Files that lie where random changes seldom do (hostilefiles.h): each is read,
// or read in part with a notice, within bounds that a small multiple of its
// size sets: the bytes allocated in all (which bounds both the memory and the
// copying), the allocations made, and the notes walked. The windows over each
// stay within the same memory.

namespace {

constexpr size_t largestHostileFile = 300 * 1024;
constexpr size_t mostBytesAllocated = 256u << 20;

// What the reader's work may cost for a file of size bytes: far above a real
// file's few times its size, far below one name copied per entry.
size_t allocationBound(size_t size)
{
    return std::min(mostBytesAllocated, 32 * size + (16u << 20));
}

} // namespace

void TestMalformed::hostileFilesStayBounded_data()
{
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<QStringList>("notices");
    QTest::addColumn<int>("programs");
    QTest::addColumn<int>("sections");
    const QHash<QByteArray, QStringList> notices = {
        {"program header table cut",
         {QStringLiteral("2 of 6 program headers lie outside the file"),
          QStringLiteral("3 of 3 section headers lie outside the file"),
          // What the hardening summary would rest on, cut off.
          QStringLiteral("PT_DYNAMIC (program header 3) cut at 0 of 16 bytes"),
          QStringLiteral("PT_INTERP (program header 2) cut at 0 of 16 bytes")}},
    };
    const QHash<QByteArray, QPair<int, int>> tables = {
        {"program header table cut", {4, 0}},
        {"no section headers", {2, 0}},
    };
    for (const auto& [name, bytes] : hostile::all()) {
        const ElfImage image(bytes);
        const QPair<int, int> counts = tables.value(name, {image.phnum(), image.shnum()});
        QTest::newRow(name) << bytes << notices.value(name) << counts.first << counts.second;
    }
}

void TestMalformed::hostileFilesStayBounded()
{
    QFETCH(QByteArray, bytes);
    QFETCH(QStringList, notices);
    QFETCH(int, programs);
    QFETCH(int, sections);
    QVERIFY2(size_t(bytes.size()) <= largestHostileFile, qPrintable(QString::number(bytes.size())));
    const size_t bound = allocationBound(size_t(bytes.size()));
    {
        ElfData data;
        allocationCount = 0;
        const Outcome outcome = read(bytes, &data);
        QCOMPARE(outcome.code, 0);
        QCOMPARE(outcome.programs, programs);
        QCOMPARE(outcome.sections, sections);
        QCOMPARE(data.getNotices(), notices);
        QVERIFY2(totalAllocated <= bound,
                 qPrintable(QStringLiteral("%1 bytes allocated, %2 allowed").arg(totalAllocated.load()).arg(bound)));
        // An allocation per entry is in proportion; one per entry and header is not.
        const size_t mostAllocations = size_t(bytes.size()) / 2 + 100000;
        QVERIFY2(allocationCount <= mostAllocations,
                 qPrintable(QStringLiteral("%1 allocations, %2 allowed").arg(allocationCount.load()).arg(mostAllocations)));
    }
    const ElfImage image(bytes);
    const ByteReader file(bytes.constData(), uint64_t(bytes.size()));
    std::vector<Elf64_Phdr> programTable;
    for (int i = 0; i < image.phnum() && fits(image.size(), image.phoff() + uint64_t(i) * 56, 56); ++i)
        programTable.push_back(image.read<Elf64_Phdr>(image.phoff() + uint64_t(i) * 56));
    const SectionTable sectionTable = image.shoff() + uint64_t(image.shnum()) * 64 <= image.size() ? sectionsOf(image)
                                                                                                   : SectionTable();
    const size_t notes = readNotes(file, programTable, sectionTable).count;
    QVERIFY2(notes <= size_t(bytes.size()) / 12, qPrintable(QStringLiteral("%1 notes walked").arg(notes)));
    // The windows format what they show as they paint it: their bound is the
    // memory they hold at once.
    {
        OpenedFile opened(bytes);
        QCOMPARE(opened.result, OpenedElf::Opened);
        limitLiveAllocations(std::numeric_limits<long long>::max());
        opened.showWindows();
        const long long peak = peakLiveAllocated();
        limitLiveAllocations(0);
        QVERIFY2(size_t(peak) <= bound, qPrintable(QStringLiteral("%1 bytes held by the windows").arg(peak)));
    }
    QCoreApplication::processEvents();
}

// ---------------------------------------------------------------------------
// Running out of memory anywhere in an open, on the reading threads or the
// decoding's workers, refuses the file: nothing stays open, and the next open
// of the same file, with memory enough, succeeds. The allocations fail once
// the bytes live in blocks allocated during the open would pass a limit, a
// part of what the open takes with no limit.

namespace {

// The largest limit, a power of two, under which the open of the file at path
// runs out of memory: a part of it fails surely.
long long failingLimit(const QString& path)
{
    OpenedElf opened;
    QFile file(path);
    long long failing = 0;
    for (long long limit = 16 << 10; limit <= (1LL << 34); limit *= 2) {
        limitLiveAllocations(limit);
        const OpenedElf::Result result = opened.open(file);
        limitLiveAllocations(0);
        opened.close();
        if (result != OpenedElf::OutOfMemory)
            return failing;
        failing = limit;
    }
    return failing;
}

} // namespace

void TestMalformed::runningOutOfMemoryRefusesTheOpen_data()
{
    QTest::addColumn<QString>("fixture");
    QTest::addColumn<double>("share");
    for (const char* name : {"pie", "static", "libshared.so", "object.o", "libmanysymbols.so"}) {
        for (const double share : {0.02, 0.2, 0.45}) {
            const QByteArray row =
                QByteArray(name) + " at " + QByteArray::number(int(share * 100)) + "% of a failing limit";
            QTest::newRow(row.constData()) << QString::fromLatin1(name) << share;
        }
    }
}

void TestMalformed::runningOutOfMemoryRefusesTheOpen()
{
    if (!allocationsCanFail)
        QSKIP("the sanitizer's allocator cannot be made to fail");
    QFETCH(QString, fixture);
    QFETCH(double, share);
    const QString path = fixturePath(fixture);
    const long long failing = failingLimit(path);
    QVERIFY(failing > 0);
    OpenedElf opened;
    QFile file(path);
    limitLiveAllocations(static_cast<long long>(share * double(failing)));
    const OpenedElf::Result result = opened.open(file);
    limitLiveAllocations(0);
    QCOMPARE(result, OpenedElf::OutOfMemory);
    QCOMPARE(opened.refusal(), QStringLiteral("Not enough memory to open ") + fixture);
    QVERIFY(!opened.isOpen());
    QVERIFY(!opened.getFileInfo());
    QCOMPARE(opened.open(file), OpenedElf::Opened);
    QVERIFY(opened.refusal().isEmpty());
}

// A 512 MiB file, sparse, whose .symtab covers it: under an address space of
// 1 GiB the companion tool reads it, fails to make the records of its symbols,
// and says so.
void TestMalformed::companionToolRefusesUnderAnAddressSpaceLimit()
{
#if defined(__SANITIZE_ADDRESS__) || !defined(QUARNEL_INSPECT)
    QSKIP("the sanitizers' shadow memory does not fit an address space limit");
#else
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("sparse"));
    const uint64_t size = 512u << 20;
    ElfBuilder builder(false);
    builder.header.e_type = ET_EXEC;
    builder.header.e_machine = EM_X86_64;
    builder.addSection(".symtab", hostile::section(SHT_SYMTAB, 0, 0, 2, 1, sizeof(Elf64_Sym)));
    builder.addSection(".strtab", hostile::section(SHT_STRTAB, 0));
    ElfImage image(builder.build());
    const int symtab = image.sectionIndex(".symtab");
    image.setSection(symtab, sh_offset, 1 << 20);
    image.setSection(symtab, sh_size, size - (2u << 20));
    {
        QFile file(path);
        QVERIFY(file.open(QIODevice::WriteOnly));
        QCOMPARE(file.write(image.bytes), qint64(image.bytes.size()));
        QVERIFY(file.resize(qint64(size)));
    }
    QProcess tool;
    tool.setChildProcessModifier([] {
        const rlimit limit{1u << 30, 1u << 30};
        setrlimit(RLIMIT_AS, &limit);
    });
    // rows opens the file whole; hardening maps it and makes no records of
    // its symbols, and reads it under the limit.
    tool.start(QStringLiteral(QUARNEL_INSPECT), {QStringLiteral("rows"), path});
    QVERIFY(tool.waitForFinished(60000));
    QCOMPARE(tool.exitStatus(), QProcess::NormalExit);
    QCOMPARE(tool.exitCode(), 1);
    QCOMPARE(tool.readAllStandardError(), QByteArray("quarnel-inspect: Not enough memory to open sparse\n"));
    tool.start(QStringLiteral(QUARNEL_INSPECT), {QStringLiteral("hardening"), path});
    QVERIFY(tool.waitForFinished(60000));
    QCOMPARE(tool.exitStatus(), QProcess::NormalExit);
    QCOMPARE(tool.exitCode(), 0);
#endif
}

// ---------------------------------------------------------------------------
// Only regular files are read: a FIFO (whose open would wait for a writer for
// good), a directory or a device is refused at once, by its kind, in the
// intake and in the companion tool; and of any other file no more than its
// header is read.

void TestMalformed::onlyRegularFilesAreRead_data()
{
    QTest::addColumn<QString>("kind");
    QTest::addColumn<QString>("refusal");
    QTest::newRow("FIFO without a writer") << QStringLiteral("fifo") << QStringLiteral("fifo is a FIFO, not a regular file");
    QTest::newRow("directory") << QStringLiteral("directory")
                               << QStringLiteral("directory is a directory, not a regular file");
    QTest::newRow("character device") << QStringLiteral("/dev/null")
                                      << QStringLiteral("null is a character device, not a regular file");
}

void TestMalformed::onlyRegularFilesAreRead()
{
    QFETCH(QString, kind);
    QFETCH(QString, refusal);
    QTemporaryDir dir;
    QString path = kind.startsWith(QLatin1Char('/')) ? kind : dir.filePath(kind);
    if (kind == QLatin1String("fifo"))
        QCOMPARE(mkfifo(QFile::encodeName(path).constData(), 0600), 0);
    else if (kind == QLatin1String("directory"))
        QVERIFY(QDir(dir.path()).mkdir(kind));
    QCOMPARE(OpenedElf::refusalBeforeOpening(path), refusal);
    OpenedElf opened;
    QFile file(path);
    QTest::ignoreMessage(QtDebugMsg, "Failed to read the file");
    QCOMPARE(opened.open(file), OpenedElf::NotRegular);
    QCOMPARE(opened.refusal(), refusal);
    QVERIFY(!opened.isOpen());
#if defined(QUARNEL_INSPECT)
    QProcess tool;
    tool.start(QStringLiteral(QUARNEL_INSPECT), {QStringLiteral("hardening"), path});
    const bool finished = tool.waitForFinished(10000);
    if (!finished)
        tool.kill();
    QVERIFY2(finished, "the companion tool waited");
    QCOMPARE(tool.exitCode(), 1);
    QCOMPARE(tool.readAllStandardError(), "quarnel-inspect: " + refusal.toUtf8() + '\n');
#endif
}

// A gigabyte of zeros, sparse: its first bytes say it is no ELF file, and the
// rest is not read.
void TestMalformed::otherFilesAreReadNoFurtherThanTheirHeader()
{
    QTemporaryDir dir;
    QFile file(dir.filePath(QStringLiteral("zeros")));
    QVERIFY(file.open(QIODevice::WriteOnly));
    QVERIFY(file.resize(qint64(1) << 30));
    file.close();
    largestAllocation = 0;
    trackingAllocations = true;
    FileInfo record(file);
    trackingAllocations = false;
    QCOMPARE(record.getFileType(), FileInfo::TypeUnknown);
    QCOMPARE(record.getSizeFile(), qint64(1) << 30);
    QCOMPARE(record.getDataSize(), 64UL);
    QVERIFY2(largestAllocation < (1u << 20), qPrintable(QString::number(largestAllocation.load())));
}

// The same refusals in the window: a box titled "Error" says why, nothing is
// left open, and the next file opens. Memory runs out on the threads that
// read and parse the file, or, for a FIFO, nothing is opened at all.

void TestMalformed::intakeRefusalsShowAsBoxes_data()
{
    QTest::addColumn<QString>("kind");
    QTest::addColumn<long long>("extraBytes");
    QTest::addColumn<QString>("text");
    QTest::newRow("FIFO") << QStringLiteral("fifo") << 0LL << QStringLiteral("fifo is a FIFO, not a regular file");
    QTest::newRow("out of memory while reading")
        << QStringLiteral("static") << -(256LL << 10) << QStringLiteral("Not enough memory to open static");
    QTest::newRow("out of memory while parsing")
        << QStringLiteral("static") << (64LL << 10) << QStringLiteral("Not enough memory to open static");
}

void TestMalformed::intakeRefusalsShowAsBoxes()
{
    QFETCH(QString, kind);
    QFETCH(long long, extraBytes);
    QFETCH(QString, text);
    if (extraBytes != 0 && !allocationsCanFail)
        QSKIP("the sanitizer's allocator cannot be made to fail");
    QTemporaryDir dir;
    MainWindow window;
    window.show();
    ModalScript script;
    SeenModal box;
    QList<ModalScript::Answer> answers{clickButton(QMessageBox::Ok, &box)};
    if (kind == QLatin1String("fifo")) {
        const QString path = dir.filePath(kind);
        QCOMPARE(mkfifo(QFile::encodeName(path).constData(), 0600), 0);
        openThroughMenu(window, script, path, answers);
    } else {
        // The limit is below the file's size, or a little above it: the read
        // fails, or what comes after it.
        const QString path = fixturePath(kind);
        script.then(answers.first());
        QFile file(path);
        limitLiveAllocations(QFileInfo(path).size() + extraBytes, true);
        window.getHandleProject()->handleOpenFile(file);
        limitLiveAllocations(0);
    }
    QCOMPARE(script.unexpected, QStringList());
    QCOMPARE(script.pending(), 0);
    QCOMPARE(box.title, QStringLiteral("Error"));
    QCOMPARE(box.text, text);
    QVERIFY(!window.getHandleProject()->projectOpened());
    QCOMPARE(window.getCentralWidget()->subWindowList().size(), 0);
    QFile next(fixturePath(QStringLiteral("pie")));
    window.getHandleProject()->handleOpenFile(next);
    QVERIFY(window.getHandleProject()->projectOpened());
}

// The windows' lists of symbols are made on a thread of their own while the
// windows are built: when memory runs out there, the building fails with it,
// on the thread that builds them, and the windows are released.
void TestMalformed::windowsWhoseEntriesRunOutOfMemoryFail()
{
    if (!allocationsCanFail)
        QSKIP("the sanitizer's allocator cannot be made to fail");
    OpenedFile opened(readFixture("static"));
    QCOMPARE(opened.result, OpenedElf::Opened);
    bool thrown = false;
    limitLiveAllocations(1, true);
    try {
        opened.showWindows();
    } catch (const std::bad_alloc&) {
        thrown = true;
    }
    limitLiveAllocations(0);
    QVERIFY(thrown);
}

// The Disassembly's names are demangled on a thread of their own: when memory
// runs out there, the names stay as the file has them, the wait for them
// returns, and a later look-up that needs them makes them.
void TestMalformed::namesDemangledAsideOutOfMemoryStayMangled()
{
    if (!allocationsCanFail)
        QSKIP("the sanitizer's allocator cannot be made to fail");
    OpenedFile opened(readFixture("static"));
    QCOMPARE(opened.result, OpenedElf::Opened);
    opened.showWindows();
    const RowView* list = opened.area.findChild<RowView*>();
    QVERIFY(list);
    auto* model = dynamic_cast<DisassemblyListModel*>(list->model());
    QVERIFY(model);
    limitLiveAllocations(1, true);
    model->demangleNamesAside();
    model->waitForNames();
    limitLiveAllocations(0);
    QStringList found;
    QVERIFY(!model->rowsOfName(QStringLiteral("main"), &found).isEmpty());
    QVERIFY(model->rowsOfName(QStringLiteral("no such name"), &found).isEmpty());
}

QTEST_MAIN(TestMalformed)
#include "test_malformed.moc"
