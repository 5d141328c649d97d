#ifndef MDIELFDISASSEMBLED_H
#define MDIELFDISASSEMBLED_H

#include "disassemblylistmodel.h"
#include "navigationhistory.h"
#include "referencelookup.h"

#include <QList>
#include <QMdiSubWindow>
#include <QMimeData>
#include <QPointer>

#include <elf.h>

#include <cstdint>
#include <vector>

class QModelIndex;
class QSplitter;
class QTimer;
class QTreeView;
class BackgroundFind;
class ElfData;
class InputBar;
class InstructionDelegate;
class JumpGutter;
class ProjectElf;
class ReferencesDialog;
class RowView;
class RowsJob;
class SectionTreeModel;
class elfObjectDisas;
class elfSymbol;

// The "Disassembly" sub-window: the sections and their symbols in a tree on the
// left, every section, symbol and instruction line in the list on the right,
// a splitter between them.
//
// The tree leads the list and follows it: activating an entry brings its row
// to the top of the list; moving in the list makes the symbol that holds the
// current row the tree's current entry. Ctrl+F (or typing in the list) opens
// a find bar, Ctrl+G a go-to bar (an address, a symbol name, NAME+0xN), Enter
// or a double-click follows a call, jump or RIP-relative reference, Alt+Left
// and Alt+Right (and the mouse's back and forward buttons) go back and forward
// through the places visited. Rows can be selected and copied as text.
class MdiElfDisassembled : public QMdiSubWindow
{
    Q_OBJECT
public:
    explicit MdiElfDisassembled(ProjectElf* openProject);
    ~MdiElfDisassembled() override;

    // One instruction as a list row: tab, address, tab, bytes padded to 60
    // characters, tab, instruction text.
    static QString sanitizeASMCode(elfObjectDisas* record);

    // What the bars and keys do, each from the current row and each returning
    // whether it moved there; a move is a place of the history.
    // The next (or previous) row whose name or instruction text contains the
    // needle, ASCII case ignored, going round the ends of the list; walked on
    // the calling thread, where the find bar walks in the background.
    bool findNext(const QString& needle, bool forward);
    // A symbol's name row (NAME, NAME@plt, a demangled name), the row of the
    // instruction that holds a hexadecimal address ("401136" or "0x401136"),
    // or of NAME+0xN.
    bool goTo(const QString& input);
    // The row of the address a call, jump or RIP-relative operand of the
    // instruction in row refers to, as the decoder found it.
    bool follow(int row);
    // "References to…" the place, in the references dialog; false when the
    // file's code has no references at all.
    bool showReferences(const ReferenceTarget& target);
    // What the list's row refers to (its instruction's target, or the
    // instruction or entry itself), as key X asks for it.
    bool showReferencesOfRow(int row);
    // The dialog, once a first "References to…" made it; else null.
    ReferencesDialog* referencesDialog() const;
    // The current row of the list, or -1.
    int currentRow() const;
    // Where the list is: the current row, or the top row while none is current.
    Place currentPlace() const;
    const NavigationHistory& history() const;
    // Cancels the find and the copy or export under way and waits for their
    // work to stop; the model's stores may go after that.
    void stopBackgroundWork();
    // Writes the selection (when more than a row is selected), else the whole
    // listing, to the file at path in objdump's form, beside the windows with
    // its progress shown; textWritten() tells the end. False, with the reason
    // in *error, when the file cannot be made or a copy or export still runs.
    bool exportListing(const QString& path, QString* error = nullptr);
    // Whether a copy or an export runs.
    bool writingText() const;
    // Says in the go-to bar what a followed operand's target is.
    void explainTarget(const QString& text);

signals:
    // What the current row is, in one line for the main window's status bar.
    void placeDescribed(const QString& text);
    // A copy or an export ended: completed, or cancelled or failed.
    void textWritten(bool completed);
    // "Show bytes" (Ctrl+B) on a row: its instruction's section (by index),
    // address and size (a symbol row's first instruction).
    void bytesRequested(quint32 section, quint64 address, quint64 size);
    // A followed operand leads where no decoded code is: to data, perhaps.
    void dataFollowed(quint64 address);
    // Enter or a double-click on an instruction without a target whose
    // operand is an absolute number ("mov $0x404028,%edi"): the number, which
    // may be the address of data.
    void absoluteFollowed(quint64 address);

public slots:
    // Makes this window the area's current one at the instruction that holds
    // address in the section of that index, else in another one; false when no
    // decoded code holds it. Shown as a visit.
    bool showAddress(quint32 section, uint64_t address);
    // "References to…" a symbol of the file's tables (a function or a data
    // object), at tableIndex in the static symbols (-1 for a dynamic one).
    void showReferencesOfSymbol(const elfSymbol* symbol, int tableIndex);
    // "Export listing…": asks where, then exports.
    void askExportListing();

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private slots:
    void _openFind();
    void _findEdited(const QString& text);
    void _startIncrementalFind();
    void _findFound(quint64 request, int row, qint64 rank, qint64 count);
    void _findOutOfMemory(quint64 request);
    void _findNext();
    void _findPrevious();
    void _closeFind();
    void _openGoTo();
    void _goToEntered();
    void _closeGoTo();
    void _goBack();
    void _goForward();
    void _treeEntryActivated(const QModelIndex& entry);
    void _listCurrentChanged(const QModelIndex& current, const QModelIndex& previous);
    void _followIndex(const QModelIndex& index);
    void _followArrow(int sourceRow, int targetRow);
    void _copyRows();
    void _copyRowsWithAnnotations();
    void _copyAddresses();
    void _showBytes();
    void _referencesOfCurrentRow();
    void _referencesOfTreeItem();
    void _followReference(int row, quint32 section, quint64 address);

private:
    // What a find result answers: the find bar's typing, or a step from a row.
    enum class FindStep { Incremental, Forward, Backward };

