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
static_assert(alignof(elfSymbol) > kindMask && alignof(elfObjectDisas) > kindMask,
              "a record's address leaves room for a row's kind");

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

bool holds(const elfObjectDisas* instruction, quint64 address)
{
    return address >= instruction->address && instruction->size > 0 &&
           address - instruction->address < quint64(instruction->size);
}

} // namespace

DisassemblyListModel::DisassemblyListModel(QObject* parent)
    : QAbstractListModel(parent), sectionFont(rowFont(true)), symbolFont(rowFont(false)),
      instructionFont(QFontDatabase::systemFont(QFontDatabase::FixedFont))
{
}

DisassemblyListModel::~DisassemblyListModel() = default;

void DisassemblyListModel::reserve(size_t rowCount)
{
    rows.reserve(rowCount);
}

void DisassemblyListModel::appendSection(const QByteArray& name)
{
    headerRows.push_back(uint32_t(rows.size()));
    rows.push_back(Row(sectionNames.size()) << kindBits | SectionRow);
    sectionNames.append(name);
}

void DisassemblyListModel::appendSymbol(elfSymbol* symbol)
{
    headerRows.push_back(uint32_t(rows.size()));
    rows.push_back(reinterpret_cast<Row>(symbol) | SymbolRow);
}

// A symbol's instructions come one after the other in ascending address order,
// as the decoder produced them, so its span runs from its first instruction to
// the end of its last. Its addresses rise, wrapping at most once past the top
// of the address space, so the first and the last hold its widest address:
// only those two records are read, not the millions between them.
void DisassemblyListModel::appendInstructions(const QList<elfObjectDisas*>& instructions)
{
    if (instructions.isEmpty())
        return;
    const uint32_t first = uint32_t(rows.size());
    const elfObjectDisas* firstInstruction = instructions.first();
    const elfObjectDisas* lastInstruction = instructions.last();
    if (first > 0 && (rows.back() & kindMask) == SymbolRow)
        spans.push_back({firstInstruction->address, 0, first, 0});
    if (!spans.empty() && spans.back().firstRow + spans.back().rowCount == first) {
        const quint64 end = lastInstruction->address + quint64(std::max<long long>(lastInstruction->size, 0));
        spans.back().end = std::max(end, lastInstruction->address);
        spans.back().rowCount += uint32_t(instructions.size());
    }
    highestAddress = std::max({highestAddress, firstInstruction->address, lastInstruction->address});
    rows.resize(rows.size() + size_t(instructions.size()));
    Row* row = rows.data() + first;
    for (elfObjectDisas* instruction : instructions)
        *row++ = reinterpret_cast<Row>(instruction) | InstructionRow;
}

int DisassemblyListModel::rowCount(const QModelIndex& parent) const
{
    return parent.isValid() ? 0 : int(rows.size());
}

QModelIndex DisassemblyListModel::index(int row, int column, const QModelIndex& parent) const
{
    if (row < 0 || size_t(row) >= rows.size() || column != 0 || parent.isValid())
        return QModelIndex();
    return createIndex(row, 0);
}

QVariant DisassemblyListModel::data(const QModelIndex& index, int role) const
{
    if (!index.isValid() || index.model() != this || index.column() != 0 || index.row() < 0 ||
        size_t(index.row()) >= rows.size())
        return QVariant();
    const Row row = rows[size_t(index.row())];
    switch (role) {
    case Qt::DisplayRole:
        return _text(row);
    case Qt::FontRole:
        return _font(row);
    case Qt::ToolTipRole:
        if ((row & kindMask) == SymbolRow)
            return nameToolTip(recordOf<elfSymbol>(row)->name);
        return QVariant();
    default:
        return QVariant();
    }
}

DisassemblyListModel::RowKind DisassemblyListModel::rowKind(int row) const
{
    if (row < 0 || size_t(row) >= rows.size())
        return SectionRow;
    return RowKind(rows[size_t(row)] & kindMask);
}

elfSymbol* DisassemblyListModel::symbolAt(int row) const
{
    return rowKind(row) == SymbolRow ? recordOf<elfSymbol>(rows[size_t(row)]) : nullptr;
}

elfObjectDisas* DisassemblyListModel::instructionAt(int row) const
{
    return rowKind(row) == InstructionRow ? recordOf<elfObjectDisas>(rows[size_t(row)]) : nullptr;
}

QString DisassemblyListModel::rowText(int row) const
{
    if (row < 0 || size_t(row) >= rows.size())
        return QString();
    return _text(rows[size_t(row)]);
}

int DisassemblyListModel::addressDigits() const
{
    return int(QByteArray::number(highestAddress, 16).size());
}

bool DisassemblyListModel::_matches(Row row, const QByteArray& needle) const
{
    switch (row & kindMask) {
    case SectionRow: {
        const QByteArray& name = sectionNames.at(qsizetype(row >> kindBits));
        return containsFolded(name.constData(), name.size(), needle);
    }
    case SymbolRow: {
        const QByteArray& name = recordOf<elfSymbol>(row)->name;
        return containsFolded(name.constData(), name.size(), needle);
    }
    default: {
        const QByteArrayView code = recordOf<elfObjectDisas>(row)->code;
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
    const qint64 count = qint64(rows.size());
    for (qint64 step = from; step < to;) {
        qint64 row = forward ? start + step : start - step;
        if (row >= count)
            row -= count;
        else if (row < 0)
            row += count;
        // The rows up to the end of the list, or up to to, lie side by side.
        const qint64 run = std::min(to - step, forward ? count - row : row + 1);
        const Row* at = rows.data() + row;
        for (qint64 i = 0; i < run; ++i) {
            if (_matches(forward ? at[i] : at[-i], needle))
                return step + i;
        }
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
    const qint64 count = qint64(rows.size());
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
    const Row* first = rows.data() + span.firstRow;
    const Row* after = std::upper_bound(first, first + span.rowCount, address, [](quint64 a, Row row) {
        return a < recordOf<elfObjectDisas>(row)->address;
    });
    if (after == first || !holds(recordOf<elfObjectDisas>(*(after - 1)), address))
        return -1;
    return int(after - 1 - rows.data());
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
        for (int row = range.first; row <= range.second; ++row) {
            lines += rowText(row).toUtf8();
            lines += '\n';
        }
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
    for (uint32_t row : headerRows) {
        if ((rows[row] & kindMask) == SymbolRow && recordOf<elfSymbol>(rows[row])->name == name)
            return int(row);
    }
    return -1;
}

int DisassemblyListModel::headerOf(int row) const
{
    const auto after = std::upper_bound(headerRows.begin(), headerRows.end(), uint32_t(std::max(row, 0)));
    return after == headerRows.begin() ? -1 : int(after - headerRows.begin()) - 1;
}

QString DisassemblyListModel::_text(Row row) const
{
    switch (row & kindMask) {
    case SectionRow:
        return QString::fromUtf8(sectionNames.at(qsizetype(row >> kindBits)));
    case SymbolRow:
        return QString::fromUtf8(recordOf<elfSymbol>(row)->name);
    case InstructionRow:
        return MdiElfDisassembled::sanitizeASMCode(recordOf<elfObjectDisas>(row));
    }
    return QString();
}

QVariant DisassemblyListModel::_font(Row row) const
{
    switch (row & kindMask) {
    case SectionRow:
        return sectionFont;
    case SymbolRow:
        return symbolFont;
    default:
        return instructionFont;
    }
}
