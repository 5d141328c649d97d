#include "disassemblylistmodel.h"

#include "disassemblysearch.h"
#include "elfdata.h"
#include "elfsymbolmodel.h"
#include "mdielfdisassembled.h"
#include "symbolnames.h"

#include <QFontDatabase>

#include <algorithm>
#include <atomic>
#include <thread>

namespace {

// The low bits of a row that hold its kind; the records they sit beside in the
// row's word are aligned well past them.
const int kindBits = 2;
const uintptr_t kindMask = (uintptr_t(1) << kindBits) - 1;
static_assert(alignof(elfSymbol) > kindMask, "a record's address leaves room for a row's kind");

template<typename Record>
Record* recordOf(uintptr_t row)
{
    return reinterpret_cast<Record*>(row & ~kindMask);
}

QFont rowFont(bool bold)
{
    QFont font;
    font.setItalic(true);
    if (bold)
        font.setWeight(QFont::Bold);
    font.setPointSize(12);
    return font;
}

bool holds(const elfObjectDisas& instruction, quint64 address)
{
    return address >= instruction.address && instruction.size > 0 &&
           address - instruction.address < quint64(instruction.size);
}

} // namespace

DisassemblyListModel::DisassemblyListModel(QObject* parent)
    : QAbstractListModel(parent), sectionFont(rowFont(true)), symbolFont(rowFont(false)),
      instructionFont(QFontDatabase::systemFont(QFontDatabase::FixedFont))
{
}

DisassemblyListModel::~DisassemblyListModel() = default;

void DisassemblyListModel::appendSection(const QByteArray& name)
{
    headerRows.push_back(uint32_t(totalRows));
    segments.push_back({uint32_t(totalRows), 1, Word(sectionNames.size()) << kindBits | SectionRow, nullptr});
    sectionNames.append(name);
    ++totalRows;
}

// The lists are read in a loop of their own, so that they come from memory
// side by side rather than one after the other: a big file has a hundred
// thousand symbols, each list in a place of its own.
void DisassemblyListModel::appendSymbols(const QList<elfSymbol*>& symbols,
                                         const std::vector<const SymbolCode*>& code)
{
    std::vector<Run> runs;
    runs.reserve(code.size());
    for (const SymbolCode* instructions : code)
        runs.push_back(_runOf(instructions));
    for (qsizetype i = 0; i < symbols.size(); ++i)
        _appendSymbol(symbols[i], runs[size_t(i)]);
}

// A symbol's instructions come one after the other in ascending address order,
// as the decoder produced them, so its span goes from its first instruction to
// the end of its last. Its addresses rise, wrapping at most once past the top
// of the address space, so the first and the last hold its widest address:
// only those two records are read, not the millions between them.
DisassemblyListModel::Run DisassemblyListModel::_runOf(const SymbolCode* code)
{
    if (!code || code->isEmpty())
        return {nullptr, 0, 0, 0, 0};
    const elfObjectDisas first = code->first();
    const elfObjectDisas last = code->last();
    const quint64 end = last.address + quint64(std::max<long long>(last.size, 0));
    return {code, uint32_t(code->size()), first.address, std::max(end, last.address),
            std::max(first.address, last.address)};
}

void DisassemblyListModel::_appendSymbol(elfSymbol* symbol, const Run& run)
{
    headerRows.push_back(uint32_t(totalRows));
    segments.push_back({uint32_t(totalRows), 1, reinterpret_cast<Word>(symbol) | SymbolRow, nullptr});
    ++totalRows;
    if (run.count == 0)
        return;
    segments.push_back({uint32_t(totalRows), run.count, InstructionRow, run.code});
    spans.push_back({run.start, run.end, uint32_t(totalRows), run.count, run.code});
    highestAddress = std::max<unsigned long long>(highestAddress, run.widest);
    totalRows += run.count;
}

int DisassemblyListModel::rowCount(const QModelIndex& parent) const
{
    return parent.isValid() ? 0 : int(totalRows);
}

