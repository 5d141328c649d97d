#include "disassemblylistmodel.h"

#include "disassemblyfind.h"
#include "disassemblytext.h"

#include "codeannotations.h"
#include "demangling.h"
#include "elfdata.h"
#include "elfsymbolmodel.h"
#include "functions.h"
#include "rowformat.h"
#include "sharedwork.h"
#include "shownnames.h"

#include <QFontDatabase>
#include <QHash>

#include <algorithm>
#include <atomic>
#include <new>

#include <sys/resource.h>
#include <unistd.h>

namespace {

QFont rowFont(bool bold)
{
    QFont font;
    font.setItalic(true);
    if (bold)
        font.setWeight(QFont::Bold);
    font.setPointSize(12);
    return font;
}

} // namespace

DisassemblyListModel::Instruction DisassemblyListModel::read(const elfObjectDisas& record)
{
    return {record.address, record.size, record.opcodes, record.code, record.kind, record.targetUse, record.target};
}

DisassemblyListModel::DisassemblyListModel(QObject* parent)
    : QAbstractListModel(parent), finder(std::make_unique<DisassemblyFind>(*this)), sectionFont(rowFont(true)),
      symbolFont(rowFont(false)), instructionFont(QFontDatabase::systemFont(QFontDatabase::FixedFont))
{
    static_assert(alignof(elfSymbol) > kindMask, "a record's address leaves room for a row's kind");
}

DisassemblyListModel::~DisassemblyListModel()
{
    waitForNames();
}

// The thread, and so the threads it shares the work with, gives way to the
// others of the program, so that the names are made while the window opens
// without slowing it on a single CPU.
void DisassemblyListModel::demangleNamesAside()
{
    if (demangling)
        return;
    const std::thread::id caller = std::this_thread::get_id();
    try {
        demangling = std::make_unique<AsideWork>([this, caller] {
            if (std::this_thread::get_id() != caller)
                setpriority(PRIO_PROCESS, id_t(gettid()), 19);
            finder->gatherTargetNames(demangledNamesShown(), std::min(WorkerBudget::threads(), 8));
        });
    } catch (const std::bad_alloc&) {
    }
}

// Names not demangled for want of memory are not an error: they are shown
// and found as the file has them.
void DisassemblyListModel::waitForNames()
{
    const std::unique_ptr<AsideWork> ending = std::move(demangling);
    if (!ending)
        return;
    try {
        ending->join();
    } catch (const std::bad_alloc&) {
    }
}

// A symbol takes a segment for its row and one for its instructions, and a span.
void DisassemblyListModel::reserve(size_t sections, size_t symbols)
{
    headerRows.reserve(headerRows.size() + sections + symbols);
    sectionRows.reserve(sectionRows.size() + sections);
    symbolRows.reserve(symbolRows.size() + symbols);
    segments.reserve(segments.size() + sections + 2 * symbols);
    addresses.reserve(symbols);
    sectionNames.reserve(sectionNames.size() + qsizetype(sections));
    fileSections.reserve(fileSections.size() + sections);
}

