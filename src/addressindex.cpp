#include "addressindex.h"

#include "symbolcode.h"

#include <algorithm>
#include <utility>

namespace {

bool holds(const elfObjectDisas& instruction, quint64 address)
{
    return address >= instruction.address && instruction.size > 0 &&
           address - instruction.address < quint64(instruction.size);
}

} // namespace

// Symbols may overlap (aliases, nested symbols, hostile tables), so the
// spans are kept by start with the furthest end reached so far: a look-up
// walks back from the last span that starts at or before the address only as
// long as some span there still reaches past it. Symbols come by address
// within each section, so the spans usually need no sorting.
void AddressIndex::_sort()
{
    sorted = true;
    const auto byStart = [](const Span& a, const Span& b) { return a.start < b.start; };
    if (!std::is_sorted(spans.begin(), spans.end(), byStart))
        std::stable_sort(spans.begin(), spans.end(), byStart);
    reachUpTo.reserve(spans.size());
    quint64 reach = 0;
    for (const Span& span : spans) {
        reach = std::max(reach, span.end);
        reachUpTo.push_back(reach);
    }
}

int AddressIndex::_rowIn(const Span& span, quint64 address) const
{
    qsizetype low = 0;
    qsizetype high = span.rowCount;
    while (low < high) {
        const qsizetype middle = low + (high - low) / 2;
        if (address < span.code->addressAt(middle))
            high = middle;
        else
            low = middle + 1;
    }
    if (low == 0 || !holds(span.code->at(low - 1), address))
        return -1;
    return int(span.firstRow + uint32_t(low - 1));
}

QList<int> AddressIndex::rowsOf(quint64 address)
{
    if (!sorted)
        _sort();
    size_t i = size_t(std::upper_bound(spans.begin(), spans.end(), address,
                                       [](quint64 a, const Span& span) { return a < span.start; }) -
                      spans.begin());
    // The first row of each section, by section.
    std::vector<std::pair<int, int>> found;
    while (i > 0 && reachUpTo[i - 1] > address) {
        const Span& span = spans[--i];
        if (address >= span.end)
            continue;
        const int row = _rowIn(span, address);
        if (row < 0)
            continue;
        const auto same = std::find_if(found.begin(), found.end(),
                                       [&](const std::pair<int, int>& seen) { return seen.first == span.section; });
        if (same == found.end())
            found.push_back({span.section, row});
        else
            same->second = std::min(same->second, row);
    }
    QList<int> rows;
    for (const std::pair<int, int>& seen : found)
        rows.append(seen.second);
    std::sort(rows.begin(), rows.end());
    return rows;
}
