#ifndef DISASSEMBLYLISTMODEL_H
#define DISASSEMBLYLISTMODEL_H

#include "addressindex.h"
#include "demangledsymbols.h"
#include "elfsymbolmodel.h"
#include "navigationhistory.h"

#include <QAbstractListModel>
#include <QByteArray>
#include <QByteArrayView>
#include <QFont>
#include <QHash>
#include <QList>
#include <QPair>
#include <QStringList>

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <vector>

class AsideWork;
class DisassemblyFind;
class CodeAnnotations;
class elfSymbol;

// The rows of the disassembly list: each section name, then each of its symbols'
// names followed by their instruction lines. Rows are formatted when the view
// asks for them, and a symbol's instruction rows are its store's own list,
// viewed, so a file with a million instructions costs a few words per symbol.
// The stores are read only then, and outlive this model: closing a file
// releases the windows first.
//
// The model hands its rows out in parts (the roles below) for the delegate to
// lay out, and as whole lines for the copy. Finding, going to an address or a
// name and following a reference read the records behind the rows, never their
// formatted texts. The find (DisassemblyFind), the texts for the copy and the
// export (DisassemblyText), the look-up by address (AddressIndex) and the
// demangled names (DemangledSymbols) are apart; the model answers for them.
// It includes nothing of the windows, so that all of it is tested without one.
class DisassemblyListModel : public QAbstractListModel
{
public:
    enum RowKind { SectionRow, SymbolRow, InstructionRow };
    // The parts of a row: its RowKind (int), the address of an instruction or
    // of a symbol's first instruction (qulonglong), an instruction's bytes as
    // text ("48 89 E5"), the instruction's text or the row's name, and what
    // the annotation column says of an instruction ("<printf@plt>"; an empty
    // text for none).
    enum Role { RowKindRole = Qt::UserRole + 1, AddressRole, BytesRole, TextRole, AnnotationRole };

    // What the rows read of an instruction record; the one place that reads one.
    struct Instruction
    {
        quint64 address = 0;
        long long size = 0;
        QByteArrayView bytes;
        QByteArrayView text;
        // What the decoder said of it; target counts only with a targetUse.
        InstructionKind kind = InstructionKind::Other;
        TargetUse targetUse = TargetUse::None;
        uint64_t target = 0;
    };
    static Instruction read(const elfObjectDisas& record);

    // A find over the whole list: the matching row reached first from the
    // start, its rank among all matching rows in list order (from 1) and the
    // number of matching rows. No row when none matches or the find was
    // cancelled.
    struct FindResult
    {
        int row = -1;
        qint64 rank = 0;
        qint64 count = 0;
        bool cancelled = false;
    };

    explicit DisassemblyListModel(QObject* parent = nullptr);
    ~DisassemblyListModel() override;

    // Building, before the model is given to a view: rows are added in display
    // order, best after room for all of them was made at once.
    void reserve(size_t sections, size_t symbols);
    // A section's row: its name, and its index in the file's section header
    // table, which tells sections of one name apart.
    void appendSection(const QByteArray& name, uint32_t fileSection);
    // Symbols, each followed by its instructions (code[i] for symbols[i], in
    // the order the decoder produced them; none for null). The lists are
    // viewed, not copied: they stay as they are while the model lives, as a
    // store's lists do.
    void appendSymbols(const QList<elfSymbol*>& symbols, const std::vector<const SymbolCode*>& code);

    // Where the annotations come from, once the rows are added; none without.
    // The annotations are read only while the model lives.
    void setAnnotations(const CodeAnnotations* annotations);

    int rowCount(const QModelIndex& parent = QModelIndex()) const override;
    QModelIndex index(int row, int column = 0, const QModelIndex& parent = QModelIndex()) const override;
    QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;

    // Demangles the symbol rows' names and gathers the names of the
    // annotations on a thread of its own, so that the first find or go-to
    // that needs them finds them made (or waits for the rest); waitForNames()
    // waits for it, and must be called before the stores go. A demangling
    // that runs out of memory there leaves the names as they are, and the
    // next look-up that needs them tries again.
    void demangleNamesAside();
    void waitForNames();

    // A line added below a symbol row's tooltip (its callers and references),
    // made when the tooltip is asked for; none while unset or empty.
    void setSymbolNote(std::function<QString(int row)> note);

    // The row's kind and record; a row out of range is a section row without a record.
    RowKind rowKind(int row) const;
    elfSymbol* symbolAt(int row) const;
    std::optional<Instruction> instructionAt(int row) const;
    // The address a symbol row stands for: its first instruction's, else its value.
    quint64 symbolAddress(int row) const;
    // One row of each kind the list has, for measuring rows.
    QList<int> sampleRows() const;

