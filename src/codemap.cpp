#include "codemap.h"

#include <algorithm>

namespace {

// An address range [start, end).
struct Range
{
    uint64_t start = 0;
    uint64_t end = 0;
};

// The address ranges already taken by an entry, as disjoint [start, end)
// intervals in ascending order. Ranges come in batches: one per kind of entry,
// each merged in at once, so that a section of a hundred thousand entries costs
// a sort and a few linear passes rather than a tree node per entry.
class TakenRanges
{
public:
    // Ranges in any order, overlapping or not.
    void addAll(std::vector<Range> added)
    {
        std::sort(added.begin(), added.end(), [](const Range& a, const Range& b) { return a.start < b.start; });
        _mergeIn(added);
    }

    // Disjoint ranges in ascending order, none overlapping a taken one.
    void addDisjoint(const std::vector<Range>& added) { _mergeIn(added); }

    bool contains(uint64_t address) const
    {
        const auto after = std::upper_bound(ranges.begin(), ranges.end(), address,
                                            [](uint64_t at, const Range& r) { return at < r.start; });
        return after != ranges.begin() && std::prev(after)->end > address;
    }

    const std::vector<Range>& all() const { return ranges; }

private:
    // Both lists ascending by start; touching or overlapping ranges become one.
    void _mergeIn(const std::vector<Range>& added)
    {
        std::vector<Range> merged;
        merged.reserve(ranges.size() + added.size());
        auto old = ranges.begin();
        auto fresh = added.begin();
        while (old != ranges.end() || fresh != added.end()) {
            const bool takeOld = fresh == added.end() || (old != ranges.end() && old->start <= fresh->start);
            const Range next = takeOld ? *old++ : *fresh++;
            if (!merged.empty() && merged.back().end >= next.start)
                merged.back().end = std::max(merged.back().end, next.end);
            else
                merged.push_back(next);
        }
        ranges = std::move(merged);
    }

    std::vector<Range> ranges;
};

// Walks candidate ranges in ascending order of start and tells which overlap
// nothing taken before the walk nor a range accepted during it.
class FreeRangeWalk
{
public:
    explicit FreeRangeWalk(const TakenRanges& taken) : before(taken.all()), cursor(before.begin()) {}

    bool isFree(uint64_t start, uint64_t end)
    {
        if (acceptedEnd > start)
            return false;
        while (cursor != before.end() && cursor->end <= start)
            ++cursor;
        return cursor == before.end() || cursor->start >= end;
    }

    void accept(uint64_t start, uint64_t end)
    {
        accepted.push_back({start, end});
        acceptedEnd = std::max(acceptedEnd, end);
    }

    const std::vector<Range>& acceptedRanges() const { return accepted; }

private:
    const std::vector<Range>& before;
    std::vector<Range>::const_iterator cursor;
    std::vector<Range> accepted;
    uint64_t acceptedEnd = 0;
};

// Where the code of an unwind function starts: a signal frame's FDE starts one
// byte before it, on the last byte of the padding in front (often the zero byte
// of a nop), and decoding from there would show other instructions than objdump.
uint64_t codeStart(const UnwindFunction& function)
{
    return function.start + (function.signalFrame ? 1 : 0);
}

bool isPltSection(const QByteArray& name)
{
    return name == ".plt" || name == ".plt.sec" || name == ".plt.got" || name == ".plt.bnd";
}

QByteArray hex(uint64_t value)
{
    return QByteArray::number(quint64(value), 16);
}

// The bounds of what is mapped: the section's bytes that lie in the file.
struct Span
{
    uint64_t start = 0;
    uint64_t end = 0;

    bool holds(uint64_t address, uint64_t size) const
    {
        return address >= start && address < end && size <= end - address;
    }
};

class SectionMap
{
public:
    SectionMap(const CodeSection& mapped, const Span& mappedSpan) : section(mapped), span(mappedSpan) {}

    void addSymbols(const std::vector<CodeSymbol>& symbols)
    {
        for (size_t i = 0; i < symbols.size(); ++i) {
            const CodeSymbol& symbol = symbols[i];
            if (symbol.size == 0 || !span.holds(symbol.address, symbol.size))
                continue;
            entries.push_back({symbol.address, symbol.size, symbol.name, CodeEntryKind::Symbol, i, symbol.data});
        }
        _keepCodeOffData();
        std::vector<Range> ranges;
        ranges.reserve(entries.size());
        for (const CodeEntry& entry : entries)
            ranges.push_back({entry.address, entry.address + entry.size});
        taken.addAll(std::move(ranges));
    }

