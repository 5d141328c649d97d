#include "disassemblylistmodel.h"

#include "codeannotations.h"
#include "demangling.h"
#include "disassemblysearch.h"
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

bool holds(const DisassemblyListModel::Instruction& instruction, quint64 address)
{
    return address >= instruction.address && instruction.size > 0 &&
           address - instruction.address < quint64(instruction.size);
}

} // namespace

DisassemblyListModel::Instruction DisassemblyListModel::read(const elfObjectDisas& record)
{
    return {record.address, record.size, record.opcodes, record.code, record.kind, record.targetUse, record.target};
}

DisassemblyListModel::DisassemblyListModel(QObject* parent)
    : QAbstractListModel(parent), sectionFont(rowFont(true)), symbolFont(rowFont(false)),
      instructionFont(QFontDatabase::systemFont(QFontDatabase::FixedFont))
{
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
            _gatherTargetNames(demangledNamesShown(), 8);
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
    spans.reserve(spans.size() + symbols);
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
    spans.push_back({run.start, run.end, uint32_t(totalRows), run.count, run.code,
                     int(sectionNames.size()) - 1});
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

int DisassemblyListModel::sectionRow(int section) const
{
    return section >= 0 && size_t(section) < sectionRows.size() ? int(sectionRows[size_t(section)]) : -1;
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
        for (size_t span = next++; span < spans.size(); span = next++) {
            const Span& run = spans[span];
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
    runShared(size_t(std::clamp<qint64>(threads, 1, std::max<qint64>(1, qint64(spans.size()) / 64))), work);
    return int(std::min<long long>(longest.load(), 15));
}

DisassemblyListModel::FindPass::FindPass(const QByteArray& folded, bool demangledToo, bool branchNamesToo)
    : needle(folded), demangled(demangledToo), branchNames(branchNamesToo), memo(4096)
{
    for (char c : folded)
        nameOnly = nameOnly && c != '<' && c != '>' && c != '+' && c != '-';
}

bool DisassemblyListModel::_matches(Row row, FindPass& pass) const
{
    const QByteArray& needle = pass.needle;
    switch (row.word & kindMask) {
    case SectionRow: {
        const QByteArray& name = sectionNames.at(qsizetype(row.word >> kindBits));
        return containsFolded(name.constData(), name.size(), needle);
    }
    case SymbolRow: {
        const QByteArray& name = recordOf<elfSymbol>(row.word)->name;
        if (containsFolded(name.constData(), name.size(), needle))
            return true;
        if (!pass.demangled)
            return false;
        const QByteArray& readable = demangledTexts[size_t(row.index)];
        return containsFolded(readable.constData(), readable.size(), needle);
    }
    default: {
        const elfObjectDisas record = row.code->at(row.index);
        return containsFolded(record.code.constData(), record.code.size(), needle) ||
               _annotationMatches(row, record, pass);
    }
    }
}

// Only instructions with a target or a relocation have an annotation; the
// others cost no look-up. Without a relocation the annotation names the
// target alone, so a target met again gives the answer it gave.
bool DisassemblyListModel::_annotationMatches(Row row, const elfObjectDisas& record, FindPass& pass) const
{
    const size_t section = size_t(row.word >> kindBits);
    if (!annotations || section >= annotatedSections.size())
        return false;
    const bool relocated =
        !annotations
             ->relocationsAt(annotatedSections[section], record.address, uint64_t(std::max<long long>(record.size, 0)))
             .empty();
    if (relocated)
        return _annotationTextMatches(_annotationBytes(record, section), pass);
    if (record.targetUse == TargetUse::None || (record.targetUse == TargetUse::Branch && !pass.branchNames))
        return false;
    const uint64_t target = record.target;
    FindPass::Memo& memo = pass.memo[size_t((target ^ (target >> 11) ^ (section << 7)) & (pass.memo.size() - 1))];
    if (memo.target != target || memo.section != section)
        memo = {target, section, _annotationTextMatches(_annotationBytes(record, section), pass)};
    return memo.matches;
}

// The demangled form shares what lies around the name with the form checked
// first, so a needle without those characters can only match in the name.
bool DisassemblyListModel::_annotationTextMatches(const QByteArray& annotation, const FindPass& pass) const
{
    if (containsFolded(annotation.constData(), annotation.size(), pass.needle))
        return true;
    if (!pass.demangled || !annotation.contains("_Z"))
        return false;
    const auto known = [this](const QByteArray& name) {
        const auto found = demangledIndex.constFind(name);
        return found == demangledIndex.constEnd() ? QByteArray() : demangledTexts[*found];
    };
    const qsizetype close = annotation.indexOf('>');
    // Only a place alone shares all but its name with the demangled form.
    if (pass.nameOnly && annotation.startsWith("<_Z") && close == annotation.size() - 1) {
        QByteArray name = annotation.mid(1, close - 1);
        const qsizetype distance = std::max(name.lastIndexOf("+0x"), name.lastIndexOf("-0x"));
        if (distance > 0)
            name.truncate(distance);
        QByteArray readable = known(name);
        if (readable.isEmpty())
            readable = demangledName(name).toUtf8();
        return containsFolded(readable.constData(), readable.size(), pass.needle);
    }
    const QByteArray readable = demangledAnnotation(annotation, known);
    return containsFolded(readable.constData(), readable.size(), pass.needle);
}

// The names are viewed where the annotations keep them; only the C++ names
// that no symbol row has are demangled here, by as many threads as asked for.
void DisassemblyListModel::_gatherTargetNames(bool demangled, int threads) const
{
    std::call_once(targetNamesGathered, [this] {
        if (annotations)
            annotations->names().visitNames([this](const QByteArray& name) { targetNames.push_back(&name); });
    });
    if (!demangled)
        return;
    _demangleSymbols();
    std::call_once(targetNamesDemangled, [this, threads] {
        std::vector<QByteArray> readable(targetNames.size());
        const size_t piece = 4096;
        std::atomic<size_t> next{0};
        // A code piece's name "NAME+0xN" is shown with NAME demangled.
        const auto work = [&] {
            for (size_t begin = next.fetch_add(piece); begin < targetNames.size(); begin = next.fetch_add(piece)) {
                for (size_t i = begin; i < std::min(targetNames.size(), begin + piece); ++i) {
                    const QByteArray& whole = *targetNames[i];
                    if (!whole.startsWith("_Z"))
                        continue;
                    const qsizetype distance = whole.lastIndexOf("+0x");
                    const QByteArray name = distance > 0 ? whole.left(distance) : whole;
                    const auto known = demangledIndex.constFind(name);
                    readable[i] = known != demangledIndex.constEnd() ? demangledTexts[*known]
                                                                     : demangledName(name).toUtf8();
                }
            }
        };
        runShared(std::clamp<size_t>(targetNames.size() / piece, 1, size_t(std::max(threads, 1))), work);
        for (QByteArray& text : readable) {
            if (!text.isEmpty())
                demangledTargetNames.push_back(std::move(text));
        }
    });
}

namespace {

const QByteArray& nameOf(const QByteArray* name)
{
    return *name;
}

const QByteArray& nameOf(const QByteArray& name)
{
    return name;
}

// Whether any of the names holds the needle, the names shared among threads.
template<typename Name>
bool anyHolds(const std::vector<Name>& names, const QByteArray& needle, int threads)
{
    const size_t piece = 4096;
    std::atomic<size_t> next{0};
    std::atomic<bool> found{false};
    const auto work = [&] {
        for (size_t begin = next.fetch_add(piece); begin < names.size() && !found.load();
             begin = next.fetch_add(piece)) {
            for (size_t i = begin; i < std::min(names.size(), begin + piece); ++i) {
                const QByteArray& name = nameOf(names[i]);
                if (containsFolded(name.constData(), name.size(), needle)) {
                    found = true;
                    return;
                }
            }
        }
    };
    runShared(std::clamp<size_t>(names.size() / piece, 1, size_t(std::max(threads, 1))), work);
    return found.load();
}

} // namespace

// A branch's annotation is "<NAME>" or "<NAME+0xN>", NAME one of the target
// names or its demangled form. A needle without '<', '>' or '+' that is no
// run of hexadecimal digits and 'x' can only lie inside NAME: when no name
// holds it, no branch's annotation does.
bool DisassemblyListModel::_branchNamesMayMatch(const QByteArray& needle, bool demangled, int threads) const
{
    if (!annotations)
        return false;
    bool offsetLike = true;
    for (char c : needle) {
        if (c == '<' || c == '>' || c == '+')
            return true;
        offsetLike = offsetLike && ((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || c == 'x');
    }
    if (offsetLike)
        return true;
    _gatherTargetNames(demangled, threads);
    return anyHolds(targetNames, needle, threads) || (demangled && anyHolds(demangledTargetNames, needle, threads));
}

// Steps are counted from start in the direction of the walk: step k is the
// row k rows after (or before) start, round past the end. Returns the first
// step in [from, to) whose row matches, or -1.
qint64 DisassemblyListModel::_firstMatch(const QByteArray& needle, qint64 start, bool forward, qint64 from,
                                         qint64 to, bool demangled, bool branchNames) const
{
    const qint64 count = qint64(totalRows);
    FindPass pass(needle, demangled, branchNames);
    for (qint64 step = from; step < to;) {
        qint64 row = forward ? start + step : start - step;
        if (row >= count)
            row -= count;
        else if (row < 0)
            row += count;
        // The rows up to the end of the list, or up to to, follow each other.
        const qint64 run = std::min(to - step, forward ? count - row : row + 1);
        const qint64 found = _walk(row, run, forward, [&](Row at) { return _matches(at, pass); });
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

    const bool demangled = demangledNamesShown();
    if (demangled)
        _demangleSymbols();
    const bool branchNames = _branchNamesMayMatch(needle, demangled, threads);
    const qint64 nearby =
        _firstMatch(needle, first, forward, 0, std::min(pieceSteps, count), demangled, branchNames);
    if (nearby >= 0 || count <= pieceSteps)
        return nearby < 0 ? -1 : rowOf(nearby);

    const size_t pieces = size_t((count - 1) / pieceSteps); // after the first
    std::vector<qint64> matches(pieces, -1);
    std::atomic<size_t> next{0};
    std::atomic<size_t> earliest{pieces};
    const auto work = [&] {
        for (size_t piece = next++; piece < pieces && piece < earliest.load(); piece = next++) {
            const qint64 from = qint64(piece + 1) * pieceSteps;
            matches[piece] =
                _firstMatch(needle, first, forward, from, std::min(from + pieceSteps, count), demangled, branchNames);
            if (matches[piece] < 0)
                continue;
            size_t seen = earliest.load();
            while (piece < seen && !earliest.compare_exchange_weak(seen, piece)) {
            }
        }
    };
    runShared(size_t(std::max<qint64>(1, std::min<qint64>(threads, qint64(pieces)))), work);
    for (qint64 match : matches) {
        if (match >= 0)
            return rowOf(match);
    }
    return -1;
}

DisassemblyListModel::PieceMatches DisassemblyListModel::_matchesIn(const QByteArray& needle, qint64 begin,
                                                                    qint64 end, bool demangled,
                                                                    bool branchNames) const
{
    PieceMatches matches;
    FindPass pass(needle, demangled, branchNames);
    qint64 row = begin;
    _walk(begin, end - begin, true, [&](Row at) {
        if (_matches(at, pass)) {
            ++matches.count;
            if (matches.first < 0)
                matches.first = row;
            matches.last = row;
        }
        ++row;
        return false;
    });
    return matches;
}

// Every row is walked, in pieces that threads take in turn, each noting its
// piece's count and first and last matches in a slot of its own; one piece
// boundary lies at the start, so that the pieces at or after it (going
// forward) or before it (going backward) give the match and its rank.
DisassemblyListModel::FindResult DisassemblyListModel::findMatches(const QByteArray& needle, int start,
                                                                   bool forward, int threads,
                                                                   const std::atomic<bool>* cancel) const
{
    FindResult result;
    const qint64 count = qint64(totalRows);
    if (needle.isEmpty() || count == 0)
        return result;
    const qint64 first = std::clamp<qint64>(start, 0, count - 1);
    // Going forward the start row is the first looked at; going backward it is
    // the last of the rows before the cut.
    const qint64 cut = forward ? first : first + 1;
    const qint64 pieceRows = 65536;
    const bool demangled = demangledNamesShown();
    if (demangled)
        _demangleSymbols();
    const bool branchNames = _branchNamesMayMatch(needle, demangled, threads);
    std::vector<std::pair<qint64, qint64>> pieces;
    for (qint64 begin = 0; begin < count;) {
        qint64 end = std::min(begin + pieceRows, count);
        if (begin < cut && cut < end)
            end = cut;
        pieces.push_back({begin, end});
        begin = end;
    }
    std::vector<PieceMatches> matches(pieces.size());
    std::atomic<size_t> next{0};
    std::atomic<bool> stopped{false};
    const auto work = [&] {
        for (size_t piece = next++; piece < pieces.size(); piece = next++) {
            if (cancel && cancel->load()) {
                stopped = true;
                return;
            }
            matches[piece] = _matchesIn(needle, pieces[piece].first, pieces[piece].second, demangled, branchNames);
        }
    };
    runShared(size_t(std::max<qint64>(1, std::min<qint64>(threads, qint64(pieces.size())))), work);
    if (stopped) {
        result.cancelled = true;
        return result;
    }

    std::vector<qint64> before(pieces.size() + 1, 0);
    for (size_t i = 0; i < pieces.size(); ++i)
        before[i + 1] = before[i] + matches[i].count;
    result.count = before.back();
    if (result.count == 0)
        return result;
    const auto take = [&](size_t piece, bool firstOfPiece) {
        result.row = int(firstOfPiece ? matches[piece].first : matches[piece].last);
        result.rank = before[piece] + (firstOfPiece ? 1 : matches[piece].count);
    };
    const size_t cutPiece = size_t(std::find_if(pieces.begin(), pieces.end(),
                                                [&](const std::pair<qint64, qint64>& p) { return p.first >= cut; }) -
                                   pieces.begin());
    // Round the ends: forward the pieces from the cut on, then those before it;
    // backward the pieces before the cut, last first, then those after it.
    for (size_t step = 0; step < pieces.size(); ++step) {
        const size_t piece = forward ? (cutPiece + step) % pieces.size()
                                     : (cutPiece + pieces.size() - 1 - step) % pieces.size();
        if (matches[piece].count > 0) {
            take(piece, forward);
            break;
        }
    }
    return result;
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
    if (low == 0 || !holds(read(span.code->at(low - 1)), address))
        return -1;
    return int(span.firstRow + uint32_t(low - 1));
}

int DisassemblyListModel::rowOfAddress(quint64 address)
{
    const QList<int> rows = rowsOfAddress(address);
    return rows.isEmpty() ? -1 : rows.first();
}

QList<int> DisassemblyListModel::rowsOfAddress(quint64 address)
{
    if (!spansSorted)
        _sortSpans();
    size_t i = size_t(std::upper_bound(spans.begin(), spans.end(), address,
                                       [](quint64 a, const Span& span) { return a < span.start; }) -
                      spans.begin());
    // The first row of each section, by section.
    std::vector<std::pair<int, int>> found;
    while (i > 0 && reachUpTo[i - 1] > address) {
        const Span& span = spans[--i];
        if (address >= span.end)
            continue;
        const int row = _rowInSpan(span, address);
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

int DisassemblyListModel::rowOfAddressIn(quint64 address, int section)
{
    const QList<int> rows = rowsOfAddress(address);
    for (int row : rows) {
        if (sectionOfRow(row) == section)
            return row;
    }
    return rows.isEmpty() ? -1 : rows.first();
}

QByteArray DisassemblyListModel::_linesOf(const QList<QPair<int, int>>& ranges, bool withAnnotations) const
{
    QByteArray lines;
    for (const QPair<int, int>& range : ranges) {
        _walk(range.first, qint64(range.second) - range.first + 1, true, [&](Row row) {
            lines += _text(row).toUtf8();
            const QString annotation = withAnnotations ? _annotation(row) : QString();
            if (!annotation.isEmpty())
                lines += '\t' + annotation.toUtf8();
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
QByteArray DisassemblyListModel::rowsText(const QList<QPair<int, int>>& ranges, int threads,
                                          bool withAnnotations) const
{
    const std::vector<QList<QPair<int, int>>> pieces = this->pieces(ranges, 16384);
    std::vector<QByteArray> texts(pieces.size());
    std::atomic<size_t> next{0};
    const auto work = [&] {
        for (size_t piece = next++; piece < pieces.size(); piece = next++)
            texts[piece] = _linesOf(pieces[piece], withAnnotations);
    };
    runShared(size_t(std::max<qint64>(1, std::min<qint64>(threads, qint64(pieces.size())))), work);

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

// A big C++ program has a few hundred thousand names: they are demangled by
// the shared threads, each name by one of them.
void DisassemblyListModel::_demangleSymbols() const
{
    std::call_once(symbolsDemangled, [this] {
        const size_t count = symbolRows.size();
        demangledBases.resize(count);
        demangledWholes.resize(count);
        demangledTexts.resize(count);
        const size_t piece = 4096;
        std::atomic<size_t> next{0};
        const auto work = [&] {
            for (size_t begin = next.fetch_add(piece); begin < count; begin = next.fetch_add(piece)) {
                for (size_t i = begin; i < std::min(count, begin + piece); ++i) {
                    DemangledForms forms = demangledForms(symbolAt(int(symbolRows[i]))->name);
                    demangledTexts[i] = forms.whole.toUtf8();
                    demangledBases[i] = std::move(forms.base);
                    demangledWholes[i] = std::move(forms.whole);
                }
            }
        };
        runShared(std::clamp<size_t>(count / piece, 1, 8), work);
        for (size_t i = 0; i < count; ++i) {
            if (!demangledTexts[i].isEmpty())
                demangledIndex.insert(symbolAt(int(symbolRows[i]))->name, i);
        }
    });
}

std::vector<QList<QPair<int, int>>> DisassemblyListModel::pieces(const QList<QPair<int, int>>& ranges,
                                                                int rowsPerPiece) const
{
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
    return pieces;
}

namespace {

const char* const hexDigits = "0123456789abcdef";

// "  401136:\t48 89 e5 ...\t": the address right-aligned in at least eight
// places, the bytes padded to column characters, in one write.
void appendInstructionStart(QByteArray* out, unsigned long long address, QByteArrayView bytes, int column)
{
    char line[16 + 2 + 3 * 16 + 64];
    char digits[16];
    int count = 0;
    do {
        digits[count++] = hexDigits[address & 0xf];
        address >>= 4;
    } while (address != 0 && count < 16);
    int at = 0;
    for (int pad = count; pad < 8; ++pad)
        line[at++] = ' ';
    while (count > 0)
        line[at++] = digits[--count];
    line[at++] = ':';
    line[at++] = '\t';
    const qsizetype shown = std::min<qsizetype>(bytes.size(), 16);
    for (qsizetype i = 0; i < shown; ++i) {
        const unsigned char byte = static_cast<unsigned char>(bytes[i]);
        line[at++] = hexDigits[byte >> 4];
        line[at++] = hexDigits[byte & 0xf];
        line[at++] = ' ';
    }
    for (qsizetype pad = 3 * shown; pad < std::min(column, 3 * 16); ++pad)
        line[at++] = ' ';
    line[at++] = '\t';
    out->append(line, at);
}

qint64 rowsIn(const QList<QPair<int, int>>& piece)
{
    qint64 rows = 0;
    for (const QPair<int, int>& range : piece)
        rows += qint64(range.second) - range.first + 1;
    return rows;
}

} // namespace

// A piece's names are demangled through a cache of its own: a piece of code
// calls the same few functions again and again.
QByteArray DisassemblyListModel::_listingOf(const QList<QPair<int, int>>& ranges, int byteColumn) const
{
    const bool demangled = demangledNamesShown();
    QHash<QByteArray, QByteArray> readable;
    const auto shown = [&](const QByteArray& annotation) -> QByteArray {
        if (!demangled || !annotation.contains("_Z"))
            return annotation;
        auto known = readable.constFind(annotation);
        if (known == readable.constEnd()) {
            const QByteArray form = demangledAnnotation(annotation, [this](const QByteArray& name) {
                const auto found = demangledIndex.constFind(name);
                return found == demangledIndex.constEnd() ? QByteArray() : demangledTexts[*found];
            });
            known = readable.insert(annotation, form.isEmpty() ? annotation : form);
        }
        return *known;
    };
    QByteArray lines;
    lines.reserve(qsizetype(rowsIn(ranges)) * 64);
    for (const QPair<int, int>& range : ranges) {
        int at = range.first;
        _walk(range.first, qint64(range.second) - range.first + 1, true, [&](Row row) {
            const size_t section = size_t(row.word >> kindBits);
            switch (row.word & kindMask) {
            case SectionRow:
                lines += "\nDisassembly of section " + sectionNames.at(qsizetype(row.word >> kindBits)) + ":\n";
                break;
            case SymbolRow:
                lines += '\n' + QByteArray::number(symbolAddress(at), 16).rightJustified(16, '0');
                lines += " <" + shownName(recordOf<elfSymbol>(row.word)->name).toUtf8() + ">:\n";
                break;
            default: {
                const elfObjectDisas record = row.code->at(row.index);
                appendInstructionStart(&lines, record.address, record.opcodes, byteColumn);
                lines.append(record.code.data(), record.code.size());
                const QByteArray annotation = _annotationBytes(record, section);
                if (!annotation.isEmpty())
                    lines += ' ' + shown(annotation);
                lines += '\n';
            }
            }
            ++at;
            return false;
        });
    }
    return lines;
}

// Pieces are formatted a batch at a time, a few for each thread, and handed
// to write in order on a thread of their own while the next batch is
// formatted, so that the work never holds more than two batches' text.
bool DisassemblyListModel::writeText(const QList<QPair<int, int>>& ranges, TextForm form, int threads,
                                     const std::function<bool(const QByteArray&)>& write,
                                     std::atomic<qint64>* rowsDone, const std::atomic<bool>* cancel) const
{
    const std::vector<QList<QPair<int, int>>> all = pieces(ranges, 16384);
    const int workers = std::max(1, threads);
    const size_t batch = size_t(4 * workers);
    const int byteColumn = form == TextForm::Listing ? 3 * std::max(1, longestInstruction(workers)) : 0;
    // The symbols' names, demangled once, name most annotations.
    if (form == TextForm::Listing && demangledNamesShown())
        _demangleSymbols();
    const auto cancelled = [cancel] { return cancel && cancel->load(); };
    std::vector<QByteArray> written;
    size_t writtenFirst = 0;
    bool writeFailed = false;
    // What the writer throws comes out of its join, once it has stopped.
    std::optional<AsideWork> writer;
    const auto joinWriter = [&] {
        if (writer) {
            writer->join();
            writer.reset();
        }
    };
    const auto writeBatch = [&] {
        for (size_t piece = 0; piece < written.size() && !writeFailed; ++piece) {
            writeFailed = cancelled() || !write(written[piece]);
            written[piece] = QByteArray();
            if (!writeFailed && rowsDone)
                rowsDone->fetch_add(rowsIn(all[writtenFirst + piece]));
        }
    };
    for (size_t first = 0; first < all.size() && !cancelled(); first += batch) {
        const size_t count = std::min(batch, all.size() - first);
        std::vector<QByteArray> texts(count);
        std::atomic<size_t> next{0};
        const auto work = [&] {
            for (size_t piece = next++; piece < count && !cancelled(); piece = next++) {
                const QList<QPair<int, int>>& rows = all[first + piece];
                texts[piece] = form == TextForm::Listing ? _listingOf(rows, byteColumn)
                                                         : _linesOf(rows, form == TextForm::RowsWithAnnotations);
            }
        };
        runShared(size_t(std::min<qint64>(workers, qint64(count))), work);
        joinWriter();
        if (writeFailed)
            return false;
        written = std::move(texts);
        writtenFirst = first;
        writer.emplace(writeBatch);
    }
    joinWriter();
    return !writeFailed && !cancelled();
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
        const QString& base = demangledBases[i];
        if (base.isEmpty())
            continue;
        if (base == name || demangledWholes[i] == name || base.endsWith(withReturnType)) {
            rows.append(int(symbolRows[i]));
            if (!names->contains(demangledWholes[i]))
                names->append(demangledWholes[i]);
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