    // Sections, by their index in list order.
    int sectionCount() const;
    QByteArray sectionName(int section) const;
    // The section's index in the file's section header table; 0 out of range.
    uint32_t fileSection(int section) const;
    // The list section of a file's section, -1 for none; and of a place.
    int sectionOfFile(uint32_t fileSection) const;
    int sectionOfPlace(const Place& place) const;
    // The section a row lies in; -1 for an empty list.
    int sectionOfRow(int row) const;

    // Places: what a row is, kept across a rebuild of the list (see Place),
    // and the row it is now; -1 when the list no longer has it.
    Place placeOf(int row, int topRow) const;
    int rowOf(const Place& place);
    // The row's text, as the list shows it.
    QString rowText(int row) const;
    // The annotation of an instruction row, names as the file has them (the
    // column shows them as AnnotationRole gives them, demangled or not); empty
    // elsewhere.
    QString annotation(int row) const;
    // Where following the instruction of a row leads, and the list section to
    // look in first (*section, when given): the decoder's target of a direct
    // branch or a RIP-relative operand, in the row's section; in an object,
    // where a relocation fills the operand in, the place it makes the
    // instruction lead to, when a section of the list holds it. None for
    // other rows.
    std::optional<quint64> followTarget(int row, int* section = nullptr) const;
    // Hexadecimal digits of the highest instruction address: the width of the
    // address column.
    int addressDigits() const;
    // The size in bytes of the longest instruction, read by as many threads
    // as asked for: the width of the bytes column. 0 without instructions.
    int longestInstruction(int threads) const;

    // The first row from start on (forward) or back from it (backward), going
    // round past either end, whose name or instruction text contains the
    // folded needle (see foldedNeedle), and the count of such rows. As many
    // threads as asked for share the walk, with the same result for any
    // number; it stops early, cancelled, once *cancel is set.
    FindResult findMatches(const QByteArray& needle, int start, bool forward, int threads,
                           const std::atomic<bool>* cancel = nullptr) const;
    // The row of the instruction whose bytes hold address, the first one in
    // list order when overlapping symbols show it twice; -1 when no decoded
    // instruction does.
    int rowOfAddress(quint64 address);
    // For each section with an instruction holding address, the first such row
    // in it, in list order: an object file's sections all start at 0.
    QList<int> rowsOfAddress(quint64 address);
    // The row in that section, else the first in the others; -1 for none.
    int rowOfAddressIn(quint64 address, int section);
    // The texts of the rows of each range (first and last row, in list order),
    // one line each, in UTF-8; formatted by as many threads as asked for, with
    // the same result for any number. With annotations, an instruction that
    // has one gets it after a tab.
    QByteArray rowsText(const QList<QPair<int, int>>& ranges, int threads, bool withAnnotations = false) const;
    // The forms the rows are written in: as rowsText makes them, with or
    // without annotations, or as a listing that reads as objdump's (a line
    // "Disassembly of section NAME:" for a section, "ADDRESS <NAME>:" for a
    // symbol, and "  ADDRESS:<TAB>BYTES<TAB>TEXT ANNOTATION" for an
    // instruction, names in the form the windows show them).
    enum class TextForm { Rows, RowsWithAnnotations, Listing };
    // The texts of the ranges' rows in that form, handed to write in order a
    // piece of some thousands of rows at a time, while as many threads as
    // asked for format the next pieces; *rowsDone counts the rows handed on.
    // Stops, returning false, once *cancel is set or write returns false.
    bool writeText(const QList<QPair<int, int>>& ranges, TextForm form, int threads,
                   const std::function<bool(const QByteArray&)>& write, std::atomic<qint64>* rowsDone = nullptr,
                   const std::atomic<bool>* cancel = nullptr) const;
    // The symbol rows a typed name stands for: those named so, else those named
    // NAME@plt, else those whose demangled name, with or without its
    // parameters, is it. *names gets their distinct names, so that a caller can
    // tell an ambiguous name from a symbol shown twice.
    QList<int> rowsOfName(const QString& name, QStringList* names) const;
    // The index among the section and symbol rows, in list order, of the one
    // that heads row (the nearest at or above it); -1 for an empty list.
    int headerOf(int row) const;
    // The row of the section or symbol row of that index; -1 for none.
    int headerRow(int header) const;

private:
    friend class DisassemblyFind;
    friend class DisassemblyRowWords;
    friend class DisassemblyText;

    // The low bits of a row that hold its kind; the records they sit beside in the
    // row's word are aligned well past them.
    static constexpr int kindBits = 2;
    static constexpr uintptr_t kindMask = (uintptr_t(1) << kindBits) - 1;