    // A range of lower precedence takes its place only where no byte is taken.
    // The candidates come in ascending order of start, as their readers sort them.
    template<typename Candidate, typename Start, typename Size, typename Name>
    void addFree(const std::vector<Candidate>& candidates, CodeEntryKind kind, Start start, Size size, Name name)
    {
        auto it = std::lower_bound(candidates.begin(), candidates.end(), span.start,
                                   [&](const Candidate& c, uint64_t address) { return start(c) < address; });
        FreeRangeWalk walk(taken);
        for (; it != candidates.end() && start(*it) < span.end; ++it) {
            const uint64_t address = start(*it);
            const uint64_t length = size(*it);
            if (length == 0 || !span.holds(address, length) || !walk.isFree(address, address + length))
                continue;
            entries.push_back({address, length, name(*it), kind, size_t(it - candidates.begin())});
            walk.accept(address, address + length);
        }
        taken.addDisjoint(walk.acceptedRanges());
    }

    // The bytes no entry took, split at the labels inside them.
    void addLeftovers(const std::vector<CodeSymbol>& labels)
    {
        std::vector<size_t> splits;
        for (size_t i = 0; i < labels.size(); ++i)
            if (span.holds(labels[i].address, 0) && !taken.contains(labels[i].address))
                splits.push_back(i);
        std::stable_sort(splits.begin(), splits.end(),
                         [&](size_t a, size_t b) { return labels[a].address < labels[b].address; });
        splits.erase(std::unique(splits.begin(), splits.end(),
                                 [&](size_t a, size_t b) { return labels[a].address == labels[b].address; }),
                     splits.end());

        auto split = splits.begin();
        uint64_t free = span.start;
        auto addStretch = [&](uint64_t end) {
            while (free < end) {
                const bool atLabel = split != splits.end() && labels[*split].address == free;
                const size_t label = atLabel ? *split++ : 0;
                const uint64_t pieceEnd = split != splits.end() && labels[*split].address < end ? labels[*split].address : end;
                if (atLabel)
                    entries.push_back(
                        {free, pieceEnd - free, labels[label].name, CodeEntryKind::Label, label, labels[label].data});
                else
                    addGap(free, pieceEnd);
                free = pieceEnd;
            }
        };
        for (const Range& range : taken.all()) {
            addStretch(range.start);
            free = std::max(free, range.end);
        }
        addStretch(span.end);
    }

    // Ascending address; at one address, symbols in the order given.
    std::vector<CodeEntry> ordered()
    {
        std::stable_sort(entries.begin(), entries.end(),
                         [](const CodeEntry& a, const CodeEntry& b) { return a.address < b.address; });
        nameGaps();
        return std::move(entries);
    }

private:
    // Code symbols are cut at the data objects they overlap, which are rare:
    // nothing is done in a section without any.
    void _keepCodeOffData()
    {
        TakenRanges data;
        std::vector<Range> objects;
        for (const CodeEntry& entry : entries)
            if (entry.data)
                objects.push_back({entry.address, entry.address + entry.size});
        if (objects.empty())
            return;
        data.addAll(std::move(objects));
        const std::vector<Range>& ranges = data.all();
        std::vector<CodeEntry> kept;
        kept.reserve(entries.size());
        for (CodeEntry& entry : entries) {
            if (!entry.data && !_cutAtData(&entry, ranges))
                continue;
            kept.push_back(std::move(entry));
        }
        entries = std::move(kept);
    }

    // False when nothing of the entry lies outside the data.
    static bool _cutAtData(CodeEntry* entry, const std::vector<Range>& data)
    {
        uint64_t start = entry->address;
        const uint64_t end = entry->address + entry->size;
        auto after = std::upper_bound(data.begin(), data.end(), start,
                                      [](uint64_t at, const Range& r) { return at < r.start; });
        if (after != data.begin() && std::prev(after)->end > start)
            start = std::prev(after)->end;
        if (start >= end)
            return false;
        const uint64_t stop = after != data.end() && after->start < end ? after->start : end;
        entry->address = start;
        entry->size = stop - start;
        return true;
    }