void DisassemblyListModel::appendSection(const QByteArray& name, uint32_t fileSection)
{
    headerRows.push_back(uint32_t(totalRows));
    sectionRows.push_back(uint32_t(totalRows));
    segments.push_back({uint32_t(totalRows), 1, Word(sectionNames.size()) << kindBits | SectionRow, nullptr});
    sectionNames.append(name);
    fileSections.push_back(fileSection);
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
// only those two addresses and the last size are read, as the code kept them
// when it was filed: not the millions of records between them, nor a block.
DisassemblyListModel::Run DisassemblyListModel::_runOf(const SymbolCode* code)
{
    if (!code || code->isEmpty())
        return {nullptr, 0, 0, 0, 0};
    const quint64 start = code->firstAddress();
    const quint64 lastAddress = code->lastAddress();
    const quint64 end = lastAddress + quint64(std::max<long long>(code->lastSize(), 0));
    return {code, uint32_t(code->size()), start, std::max(end, lastAddress), std::max(start, lastAddress)};
}

void DisassemblyListModel::_appendSymbol(elfSymbol* symbol, const Run& run)
{
    headerRows.push_back(uint32_t(totalRows));
    symbolRows.push_back(uint32_t(totalRows));
    segments.push_back({uint32_t(totalRows), 1, reinterpret_cast<Word>(symbol) | SymbolRow, nullptr,
                        uint32_t(symbolRows.size() - 1)});
    ++totalRows;
    if (run.count == 0)
        return;
    segments.push_back({uint32_t(totalRows), run.count, Word(sectionNames.size() - 1) << kindBits | InstructionRow,
                        run.code});
    addresses.add({run.start, run.end, uint32_t(totalRows), run.count, run.code, int(sectionNames.size()) - 1});
    highestAddress = std::max<unsigned long long>(highestAddress, run.widest);
    totalRows += run.count;
}

void DisassemblyListModel::setAnnotations(const CodeAnnotations* source)
{
    annotations = source;
    annotatedSections.clear();
    for (const uint32_t section : fileSections)
        annotatedSections.push_back(source ? source->sectionOfStore(section) : TargetNames::noSection);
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
    return {segment.header, segment.code, segment.code ? qsizetype(offset) : qsizetype(segment.symbol)};
}

DisassemblyListModel::Row DisassemblyListModel::_rowAt(int row) const
{
    const Segment& segment = segments[_segmentOf(row)];
    return _rowIn(segment, row - qint64(segment.firstRow));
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
        if (_kindOf(row) == SymbolRow)
            return _symbolToolTip(index.row(), nameToolTip(recordOf<elfSymbol>(row.word)->name));
        return QVariant();
    case Qt::AccessibleTextRole:
        if (_kindOf(row) == InstructionRow)
            return _text(row).simplified();
        return _text(row);
    case RowKindRole:
        return _kindOf(row);
    case AddressRole:
        if (_kindOf(row) == SymbolRow)
            return qulonglong(symbolAddress(index.row()));
        return _part(row, role);
    case BytesRole:
    case TextRole:
        return _part(row, role);
    case AnnotationRole:
        return _annotation(row);
    default:
        return QVariant();
    }
}

int DisassemblyListModel::_kindOf(Row row)
{
    return int(row.word & kindMask);
}