QModelIndex DisassemblyListModel::index(int row, int column, const QModelIndex& parent) const
{
    if (row < 0 || size_t(row) >= totalRows || column != 0 || parent.isValid())
        return QModelIndex();
    return createIndex(row, 0);
}

// The segment that holds a row of the list.
size_t DisassemblyListModel::_segmentOf(qint64 row) const
{
    const auto after = std::upper_bound(segments.begin(), segments.end(), row,
                                        [](qint64 at, const Segment& segment) { return at < segment.firstRow; });
    return size_t(after - segments.begin()) - 1;
}

DisassemblyListModel::Row DisassemblyListModel::_rowIn(const Segment& segment, qint64 offset)
{
    return {segment.header, segment.code, segment.code ? qsizetype(offset) : 0};
}

DisassemblyListModel::Row DisassemblyListModel::_rowAt(int row) const
{
    const Segment& segment = segments[_segmentOf(row)];
    return _rowIn(segment, row - qint64(segment.firstRow));
}

// Hands visit the rows from row on, count of them, going down the list or up
// it, segment by segment; stops at the first for which visit returns true and
// returns how many rows came before it, or -1.
template<typename Visit>
qint64 DisassemblyListModel::_walk(qint64 row, qint64 count, bool forward, Visit visit) const
{
    size_t at = _segmentOf(row);
    for (qint64 done = 0; done < count;) {
        const Segment& segment = segments[at];
        const qint64 offset = row - segment.firstRow;
        const qint64 steps = std::min(forward ? qint64(segment.rowCount) - offset : offset + 1, count - done);
        for (qint64 i = 0; i < steps; ++i) {
            if (visit(_rowIn(segment, forward ? offset + i : offset - i)))
                return done + i;
        }
        done += steps;
        row += forward ? steps : -steps;
        if (forward)
            ++at;
        else
            --at;
    }
    return -1;
}

QVariant DisassemblyListModel::data(const QModelIndex& index, int role) const
{
    if (!index.isValid() || index.model() != this || index.column() != 0 || index.row() < 0 ||
        size_t(index.row()) >= totalRows)
        return QVariant();
    const Row row = _rowAt(index.row());
    switch (role) {
    case Qt::DisplayRole:
        return _text(row);
    case Qt::FontRole:
        return _font(row);
    case Qt::ToolTipRole:
        if ((row.word & kindMask) == SymbolRow)
            return nameToolTip(recordOf<elfSymbol>(row.word)->name);
        return QVariant();
    default:
        return QVariant();
    }
}

DisassemblyListModel::RowKind DisassemblyListModel::rowKind(int row) const
{
    if (row < 0 || size_t(row) >= totalRows)
        return SectionRow;
    return RowKind(_rowAt(row).word & kindMask);
}

elfSymbol* DisassemblyListModel::symbolAt(int row) const
{
    return rowKind(row) == SymbolRow ? recordOf<elfSymbol>(_rowAt(row).word) : nullptr;
}

std::optional<elfObjectDisas> DisassemblyListModel::instructionAt(int row) const
{
    if (rowKind(row) != InstructionRow)
        return std::nullopt;
    const Row at = _rowAt(row);
    return at.code->at(at.index);
}

QString DisassemblyListModel::rowText(int row) const
{
    if (row < 0 || size_t(row) >= totalRows)
        return QString();
    return _text(_rowAt(row));
}

int DisassemblyListModel::addressDigits() const
{
    return int(QByteArray::number(highestAddress, 16).size());
}

bool DisassemblyListModel::_matches(Row row, const QByteArray& needle) const
{
    switch (row.word & kindMask) {
    case SectionRow: {
        const QByteArray& name = sectionNames.at(qsizetype(row.word >> kindBits));
        return containsFolded(name.constData(), name.size(), needle);
    }
    case SymbolRow: {
        const QByteArray& name = recordOf<elfSymbol>(row.word)->name;
        return containsFolded(name.constData(), name.size(), needle);
    }
    default: {
        const QByteArrayView code = row.code->at(row.index).code;
        return containsFolded(code.constData(), code.size(), needle);
    }
    }
}

