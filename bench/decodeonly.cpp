/*
 * Times the parallel decoder on a file's .text, apart from the rest of an open. measureDecoding
 * reads the section and symbol tables straight from the file's bytes and cuts .text into runs in
 * two ways, one run per selected symbol and one gapless cover. At each CPU count both sets are
 * decoded, with the slices either counted or filed into an ElfSymbolModel. The affinity must be
 * narrowed before a DecodePool is made, because threads inherit it from the thread that starts
 * them; a SavedAffinity in each round undoes the narrowing before the next count.
 */
#include "decodeonly.h"

#include "bytereader.h"
#include "decodepool.h"
#include "elfdata.h"
#include "elfsymbolmodel.h"
#include "median.h"
#include "procstatus.h"

#include <QElapsedTimer>
#include <QFile>

#include <QThread>

#include <algorithm>
#include <elf.h>
#include <sched.h>
#include <vector>

namespace {

struct Section
{
    QByteArray name;
    uint32_t type = 0;
    uint64_t addr = 0;
    uint64_t offset = 0;
    uint64_t size = 0;
};

struct Symbol
{
    uint64_t value = 0;
    uint64_t size = 0;
};

// Reads the section headers in a first pass and their names in a second, since the name table is
// itself one of the sections. The count is cut to the headers that fit in the file, so a damaged
// e_shnum cannot size the vector beyond the file's contents.
std::vector<Section> sectionsOf(const ByteReader& file)
{
    const uint64_t offset = file.u64At(offsetof(Elf64_Ehdr, e_shoff));
    const uint64_t count = std::min<uint64_t>(file.u16At(offsetof(Elf64_Ehdr, e_shnum)),
                                              file.entriesThatFit(offset, sizeof(Elf64_Shdr)));
    const uint16_t names = file.u16At(offsetof(Elf64_Ehdr, e_shstrndx));
    std::vector<Section> sections(count);
    for (uint64_t i = 0; i < count; ++i) {
        const uint64_t entry = offset + i * sizeof(Elf64_Shdr);
        sections[i].type = file.u32At(entry + offsetof(Elf64_Shdr, sh_type));
        sections[i].addr = file.u64At(entry + offsetof(Elf64_Shdr, sh_addr));
        sections[i].offset = file.u64At(entry + offsetof(Elf64_Shdr, sh_offset));
        sections[i].size = file.u64At(entry + offsetof(Elf64_Shdr, sh_size));
    }
    // With a name table index outside the table the sections are returned unnamed, so that
    // lastNamed finds none of them and the caller reports that there is no .text.
    if (names >= count)
        return sections;
    const Section& table = sections[names];
    for (uint64_t i = 0; i < count; ++i) {
        const uint64_t name = file.u32At(offset + i * sizeof(Elf64_Shdr) + offsetof(Elf64_Shdr, sh_name));
        uint64_t length = 0;
        // A name is looked up from its offset in the name table up to that table's end, so it
        // cannot run on into the bytes of another section.
        const char* text = file.string(table.offset + name, table.offset + table.size, &length);
        sections[i].name = QByteArray(text, qsizetype(length));
    }
    return sections;
}

// The count is the smaller of what the section claims and what fits in the file: a table of 240
// bytes holds 10 entries of 24 bytes, fewer if the file ends sooner.
std::vector<Symbol> symbolsOf(const ByteReader& file, const Section& table)
{
    const uint64_t count = std::min(table.size / sizeof(Elf64_Sym), file.entriesThatFit(table.offset, sizeof(Elf64_Sym)));
    std::vector<Symbol> symbols(count);
    for (uint64_t i = 0; i < count; ++i) {
        const uint64_t entry = table.offset + i * sizeof(Elf64_Sym);
        symbols[i].value = file.u64At(entry + offsetof(Elf64_Sym, st_value));
        symbols[i].size = file.u64At(entry + offsetof(Elf64_Sym, st_size));
    }
    return symbols;
}

// Of several sections with the same type and name the last one wins. The result points into the
// vector passed in, so that vector must outlive it unchanged; null means that none matched.
const Section* lastNamed(const std::vector<Section>& sections, uint32_t type, const char* name)
{
    const Section* found = nullptr;
    for (const Section& section : sections) {
        if (section.type == type && section.name == name)
            found = &section;
    }
    return found;
}

bool inside(const Section& text, uint64_t address)
{
    // Comparing the distance from the start avoids computing addr + size, which could overflow.
    // With addr 0x1000 and size 0x100, 0x10ff is inside and 0x1100 is not.
    return address >= text.addr && address - text.addr < text.size;
}

// As the reader selects them: starting inside .text and ending in it, their
// bytes in the file, until twice the file's size is spent.
std::vector<CodeRun> symbolRuns(const ByteReader& file, const Section& text, const std::vector<Symbol>& symbols)
{
    std::vector<CodeRun> runs;
    // Symbols may overlap or share an address, so their sizes can add up to far more than the
    // file; the budget bounds the work. One that exceeds what is left is skipped and the loop goes
    // on: with 200 bytes to spend, sizes 90, 90, 40 and 20 give runs of 90, 90 and 20.
    uint64_t budget = 2 * file.size();
    for (const Symbol& symbol : symbols) {
        // The order of the tests matters: once inside() holds, value - addr cannot wrap and is
        // below text.size, so the room left for the symbol is computed without underflow.
        if (symbol.size == 0 || !inside(text, symbol.value) || symbol.size > text.size - (symbol.value - text.addr))
            continue;
        const uint64_t offset = text.offset + (symbol.value - text.addr);
        if (!file.fits(offset, symbol.size) || symbol.size > budget)
            continue;
        budget -= symbol.size;
        runs.push_back({offset, symbol.size, symbol.value});
    }
    return runs;
}

// The whole of .text, from each symbol's start to the next start.
std::vector<CodeRun> allCodeRuns(const ByteReader& file, const Section& text, const std::vector<Symbol>& symbols)
{
    if (!file.fits(text.offset, text.size))
        return {};
    // The section's own start is always a cut, so code ahead of the first symbol is covered too,
    // and a file without symbols yields one run over the whole section.
    std::vector<uint64_t> starts{text.addr};
    for (const Symbol& symbol : symbols) {
        if (inside(text, symbol.value))
            starts.push_back(symbol.value);
    }
    std::sort(starts.begin(), starts.end());
    // Symbols at one address would otherwise give runs of size 0. For .text at 0x1000 with size
    // 0x100 and symbols at 0x1040, 0x1040 and 0x1080, the runs are 0x40, 0x40 and 0x80 long.
    starts.erase(std::unique(starts.begin(), starts.end()), starts.end());
    std::vector<CodeRun> runs;
    for (size_t i = 0; i < starts.size(); ++i) {
        const uint64_t end = i + 1 < starts.size() ? starts[i + 1] : text.addr + text.size;
        runs.push_back({text.offset + (starts[i] - text.addr), end - starts[i], starts[i]});
    }
    return runs;
}

double decodeCounting(const QByteArray& bytes, const std::vector<CodeRun>& runs, double* instructions)
{
    uint64_t count = 0;
    QElapsedTimer clock;
    clock.start();
    // Making the pool falls within the timed span, so the cost of setting it up is part of the
    // figure, here as in decodeFiling.
    DecodePool().decode(bytes.constData(), uint64_t(bytes.size()), runs,
                        [&count](size_t, const CodeSlice& slice) { count += slice.count; });
    const double ms = double(clock.nsecsElapsed()) / 1e6;
    *instructions = double(count);
    return ms;
}

// Filed as the reader files a symbol's code; the store is released untimed.
double decodeFiling(const QByteArray& bytes, const std::vector<CodeRun>& runs)
{
    auto* store = new ElfSymbolModel;
    // One key per run, made at the run's first slice that holds instructions. Later slices of the
    // same run are filed under the same key, and a run that decodes to nothing gets no key.
    std::vector<elfSymbol*> keys(runs.size(), nullptr);
    QElapsedTimer clock;
    clock.start();
    DecodePool().decode(bytes.constData(), uint64_t(bytes.size()), runs,
                        [&](size_t run, const CodeSlice& slice) {
                            if (slice.count == 0)
                                return;
                            if (!keys[run])
                                keys[run] = new elfSymbol;
                            store->setSymbolCode(keys[run], runs[run].address, slice);
                        });
    const double ms = double(clock.nsecsElapsed()) / 1e6;
    delete store;
    return ms;
}

DecodeMeasure measureAt(const QByteArray& bytes, const std::vector<CodeRun>& runs, int cpus, int reps)
{
    DecodeMeasure measure;
    measure.cpus = cpus;
    measure.threads = DecodePool().threadCount();
    QList<double> counting;
    QList<double> filing;
    // The memory run comes first, before any filing has grown the heap. VmHWM is a peak that does
    // not fall by itself, so it is reset beforehand; where that fails, inFlightKiB stays at -1.
    // The run's time still counts: 5 repetitions then give 6 counting times and 5 filing times.
    if (resetPeakResident()) {
        const double before = statusKiB("VmRSS");
        counting.append(decodeCounting(bytes, runs, &measure.instructions));
        measure.inFlightKiB = statusKiB("VmHWM") - before;
    }
    for (int rep = 0; rep < reps; ++rep) {
        counting.append(decodeCounting(bytes, runs, &measure.instructions));
        filing.append(decodeFiling(bytes, runs));
    }
    measure.countMs = median(counting);
    measure.fileMs = median(filing);
    return measure;
}

// How long the CPUs' load is sampled before some of them are chosen.
const unsigned long loadSampleMs = 200;

// The ticks each CPU has spent busy since boot (user, nice, system, irq,
// softirq and steal time), by CPU number; empty when they cannot be read.
std::vector<uint64_t> busyTicks()
{
    QFile stat(QStringLiteral("/proc/stat"));
    if (!stat.open(QIODevice::ReadOnly | QIODevice::Text))
        return {};
    std::vector<uint64_t> ticks;
    for (const QByteArray& line : stat.readAll().split('\n')) {
        // The first line of /proc/stat, "cpu" followed by a space, sums all CPUs and is left out
        // by the digit test; "cpu0" passes. The size test comes first so that line[3] exists.
        if (!line.startsWith("cpu") || line.size() < 4 || line[3] < '0' || line[3] > '9')
            continue;
        const QList<QByteArray> fields = line.simplified().split(' ');
        const size_t cpu = fields[0].mid(3).toULong();
        // Field 8 is read below, so a line needs nine fields, and a CPU number that a cpu_set_t
        // cannot hold is of no use to the caller.
        if (cpu >= CPU_SETSIZE || fields.size() < 9)
            continue;
        uint64_t busy = 0;
        for (int field : {1, 2, 3, 6, 7, 8})
            busy += fields[field].toULongLong();
        // Grown to the CPU's number rather than appended to, because offline CPUs leave gaps in
        // the list; a gap holds 0 ticks.
        ticks.resize(std::max(ticks.size(), cpu + 1));
        ticks[cpu] = busy;
    }
    return ticks;
}

// The usable CPUs, the least busy over a short sample first; in number order
// when the load cannot be read.
std::vector<int> cpusByLoad(const cpu_set_t& usable)
{
    std::vector<int> cpus;
    for (int cpu = 0; cpu < CPU_SETSIZE; ++cpu) {
        if (CPU_ISSET(cpu, &usable))
            cpus.push_back(cpu);
    }
    const std::vector<uint64_t> before = busyTicks();
    QThread::msleep(loadSampleMs);
    const std::vector<uint64_t> after = busyTicks();
    // The load is the growth in ticks between the samples. Ticks of 100 and 500 that become 120
    // and 503 give loads of 20 and 3, so CPU 1 comes before CPU 0. A CPU missing from either
    // sample counts as 0.
    const auto load = [&](int cpu) {
        const size_t at = size_t(cpu);
        return at < before.size() && at < after.size() ? after[at] - before[at] : 0;
    };
    // The sort must be stable: with equal loads, or none that could be read, the CPUs keep their
    // number order.
    std::stable_sort(cpus.begin(), cpus.end(), [&](int a, int b) { return load(a) < load(b); });
    return cpus;
}

} // namespace