QVariant DisassemblyListModel::_part(Row row, int role) const
{
    if (_kindOf(row) != InstructionRow)
        return role == TextRole ? QVariant(_text(row)) : QVariant();
    const Instruction instruction = read(row.code->at(row.index));
    switch (role) {
    case AddressRole:
        return qulonglong(instruction.address);
    case BytesRole:
        return instructionBytesText(instruction.bytes);
    default:
        return QString::fromUtf8(instruction.text.data(), instruction.text.size());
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

std::optional<DisassemblyListModel::Instruction> DisassemblyListModel::instructionAt(int row) const
{
    if (rowKind(row) != InstructionRow)
        return std::nullopt;
    const Row at = _rowAt(row);
    return read(at.code->at(at.index));
}

quint64 DisassemblyListModel::symbolAddress(int row) const
{
    const elfSymbol* symbol = symbolAt(row);
    if (!symbol)
        return 0;
    if (const std::optional<Instruction> first = instructionAt(row + 1))
        return first->address;
    return valueOfBytes(symbol->st_value);
}

QList<int> DisassemblyListModel::sampleRows() const
{
    QList<int> rows;
    if (!sectionRows.empty())
        rows.append(int(sectionRows.front()));
    if (!symbolRows.empty())
        rows.append(int(symbolRows.front()));
    const auto code = std::find_if(segments.begin(), segments.end(),
                                   [](const Segment& segment) { return segment.code != nullptr; });
    if (code != segments.end())
        rows.append(int(code->firstRow));
    return rows;
}

int DisassemblyListModel::sectionCount() const
{
    return int(sectionNames.size());
}

QByteArray DisassemblyListModel::sectionName(int section) const
{
    return sectionNames.value(section);
}

uint32_t DisassemblyListModel::fileSection(int section) const
{
    return section >= 0 && size_t(section) < fileSections.size() ? fileSections[size_t(section)] : 0;
}

int DisassemblyListModel::sectionOfFile(uint32_t section) const
{
    const auto found = std::find(fileSections.begin(), fileSections.end(), section);
    return found == fileSections.end() ? -1 : int(found - fileSections.begin());
}

int DisassemblyListModel::sectionOfPlace(const Place& place) const
{
    return place.isValid() ? sectionOfFile(uint32_t(place.section)) : -1;
}

int DisassemblyListModel::sectionOfRow(int row) const
{
    const auto after = std::upper_bound(sectionRows.begin(), sectionRows.end(), uint32_t(std::max(row, 0)));
    return after == sectionRows.begin() ? -1 : int(after - sectionRows.begin()) - 1;
}

Place DisassemblyListModel::placeOf(int row, int topRow) const
{
    Place place;
    if (row < 0 || size_t(row) >= totalRows)
        return place;
    const int section = sectionOfRow(row);
    if (section < 0)
        return place;
    place.section = int(fileSections[size_t(section)]);
    place.topOffset = row - topRow;
    if (const std::optional<Instruction> instruction = instructionAt(row)) {
        place.kind = Place::Instruction;
        place.address = instruction->address;
    } else {
        place.kind = rowKind(row) == SectionRow ? Place::SectionName : Place::SymbolName;
        place.address = quint64(headerOf(row));
    }
    return place;
}

int DisassemblyListModel::rowOf(const Place& place)
{
    const int section = sectionOfPlace(place);
    if (section < 0)
        return -1;
    if (place.kind == Place::Instruction) {
        const int row = rowOfAddressIn(place.address, section);
        return row >= 0 && sectionOfRow(row) == section ? row : -1;
    }
    const int row = place.address < headerRows.size() ? headerRow(int(place.address)) : -1;
    const RowKind kind = place.kind == Place::SectionName ? SectionRow : SymbolRow;
    return row >= 0 && rowKind(row) == kind && sectionOfRow(row) == section ? row : -1;
}

void DisassemblyListModel::setSymbolNote(std::function<QString(int row)> note)
{
    symbolNote = std::move(note);
}

QVariant DisassemblyListModel::_symbolToolTip(int row, const QVariant& nameTip) const
{
    const QString note = symbolNote ? symbolNote(row) : QString();
    if (note.isEmpty())
        return nameTip;
    const QString name = nameTip.toString();
    return name.isEmpty() ? note : name + QLatin1Char('\n') + note;
}

QString DisassemblyListModel::rowText(int row) const
{
    if (row < 0 || size_t(row) >= totalRows)
        return QString();
    return _text(_rowAt(row));
}

QString DisassemblyListModel::annotation(int row) const
{
    if (row < 0 || size_t(row) >= totalRows)
        return QString();
    return QString::fromUtf8(_annotationBytes(_rowAt(row)));
}

QString DisassemblyListModel::_annotation(Row row) const
{
    return shownAnnotation(_annotationBytes(row));
}

QByteArray DisassemblyListModel::_annotationBytes(Row row) const
{
    if (_kindOf(row) != InstructionRow)
        return QByteArray();
    return _annotationBytes(row.code->at(row.index), size_t(row.word >> kindBits));
}

// A data row is no instruction: not even a relocation in it annotates it.
QByteArray DisassemblyListModel::_annotationBytes(const elfObjectDisas& record, size_t section) const
{
    if (!annotations || section >= annotatedSections.size() || record.kind == InstructionKind::Data)
        return QByteArray();
    return annotations->annotation(annotatedSections[section], record.address,
                                   uint64_t(std::max<long long>(record.size, 0)), record.targetUse, record.target);
}

std::optional<quint64> DisassemblyListModel::followTarget(int row, int* section) const
{
    const std::optional<Instruction> instruction = instructionAt(row);
    if (!instruction || instruction->kind == InstructionKind::Data)
        return std::nullopt;
    const int own = sectionOfRow(row);
    const uint64_t size = uint64_t(std::max<long long>(instruction->size, 0));
    const bool annotated = annotations && size_t(own) < annotatedSections.size();
    if (annotated && !annotations->relocationsAt(annotatedSections[size_t(own)], instruction->address, size).empty()) {
        const std::optional<CodeAnnotations::Destination> destination =
            annotations->relocatedDestination(annotatedSections[size_t(own)], instruction->address, size);
        const auto listed = destination ? std::find(annotatedSections.begin(), annotatedSections.end(),
                                                    destination->section)
                                        : annotatedSections.end();
        if (listed == annotatedSections.end())
            return std::nullopt;
        if (section)
            *section = int(listed - annotatedSections.begin());
        return destination->address;
    }
    if (instruction->targetUse == TargetUse::None)
        return std::nullopt;
    if (section)
        *section = own;
    return instruction->target;
}

int DisassemblyListModel::addressDigits() const
{
    return int(QByteArray::number(highestAddress, 16).size());
}

// A name matches as the file has it and, while names are shown demangled, as
// shown; an instruction by its text or its annotation, in either form too.
// Only the sizes are read, a symbol's run at a time, the symbols shared out
// among the threads.
int DisassemblyListModel::longestInstruction(int threads) const
{
    std::atomic<size_t> next{0};
    std::atomic<long long> longest{0};
    const auto work = [&] {
        long long mine = 0;
        for (size_t span = next++; span < addresses.all().size(); span = next++) {
            const AddressIndex::Span& run = addresses.all()[span];
            // A data row may be longer than any instruction: its record says so.
            for (qsizetype i = 0; i < qsizetype(run.rowCount); ++i) {
                const long long size = run.code->sizeAt(i);
                if (size > mine && run.code->at(i).kind != InstructionKind::Data)
                    mine = size;
            }
        }
        long long seen = longest.load();
        while (mine > seen && !longest.compare_exchange_weak(seen, mine)) {
        }
    };
    runShared(size_t(std::clamp<qint64>(threads, 1, std::max<qint64>(1, qint64(addresses.all().size()) / 64))), work);
    return int(std::min<long long>(longest.load(), 15));
}

DisassemblyListModel::FindResult DisassemblyListModel::findMatches(const QByteArray& needle, int start,
                                                                   bool forward, int threads,
                                                                   const std::atomic<bool>* cancel) const
{
    return finder->findMatches(needle, start, forward, threads, cancel);
}

int DisassemblyListModel::rowOfAddress(quint64 address)
{
    const QList<int> rows = rowsOfAddress(address);
    return rows.isEmpty() ? -1 : rows.first();
}

QList<int> DisassemblyListModel::rowsOfAddress(quint64 address)
{
    return addresses.rowsOf(address);
}

int DisassemblyListModel::rowOfAddressIn(quint64 address, int section)
{
    const QList<int> rows = rowsOfAddress(address);
    for (int row : rows) {
        if (sectionOfRow(row) == section)
            return row;
    }
    return rows.isEmpty() ? -1 : rows.first();
}

QByteArray DisassemblyListModel::rowsText(const QList<QPair<int, int>>& ranges, int threads,
                                          bool withAnnotations) const
{
    return DisassemblyText(*this).rowsText(ranges, threads, withAnnotations);
}

bool DisassemblyListModel::writeText(const QList<QPair<int, int>>& ranges, TextForm form, int threads,
                                     const std::function<bool(const QByteArray&)>& write,
                                     std::atomic<qint64>* rowsDone, const std::atomic<bool>* cancel) const
{
    return DisassemblyText(*this).writeText(ranges, form, threads, write, rowsDone, cancel);
}

void DisassemblyListModel::_demangleSymbols() const
{
    symbolNames.make(symbolRows.size(), [this](size_t i) -> const QByteArray& {
        return symbolAt(int(symbolRows[i]))->name;
    });
}

QList<int> DisassemblyListModel::rowsOfName(const QString& name, QStringList* names) const
{
    names->clear();
    QList<int> rows;
    const QByteArray bytes = name.toUtf8();
    for (const QByteArray& wanted : {bytes, bytes + "@plt"}) {
        for (uint32_t row : symbolRows) {
            if (symbolAt(int(row))->name == wanted)
                rows.append(int(row));
        }
        if (!rows.isEmpty()) {
            names->append(QString::fromUtf8(wanted));
            return rows;
        }
    }
    _demangleSymbols();
    // A template's demangled name begins with its return type.
    const QString withReturnType = QLatin1Char(' ') + name;
    for (size_t i = 0; i < symbolRows.size(); ++i) {
        const QString& base = symbolNames.base(i);
        if (base.isEmpty())
            continue;
        const QString& whole = symbolNames.whole(i);
        if (base == name || whole == name || base.endsWith(withReturnType)) {
            rows.append(int(symbolRows[i]));
            if (!names->contains(whole))
                names->append(whole);
        }
    }
    return rows;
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
        return shownName(recordOf<elfSymbol>(row.word)->name);
    case InstructionRow: {
        const Instruction instruction = read(row.code->at(row.index));
        return instructionRowText(instruction.address, instruction.bytes, instruction.text);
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