    template<typename Record>
    static Record* recordOf(uintptr_t row)
    {
        return reinterpret_cast<Record*>(row & ~kindMask);
    }

    // A header row is one word: the address of its symbol record, or a
    // section's index shifted up, with the row's kind in the two low bits (the
    // records are aligned to at least four bytes). An instruction row is its
    // symbol's code and the instruction's index in it.
    using Word = uintptr_t;
    struct Row
    {
        Word word;
        const SymbolCode* code; // null for a section or symbol row
        qsizetype index;
    };

    // The rows in runs: a section's or a symbol's row alone, or a run of one
    // symbol's instruction rows, viewed in its store's list.
    // An instruction run's header word holds its list section above the
    // kind bits, for the annotations; a symbol's row notes its index among
    // the symbol rows, for the names demangled once.
    struct Segment
    {
        uint32_t firstRow;
        uint32_t rowCount;
        Word header;
        const SymbolCode* code; // null for a section or symbol row
        uint32_t symbol = 0;
    };

    // What a symbol's rows need of its instruction list.
    struct Run
    {
        const SymbolCode* code;
        uint32_t count;
        quint64 start;
        quint64 end;
        quint64 widest;
    };

    static Run _runOf(const SymbolCode* code);
    void _appendSymbol(elfSymbol* symbol, const Run& run);
    size_t _segmentOf(qint64 row) const;
    static Row _rowIn(const Segment& segment, qint64 offset);
    Row _rowAt(int row) const;
    template<typename Visit>
    qint64 _walk(qint64 row, qint64 count, Visit visit) const;
    QByteArray _annotationBytes(Row row) const;
    QByteArray _annotationBytes(const elfObjectDisas& record, size_t section) const;
    // The names of the symbol rows demangled, made once, by any thread, when
    // first needed; see symbolNames.
    void _demangleSymbols() const;
    QString _text(Row row) const;
    QVariant _part(Row row, int role) const;
    static int _kindOf(Row row);
    QVariant _font(Row row) const;
    QVariant _symbolToolTip(int row, const QVariant& nameTip) const;
    QString _annotation(Row row) const;

    std::vector<Segment> segments;
    size_t totalRows = 0;
    QList<QByteArray> sectionNames;
    std::vector<uint32_t> fileSections;
    const CodeAnnotations* annotations = nullptr;
    // The file's section index of each list section, for the annotations.
    std::vector<size_t> annotatedSections;
    // The section and symbol rows, ascending.
    std::vector<uint32_t> headerRows;
    std::vector<uint32_t> sectionRows;
    // The demangled names of the symbol rows, made on the first look-up of a
    // name no symbol has as it is or the first find while names are shown
    // demangled.
    DemangledSymbols symbolNames;
    std::unique_ptr<AsideWork> demangling;
    const std::unique_ptr<DisassemblyFind> finder;
    std::vector<uint32_t> symbolRows;
    AddressIndex addresses;
    unsigned long long highestAddress = 0;
    std::function<QString(int row)> symbolNote;
    QFont sectionFont;
    QFont symbolFont;
    QFont instructionFont;
};

// Hands visit the rows from row on, count of them, going down the list
// segment by segment; stops at the first for which visit returns true and
// returns how many rows came before it, or -1.
template<typename Visit>
inline qint64 DisassemblyListModel::_walk(qint64 row, qint64 count, Visit visit) const
{
    size_t at = _segmentOf(row);
    for (qint64 done = 0; done < count; ++at) {
        const Segment& segment = segments[at];
        const qint64 offset = row - segment.firstRow;
        const qint64 steps = std::min(qint64(segment.rowCount) - offset, count - done);
        for (qint64 i = 0; i < steps; ++i) {
            if (visit(_rowIn(segment, offset + i)))
                return done + i;
        }
        done += steps;
        row += steps;
    }
    return -1;
}

// What the classes that walk a list's rows beside it (its find, its texts)
// read of a row's word.
class DisassemblyRowWords
{
protected:
    using Row = DisassemblyListModel::Row;
    static constexpr int kindBits = DisassemblyListModel::kindBits;
    static constexpr uintptr_t kindMask = DisassemblyListModel::kindMask;
    static constexpr DisassemblyListModel::RowKind SectionRow = DisassemblyListModel::SectionRow;
    static constexpr DisassemblyListModel::RowKind SymbolRow = DisassemblyListModel::SymbolRow;
    template<typename Record>
    static Record* recordOf(uintptr_t row)
    {
        return DisassemblyListModel::recordOf<Record>(row);
    }
};

#endif // DISASSEMBLYLISTMODEL_H
