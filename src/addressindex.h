#ifndef ADDRESSINDEX_H
#define ADDRESSINDEX_H

#include <QList>
#include <QtGlobal>

#include <cstdint>
#include <vector>

class SymbolCode;

// The instruction rows of a disassembly list by address: each symbol's span of
// rows, noted as its rows are added; on the first look-up they are put by
// ascending start, those of one start in list order, and each gets the
// furthest end of it and the spans before it.
class AddressIndex
{
public:
    // The instructions of one symbol: contiguous rows, in ascending address
    // order as the decoder produced them, covering [start, end).
    struct Span
    {
        quint64 start;
        quint64 end;
        uint32_t firstRow;
        uint32_t rowCount;
        const SymbolCode* code;
        int section;
    };

    void reserve(size_t count) { spans.reserve(spans.size() + count); }
    // Spans are added while the list is built, before any look-up.
    void add(const Span& span) { spans.push_back(span); }
    const std::vector<Span>& all() const { return spans; }
    // For each section with an instruction holding address, the first such row
    // in it, in list order.
    QList<int> rowsOf(quint64 address);

private:
    void _sort();
    int _rowIn(const Span& span, quint64 address) const;

    std::vector<Span> spans;
    std::vector<quint64> reachUpTo;
    bool sorted = false;
};

#endif // ADDRESSINDEX_H