// Steps are counted from start in the direction of the walk: step k is the
// row k rows after (or before) start, round past the end. Returns the first
// step in [from, to) whose row matches, or -1.
qint64 DisassemblyListModel::_firstMatch(const QByteArray& needle, qint64 start, bool forward, qint64 from,
                                         qint64 to) const
{
    const qint64 count = qint64(totalRows);
    for (qint64 step = from; step < to;) {
        qint64 row = forward ? start + step : start - step;
        if (row >= count)
            row -= count;
        else if (row < 0)
            row += count;
        // The rows up to the end of the list, or up to to, follow each other.
        const qint64 run = std::min(to - step, forward ? count - row : row + 1);
        const qint64 found = _walk(row, run, forward, [&](Row at) { return _matches(at, needle); });
        if (found >= 0)
            return step + found;
        step += run;
    }
    return -1;
}

// The walk is cut into pieces of consecutive steps. The calling thread walks
// the first piece alone, so that a match nearby costs no thread; then the
// workers take the next pieces in order, each noting its piece's first match
// in a slot of its own, and none takes a piece past the earliest piece with a
// match. Every piece before that one is walked whole, so the earliest match
// is the same whatever the number of threads.
int DisassemblyListModel::findRow(const QByteArray& needle, int start, bool forward, int threads) const
{
    const qint64 count = qint64(totalRows);
    if (needle.isEmpty() || count == 0)
        return -1;
    const qint64 first = std::clamp<qint64>(start, 0, count - 1);
    const qint64 pieceSteps = 65536;
    const auto rowOf = [&](qint64 step) {
        const qint64 row = forward ? first + step : first - step;
        return int(row >= count ? row - count : row < 0 ? row + count : row);
    };

    const qint64 nearby = _firstMatch(needle, first, forward, 0, std::min(pieceSteps, count));
    if (nearby >= 0 || count <= pieceSteps)
        return nearby < 0 ? -1 : rowOf(nearby);

    const size_t pieces = size_t((count - 1) / pieceSteps); // after the first
    std::vector<qint64> matches(pieces, -1);
    std::atomic<size_t> next{0};
    std::atomic<size_t> earliest{pieces};
    const auto work = [&] {
        for (size_t piece = next++; piece < pieces && piece < earliest.load(); piece = next++) {
            const qint64 from = qint64(piece + 1) * pieceSteps;
            matches[piece] = _firstMatch(needle, first, forward, from, std::min(from + pieceSteps, count));
            if (matches[piece] < 0)
                continue;
            size_t seen = earliest.load();
            while (piece < seen && !earliest.compare_exchange_weak(seen, piece)) {
            }
        }
    };
    std::vector<std::thread> workers;
    for (int worker = 1; worker < std::min<qint64>(threads, qint64(pieces)); ++worker)
        workers.emplace_back(work);
    work();
    for (std::thread& worker : workers)
        worker.join();
    for (qint64 match : matches) {
        if (match >= 0)
            return rowOf(match);
    }
    return -1;
}