    void _buildPanes();
    void _buildActions();
    void _addAction(QWidget* owner, const QString& text, const QList<QKeySequence>& keys, const char* slot);
    void _fill(ElfData* elf);
    void _findSections(ElfData* elf);

    void _visit(int row);
    void _show(int row, int topOffset = 0);
    void _stepFind(bool forward);
    void _showFindResult(FindStep step, int from, int row, qint64 rank, qint64 count);
    bool _goToAddress(quint64 address, int section);
    bool _goToName(const QString& name, quint64 offset, bool withOffset);
    int _inSectionFirst(const QList<int>& rows, int section) const;
    void _offerOtherSections(quint64 address, const QList<int>& rows);
    void _nextCandidate();
    QList<QPair<int, int>> _selectedRanges() const;
    void _copyAside(const QList<QPair<int, int>>& ranges, DisassemblyListModel::TextForm form);
    void _endRowsJob();
    void _reportMissingCode(quint64 address);
    QString _describe(int row) const;
    void _buildReferences();
    QString _referenceNote(int row) const;

    ProjectElf* project;
    RowView* listView;
    QTreeView* treeSections;
    DisassemblyListModel* itemModel;
    InstructionDelegate* delegate = nullptr;
    JumpGutter* jumpGutter = nullptr;
    QSplitter* splitter = nullptr;
    InputBar* findBar = nullptr;
    InputBar* goToBar = nullptr;
    // The sections and their symbols, over the list's section and symbol rows.
    SectionTreeModel* treeModel = nullptr;
    // The header of each of the list's sections, for file offsets.
    std::vector<Elf64_Shdr> sectionHeaders;
    NavigationHistory places;
    // The find bar's walks, and the pause after a key before one starts on a
    // big list.
    BackgroundFind* finder = nullptr;
    QTimer* findPause = nullptr;
    FindStep pendingStep = FindStep::Incremental;
    int pendingFrom = 0;
    // Where incremental finding starts, and whether its moves since the find
    // bar opened already made a place of the history.
    int findStart = 0;
    bool findVisited = false;
    // The rows of an address found in more than one section, the one shown,
    // for F3 to go on to the next.
    QList<int> addressCandidates;
    int candidateShown = 0;
    ReferenceLookup* references = nullptr;
    ReferencesDialog* referencesWindow = nullptr;
    // The copy or export that runs aside, and the text this window last put
    // on the clipboard, taken off it when the window goes.
    RowsJob* rowsJob = nullptr;
    QPointer<QMimeData> copiedText;
};

#endif // MDIELFDISASSEMBLED_H