    void addGap(uint64_t start, uint64_t end)
    {
        const unsigned char* bytes = section.bytes + (start - section.address);
        uint64_t lead = 0;
        while (lead < end - start) {
            const unsigned length = paddingInstructionLength(bytes + lead, end - start - lead);
            if (length == 0)
                break;
            lead += length;
        }
        if (lead < end - start)
            entries.push_back({start + lead, end - start - lead, QByteArray(), CodeEntryKind::Gap, 0});
    }

    // A gap is named after the first entry at the closest preceding address.
    void nameGaps()
    {
        QByteArray base = section.name;
        uint64_t baseAddress = section.address;
        bool named = false;
        for (CodeEntry& entry : entries) {
            if (entry.kind != CodeEntryKind::Gap) {
                if (!named || entry.address != baseAddress) {
                    base = entry.name;
                    baseAddress = entry.address;
                    named = true;
                }
                continue;
            }
            const uint64_t distance = entry.address - baseAddress;
            entry.name = distance == 0 ? base : base + "+0x" + hex(distance);
        }
    }

    const CodeSection& section;
    Span span;
    std::vector<CodeEntry> entries;
    TakenRanges taken;
};

// The forms of nop, after any number of operand-size (66) and cs (2e) prefixes:
// nop (90) itself, and nop with a memory operand (0f 1f /0) of any addressing form.
unsigned nopLength(const unsigned char* bytes, uint64_t length)
{
    const uint64_t longest = std::min<uint64_t>(length, 15);
    uint64_t at = 0;
    while (at < longest && (bytes[at] == 0x66 || bytes[at] == 0x2e))
        ++at;
    if (at < longest && bytes[at] == 0x90)
        return unsigned(at + 1);
    if (at + 3 > longest || bytes[at] != 0x0f || bytes[at + 1] != 0x1f)
        return 0;
    const unsigned char modrm = bytes[at + 2];
    const unsigned mod = modrm >> 6;
    const unsigned reg = (modrm >> 3) & 7;
    const unsigned rm = modrm & 7;
    if (reg != 0)
        return 0;
    uint64_t size = at + 3;
    if (mod != 3 && rm == 4) {
        if (size >= longest)
            return 0;
        const bool noBase = mod == 0 && (bytes[size] & 7) == 5;
        ++size;
        if (noBase)
            size += 4;
    }
    if (mod == 0 && rm == 5)
        size += 4;
    else if (mod == 1)
        size += 1;
    else if (mod == 2)
        size += 4;
    return size <= longest ? unsigned(size) : 0;
}

} // namespace

bool symbolNamesAddressIn(const Elf64_Sym& symbol, size_t section)
{
    const unsigned char type = ELF64_ST_TYPE(symbol.st_info);
    if (type == STT_TLS || type == STT_SECTION || type == STT_FILE)
        return false;
    return symbol.st_shndx == section || symbol.st_shndx == SHN_XINDEX;
}

unsigned paddingInstructionLength(const unsigned char* bytes, uint64_t length)
{
    if (length == 0)
        return 0;
    if (bytes[0] == 0x00 || bytes[0] == 0xcc)
        return 1;
    return nopLength(bytes, length);
}

std::vector<CodeEntry> mapSectionCode(const CodeSection& section, const std::vector<CodeSymbol>& symbols,
                                      const std::vector<CodeSymbol>& labels, const std::vector<GoFunction>& go,
                                      const std::vector<PltEntry>& plt, const std::vector<UnwindFunction>& unwind)
{
    Span span{section.address, 0};
    if (!section.bytes || __builtin_add_overflow(section.address, std::min(section.size, section.byteCount), &span.end))
        return {};
    SectionMap map(section, span);
    map.addSymbols(symbols);
    map.addFree(
        go, CodeEntryKind::Go, [](const GoFunction& f) { return f.address; },
        [&](const GoFunction& f) { return std::min(f.size, span.end - std::min(f.address, span.end)); },
        [](const GoFunction& f) { return f.name; });
    map.addFree(
        plt, CodeEntryKind::Plt, [](const PltEntry& e) { return e.address; }, [](const PltEntry& e) { return e.size; },
        [](const PltEntry& e) { return e.name; });
    if (!isPltSection(section.name))
        map.addFree(
            unwind, CodeEntryKind::Unwind, codeStart,
            [](const UnwindFunction& f) { return f.size - (f.signalFrame ? 1 : 0); },
            [](const UnwindFunction& f) { return "sub_" + hex(codeStart(f)); });
    map.addLeftovers(labels);
    return map.ordered();
}
