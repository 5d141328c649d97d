#include "disassemblylistmodel.h"

#include "disassemblysearch.h"
#include "elfdata.h"
#include "elfsymbolmodel.h"
#include "mdielfdisassembled.h"
#include "symbolnames.h"

#include <QFontDatabase>

#include <algorithm>

namespace {

// The low bits of a row that hold its kind; the records they sit beside in the
// row's word are aligned well past them.
const int kindBits = 2;
const uintptr_t kindMask = (uintptr_t(1) << kindBits) - 1;
static_assert(alignof(elfSymbol) > kindMask && alignof(elfObjectDisas) > kindMask,
              "a record's address leaves room for a row's kind");

// x86-64 instructions are at most 15 bytes long: an instruction that starts
// further back than this cannot hold an address.
const quint64 longestInstruction = 15;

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

void DisassemblyListModel::appendInstruction(elfObjectDisas* instruction)
{
    rows.push_back(reinterpret_cast<Row>(instruction) | InstructionRow);
    highestAddress = std::max(highestAddress, instruction->address);
}

int DisassemblyListModel::rowCount(const QModelIndex& parent) const
{
    return parent.isValid() ? 0 : int(rows.size());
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
        const QByteArray& code = recordOf<elfObjectDisas>(row)->code;
        return containsFolded(code.constData(), code.size(), needle);
    }
    }
}

int DisassemblyListModel::findRow(const QByteArray& needle, int start, bool forward) const
{
    const qint64 count = qint64(rows.size());
    if (needle.isEmpty() || count == 0)
        return -1;
    const qint64 first = std::clamp<qint64>(start, 0, count - 1);
    // Each row once: from first to the end in the direction asked, then round
    // from the other end back to first.
    const qint64 step = forward ? 1 : -1;
    const qint64 end = forward ? count : -1;
    const qint64 restart = forward ? 0 : count - 1;
    for (qint64 row = first; row != end; row += step) {
        if (_matches(rows[size_t(row)], needle))
            return int(row);
    }
    for (qint64 row = restart; row != first; row += step) {
        if (_matches(rows[size_t(row)], needle))
            return int(row);
    }
    return -1;
}

// A list is in address order within each symbol, and its symbols by address
// within each section, so the index usually comes sorted; overlapping symbols
// and sections out of address order are put right by a stable sort.
void DisassemblyListModel::_buildAddressOrder()
{
    addressOrderBuilt = true;
    addressOrder.reserve(rows.size() - headerRows.size());
    bool sorted = true;
    unsigned long long previous = 0;
    for (size_t row = 0; row < rows.size(); ++row) {
        if ((rows[row] & kindMask) != InstructionRow)
            continue;
        const unsigned long long address = recordOf<elfObjectDisas>(rows[row])->address;
        sorted = sorted && address >= previous;
        previous = address;
        addressOrder.push_back(uint32_t(row));
    }
    if (sorted)
        return;
    std::stable_sort(addressOrder.begin(), addressOrder.end(), [this](uint32_t a, uint32_t b) {
        return recordOf<elfObjectDisas>(rows[a])->address < recordOf<elfObjectDisas>(rows[b])->address;
    });
}

int DisassemblyListModel::rowOfAddress(quint64 address)
{
    if (!addressOrderBuilt)
        _buildAddressOrder();
    const auto addressAt = [this](uint32_t row) { return recordOf<elfObjectDisas>(rows[row])->address; };
    auto candidate = std::upper_bound(addressOrder.begin(), addressOrder.end(), address,
                                      [&addressAt](quint64 a, uint32_t row) { return a < addressAt(row); });
    // Back from the last instruction that starts at or before the address, as
    // far as one could still reach it.
    while (candidate != addressOrder.begin()) {
        --candidate;
        const elfObjectDisas* instruction = recordOf<elfObjectDisas>(rows[*candidate]);
        if (address - instruction->address > longestInstruction)
            break;
        if (holds(instruction, address)) {
            const quint64 start = instruction->address;
            return int(*std::lower_bound(addressOrder.begin(), candidate + 1, start,
                                         [&addressAt](uint32_t row, quint64 a) { return addressAt(row) < a; }));
        }
    }
    return -1;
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