// Symbols may overlap (aliases, nested symbols, hostile tables), so the
// spans are kept by start with the furthest end reached so far: a look-up
// walks back from the last span that starts at or before the address only as
// long as some span there still reaches past it. Symbols come by address
// within each section, so the spans usually need no sorting.
void DisassemblyListModel::_sortSpans()
{
    spansSorted = true;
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

int DisassemblyListModel::_rowInSpan(const Span& span, quint64 address) const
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

int DisassemblyListModel::rowOfAddress(quint64 address)
{
    if (!spansSorted)
        _sortSpans();
    size_t i = size_t(std::upper_bound(spans.begin(), spans.end(), address,
                                       [](quint64 a, const Span& span) { return a < span.start; }) -
                      spans.begin());
    int found = -1;
    while (i > 0 && reachUpTo[i - 1] > address) {
        const Span& span = spans[--i];
        if (address >= span.end)
            continue;
        const int row = _rowInSpan(span, address);
        if (row >= 0 && (found < 0 || row < found))
            found = row;
    }
    return found;
}

QByteArray DisassemblyListModel::_linesOf(const QList<QPair<int, int>>& ranges) const
{
    QByteArray lines;
    for (const QPair<int, int>& range : ranges) {
        _walk(range.first, qint64(range.second) - range.first + 1, true, [&](Row row) {
            lines += _text(row).toUtf8();
            lines += '\n';
            return false;
        });
    }
    return lines;
}

// The rows are cut into pieces of rowsPerPiece; each worker takes the next
// piece not taken and formats it into that piece's own text, and the texts are
// joined in order, each freed as soon as it is copied, so that the work never
// holds much more than the text itself.
QByteArray DisassemblyListModel::rowsText(const QList<QPair<int, int>>& ranges, int threads) const
{
    const int rowsPerPiece = 16384;
    std::vector<QList<QPair<int, int>>> pieces(1);
    int inPiece = 0;
    for (QPair<int, int> range : ranges) {
        range.first = std::max(range.first, 0);
        range.second = std::min(range.second, rowCount() - 1);
        while (range.first <= range.second) {
            if (inPiece == rowsPerPiece) {
                pieces.emplace_back();
                inPiece = 0;
            }
            const int last = std::min(range.second, range.first + (rowsPerPiece - inPiece) - 1);
            pieces.back().append({range.first, last});
            inPiece += last - range.first + 1;
            range.first = last + 1;
        }
    }

    std::vector<QByteArray> texts(pieces.size());
    std::atomic<size_t> next{0};
    const auto work = [&] {
        for (size_t piece = next++; piece < pieces.size(); piece = next++)
            texts[piece] = _linesOf(pieces[piece]);
    };
    std::vector<std::thread> workers;
    for (int worker = 1; worker < std::min<qint64>(threads, qint64(pieces.size())); ++worker)
        workers.emplace_back(work);
    work();
    for (std::thread& worker : workers)
        worker.join();

    qsizetype size = 0;
    for (const QByteArray& piece : texts)
        size += piece.size();
    QByteArray text;
    text.reserve(size);
    for (QByteArray& piece : texts) {
        text += piece;
        piece = QByteArray();
    }
    return text;
}

int DisassemblyListModel::rowOfSymbol(const QByteArray& name) const
{
    for (const Segment& segment : segments) {
        if (!segment.code && (segment.header & kindMask) == SymbolRow &&
            recordOf<elfSymbol>(segment.header)->name == name)
            return int(segment.firstRow);
    }
    return -1;
}

int DisassemblyListModel::headerRow(int header) const
{
    return header >= 0 && size_t(header) < headerRows.size() ? int(headerRows[size_t(header)]) : -1;
}

int DisassemblyListModel::headerOf(int row) const
{
    const auto after = std::upper_bound(headerRows.begin(), headerRows.end(), uint32_t(std::max(row, 0)));
    return after == headerRows.begin() ? -1 : int(after - headerRows.begin()) - 1;
}

QString DisassemblyListModel::_text(Row row) const
{
    switch (row.word & kindMask) {
    case SectionRow:
        return QString::fromUtf8(sectionNames.at(qsizetype(row.word >> kindBits)));
    case SymbolRow:
        return QString::fromUtf8(recordOf<elfSymbol>(row.word)->name);
    case InstructionRow: {
        elfObjectDisas instruction = row.code->at(row.index);
        return MdiElfDisassembled::sanitizeASMCode(&instruction);
    }
    }
    return QString();
}

QVariant DisassemblyListModel::_font(Row row) const
{
    switch (row.word & kindMask) {
    case SectionRow:
        return sectionFont;
    case SymbolRow:
        return symbolFont;
    default:
        return instructionFont;
    }
}