bool restrictToCpus(int count)
{
    cpu_set_t usable;
    // Checked before the load is sampled, so an impossible count fails without the wait. It also
    // guarantees that the loop below finds count entries in cpus.
    if (count < 1 || sched_getaffinity(0, sizeof usable, &usable) != 0 || CPU_COUNT(&usable) < count)
        return false;
    const std::vector<int> cpus = cpusByLoad(usable);
    cpu_set_t chosen;
    CPU_ZERO(&chosen);
    for (int i = 0; i < count; ++i)
        CPU_SET(cpus[size_t(i)], &chosen);
    return sched_setaffinity(0, sizeof chosen, &chosen) == 0;
}

bool measureDecoding(const QString& path, const QList<int>& cpuCounts, int reps, QList<DecodeSubject>* subjects,
                     QString* error)
{
    QFile input(path);
    if (!input.open(QIODevice::ReadOnly)) {
        *error = QStringLiteral("cannot read the file");
        return false;
    }
    const QByteArray bytes = input.readAll();
    const ByteReader file(bytes.constData(), uint64_t(bytes.size()));
    const std::vector<Section> sections = sectionsOf(file);
    const Section* text = lastNamed(sections, SHT_PROGBITS, ".text");
    if (!text) {
        *error = QStringLiteral("no .text");
        return false;
    }
    const Section* symtab = lastNamed(sections, SHT_SYMTAB, ".symtab");
    const Section* dynsym = lastNamed(sections, SHT_DYNSYM, ".dynsym");
    std::vector<Symbol> symbols = symtab ? symbolsOf(file, *symtab) : std::vector<Symbol>();
    if (!symtab && dynsym)
        symbols = symbolsOf(file, *dynsym);
    std::vector<Symbol> allSymbols = symbols;
    // The runs over all code are cut at the symbols of both tables. A function listed in both
    // appears twice here, which does no harm because allCodeRuns drops repeated starts.
    if (symtab && dynsym) {
        const std::vector<Symbol> dynamic = symbolsOf(file, *dynsym);
        allSymbols.insert(allSymbols.end(), dynamic.begin(), dynamic.end());
    }

    const struct
    {
        const char* mode;
        std::vector<CodeRun> runs;
    } kinds[] = {
        {"symbols", symbolRuns(file, *text, symbols)},
        {"all code", allCodeRuns(file, *text, allSymbols)},
    };
    for (const auto& kind : kinds) {
        DecodeSubject subject;
        subject.mode = QString::fromLatin1(kind.mode);
        subject.runs = double(kind.runs.size());
        for (const CodeRun& run : kind.runs)
            subject.bytes += double(run.size);
        for (int cpus : cpuCounts) {
            // Declared before the narrowing, so that it holds the wide affinity and puts it back
            // on every way out of the round, the failing return included.
            const SavedAffinity affinity;
            if (!restrictToCpus(cpus)) {
                *error = QStringLiteral("cannot run on %1 CPUs").arg(cpus);
                return false;
            }
            subject.measures.append(measureAt(bytes, kind.runs, cpus, reps));
        }
        subjects->append(subject);
    }
    return true;
}
