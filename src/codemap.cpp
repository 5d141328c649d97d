#include "codemap.h"

#include <algorithm>
#include <map>

namespace {

// The address ranges already taken by an entry, kept as disjoint, merged
// [start, end) intervals.
class TakenRanges
{
public:
    bool overlaps(uint64_t start, uint64_t end) const
    {
        auto it = ranges.upper_bound(start);
        if (it != ranges.end() && it->first < end)
            return true;
        return it != ranges.begin() && std::prev(it)->second > start;
    }

    bool contains(uint64_t address) const { return overlaps(address, address + 1); }

    void add(uint64_t start, uint64_t end)
    {
        auto it = ranges.upper_bound(start);
        if (it != ranges.begin() && std::prev(it)->second >= start) {
            --it;
            start = it->first;
            end = std::max(end, it->second);
            it = ranges.erase(it);
        }
        while (it != ranges.end() && it->first <= end) {
            end = std::max(end, it->second);
            it = ranges.erase(it);
        }
        ranges.emplace(start, end);
    }

    const std::map<uint64_t, uint64_t>& all() const { return ranges; }

private:
    std::map<uint64_t, uint64_t> ranges;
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
            entries.push_back({symbol.address, symbol.size, symbol.name, CodeEntryKind::Symbol, i});
            taken.add(symbol.address, symbol.address + symbol.size);
        }
    }

    // A range of lower precedence takes its place only where no byte is taken.
    template<typename Range, typename Start, typename Size, typename Name>
    void addFree(const std::vector<Range>& ranges, CodeEntryKind kind, Start start, Size size, Name name)
    {
        auto it = std::lower_bound(ranges.begin(), ranges.end(), span.start,
                                   [&](const Range& r, uint64_t address) { return start(r) < address; });
        for (; it != ranges.end() && start(*it) < span.end; ++it) {
            const uint64_t address = start(*it);
            if (size(*it) == 0 || !span.holds(address, size(*it)) || taken.overlaps(address, address + size(*it)))
                continue;
            entries.push_back({address, size(*it), name(*it), kind, size_t(it - ranges.begin())});
            taken.add(address, address + size(*it));
        }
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
                    entries.push_back({free, pieceEnd - free, labels[label].name, CodeEntryKind::Label, label});
                else
                    addGap(free, pieceEnd);
                free = pieceEnd;
            }
        };
        for (const auto& range : taken.all()) {
            addStretch(range.first);
            free = std::max(free, range.second);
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
