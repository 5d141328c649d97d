#include "mdielfdisassembled.h"

#include "backgroundfind.h"
#include "byteplaces.h"
#include "demanglednames.h"
#include "disassemblysearch.h"
#include "elfdata.h"
#include "elffile.h"
#include "elfsymbolmodel.h"
#include "hexnumber.h"
#include "inputbar.h"
#include "instructiondelegate.h"
#include "jumpgutter.h"
#include "projectelf.h"
#include "referencesdialog.h"
#include "rowformat.h"
#include "rowsjob.h"
#include "rowview.h"
#include "sectiontreemodel.h"
#include "shownnames.h"
#include "workerbudget.h"

#include <QAction>
#include <QApplication>
#include <QClipboard>
#include <QFileDialog>
#include <QFileInfo>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLocale>
#include <QMdiArea>
#include <QMessageBox>
#include <QMimeData>
#include <QMouseEvent>
#include <QSaveFile>
#include <QSplitter>
#include <QTimer>
#include <QTreeView>
#include <QVBoxLayout>

#include <algorithm>
#include <memory>
#include <new>
#include <utility>
#include <vector>

namespace {

const QString notFound = QStringLiteral("not found");
const QString wrapped = QStringLiteral("search wrapped");
const QString noMemory = QStringLiteral("not enough memory to search");

// Threads that share a find over the whole list or the formatting of a big
// copy: past eight, a walk over the rows gains little and, on a busy machine,
// waits longer for the last of its threads.
int workerThreads()
{
    return std::min(WorkerBudget::threads(), 8);
}

// The tree's width at first; the splitter lets either pane grow.
const int treeWidth = 250;
// Lists of more rows than this wait for a pause in the typing before a find
// walks them, so that a walk does not start at every key.
const int pausedFindRows = 200000;
const int findPauseMs = 120;
// Names of an ambiguous go-to shown in the bar.
const int shownCandidates = 6;

QString countText(qint64 count)
{
    return QLocale(QLocale::English, QLocale::UnitedStates).toString(count);
}

// Copies of more rows than this are made beside the windows, with their progress shown.
const qint64 copiedAsideRows = 100000;

qint64 rowsIn(const QList<QPair<int, int>>& ranges)
{
    qint64 rows = 0;
    for (const QPair<int, int>& range : ranges)
        rows += qint64(range.second) - range.first + 1;
    return rows;
}

} // namespace

MdiElfDisassembled::MdiElfDisassembled(ProjectElf* openProject)
    : QMdiSubWindow(nullptr), project(openProject)
{
    setWindowTitle(QStringLiteral("Disassembly"));
    setWindowFlags(Qt::FramelessWindowHint);

    itemModel = new DisassemblyListModel;
    _buildPanes();
    _fill(project->getElfData());
    treeModel = new SectionTreeModel(itemModel, this);
    treeSections->setModel(treeModel);
    // Open from the start: the symbols are what one looks for.
    for (int section = 0; section < treeModel->rowCount(); ++section)
        treeSections->expand(treeModel->index(section, 0));
    _findSections(project->getElfData());
    itemModel->setAnnotations(project->getElfData()->getCodeAnnotations());
    listView->setModel(itemModel);
    listView->setSampleRows([this] { return itemModel->sampleRows(); });
    delegate->setAddressDigits(itemModel->addressDigits());
    delegate->setLongestInstruction(itemModel->longestInstruction(workerThreads()));
    jumpGutter = new JumpGutter(listView, itemModel);
    listView->setGutter(jumpGutter);
    finder = new BackgroundFind(itemModel, workerThreads(), this);
    _buildActions();
    _buildReferences();

    connect(treeSections, SIGNAL(clicked(QModelIndex)), this, SLOT(_treeEntryActivated(QModelIndex)));
    connect(treeSections, SIGNAL(activated(QModelIndex)), this, SLOT(_treeEntryActivated(QModelIndex)));
    connect(listView->selectionModel(), SIGNAL(currentChanged(QModelIndex, QModelIndex)), this,
            SLOT(_listCurrentChanged(QModelIndex, QModelIndex)));
    connect(listView, SIGNAL(doubleClicked(QModelIndex)), this, SLOT(_followIndex(QModelIndex)));
    connect(jumpGutter, SIGNAL(arrowClicked(int, int)), this, SLOT(_followArrow(int, int)));
    connect(finder, SIGNAL(found(quint64, int, qint64, qint64)), this, SLOT(_findFound(quint64, int, qint64, qint64)));
    connect(finder, SIGNAL(outOfMemory(quint64)), this, SLOT(_findOutOfMemory(quint64)));
    connect(findPause, SIGNAL(timeout()), this, SLOT(_startIncrementalFind()));
    connect(findBar, SIGNAL(textEdited(QString)), this, SLOT(_findEdited(QString)));
    connect(findBar, SIGNAL(nextRequested()), this, SLOT(_findNext()));
    connect(findBar, SIGNAL(previousRequested()), this, SLOT(_findPrevious()));
    connect(findBar, SIGNAL(closeRequested()), this, SLOT(_closeFind()));
    connect(goToBar, SIGNAL(nextRequested()), this, SLOT(_goToEntered()));
    connect(goToBar, SIGNAL(previousRequested()), this, SLOT(_goToEntered()));
    connect(goToBar, SIGNAL(closeRequested()), this, SLOT(_closeGoTo()));
}

// The find's walk reads the model: it stops before the model goes.
MdiElfDisassembled::~MdiElfDisassembled()
{
    itemModel->waitForNames();
    delete rowsJob;
    if (copiedText && QApplication::clipboard()->mimeData() == copiedText)
        QApplication::clipboard()->clear();
    delete finder;
    delete referencesWindow;
    delete references;
    delete itemModel;
    delete listView;
    delete treeSections;
    delete treeModel;
}

// The tree on the left; on the right the find and go-to bars, hidden until
// asked for, above the list.
void MdiElfDisassembled::_buildPanes()
{
    auto* container = new QWidget;
    auto* layout = new QHBoxLayout;
    layout->setContentsMargins(0, 0, 0, 0);
    listView = new RowView;
    listView->setSelectionMode(QAbstractItemView::ExtendedSelection);
    delegate = new InstructionDelegate(listView);
    listView->setItemDelegate(delegate);
    listView->setContextMenuPolicy(Qt::ActionsContextMenu);
    listView->setAccessibleName(QStringLiteral("Disassembly"));
    treeSections = new QTreeView;
    treeSections->setHeaderHidden(true);
    // A section holds up to a hundred thousand symbols: without uniform rows,
    // placing the current one would measure every entry above it.
    treeSections->setUniformRowHeights(true);
    findBar = new InputBar(QStringLiteral("Find:"), true);
    goToBar = new InputBar(QStringLiteral("Go to address or symbol:"), false);
    findPause = new QTimer(this);
    findPause->setSingleShot(true);
    findPause->setInterval(findPauseMs);

    // Enter follows and typing finds in the list; the back and forward buttons
    // work over both panes.
    listView->installEventFilter(this);
    listView->viewport()->installEventFilter(this);
    treeSections->viewport()->installEventFilter(this);

    auto* listPane = new QWidget;
    auto* listColumn = new QVBoxLayout;
    listColumn->setContentsMargins(0, 0, 0, 0);
    listColumn->setSpacing(0);
    listColumn->addWidget(findBar);
    listColumn->addWidget(goToBar);
    listColumn->addWidget(listView);
    listPane->setLayout(listColumn);
    splitter = new QSplitter(Qt::Horizontal);
    // Named, the splitter keeps its position from one session to the next.
    splitter->setObjectName(QStringLiteral("disassemblySplitter"));
    splitter->addWidget(treeSections);
    splitter->addWidget(listPane);
    splitter->setStretchFactor(0, 0);
    splitter->setStretchFactor(1, 1);
    splitter->setChildrenCollapsible(false);
    splitter->setSizes({treeWidth, 4 * treeWidth});
    layout->addWidget(splitter);
    container->setLayout(layout);
    setWidget(container);
}

// The keys work wherever the focus is inside this window, and only there, so
// that the other tabs keep theirs; copying belongs to the list and its menu.
void MdiElfDisassembled::_buildActions()
{
    _addAction(this, QStringLiteral("Find"), {QKeySequence(Qt::CTRL | Qt::Key_F)}, SLOT(_openFind()));
    _addAction(this, QStringLiteral("Find next"), {QKeySequence(Qt::Key_F3)}, SLOT(_findNext()));
    _addAction(this, QStringLiteral("Find previous"), {QKeySequence(Qt::SHIFT | Qt::Key_F3)},
               SLOT(_findPrevious()));
    _addAction(this, QStringLiteral("Go to address"), {QKeySequence(Qt::CTRL | Qt::Key_G)}, SLOT(_openGoTo()));
    _addAction(this, QStringLiteral("Back"), {QKeySequence(Qt::ALT | Qt::Key_Left)}, SLOT(_goBack()));
    _addAction(this, QStringLiteral("Forward"), {QKeySequence(Qt::ALT | Qt::Key_Right)}, SLOT(_goForward()));
    _addAction(listView, QStringLiteral("Copy"), {QKeySequence(QKeySequence::Copy)}, SLOT(_copyRows()));
    _addAction(listView, QStringLiteral("Copy with annotations"), {}, SLOT(_copyRowsWithAnnotations()));
    _addAction(listView, QStringLiteral("Copy address"), {}, SLOT(_copyAddresses()));
    _addAction(listView, QStringLiteral("Show bytes"), {QKeySequence(Qt::CTRL | Qt::Key_B)}, SLOT(_showBytes()));
}

void MdiElfDisassembled::_addAction(QWidget* owner, const QString& text, const QList<QKeySequence>& keys,
                                    const char* slot)
{
    auto* action = new QAction(text, owner);
    action->setShortcuts(keys);
    action->setShortcutContext(Qt::WidgetWithChildrenShortcut);
    connect(action, SIGNAL(triggered()), this, slot);
    owner->addAction(action);
}

QString MdiElfDisassembled::sanitizeASMCode(elfObjectDisas* record)
{
    const DisassemblyListModel::Instruction instruction = DisassemblyListModel::read(*record);
    return instructionRowText(instruction.address, instruction.bytes, instruction.text);
}

// Sections come in the order their stores were registered (section-header order)
// and symbols by address, so the window reads the same from one run to the next.
// The symbols of all sections are counted first, so that the list model
// grows once. Each symbol's code is looked up once, in a loop
// of its own so that the look-ups overlap, and viewed by the list model, so
// that a file with a million instructions costs no copy of them.
void MdiElfDisassembled::_fill(ElfData* elf)
{
    const QList<uint32_t> storeSections = elf->getStoreSections();
    QList<QByteArray> storeNames;
    std::vector<QList<elfSymbol*>> symbolsByStore;
    size_t symbolCount = 0;
    for (const uint32_t section : std::as_const(storeSections)) {
        storeNames.append(elf->getStoreName(section));
        symbolsByStore.push_back(elf->getSymbolsBySection(section)->getKeysByAddress());
        symbolCount += size_t(symbolsByStore.back().size());
    }
    itemModel->reserve(size_t(storeNames.size()), symbolCount);
    for (qsizetype index = 0; index < storeNames.size(); ++index) {
        const QByteArray& name = storeNames[index];
        const QList<elfSymbol*>& symbols = symbolsByStore[size_t(index)];
        ElfSymbolModel* store = elf->getSymbolsBySection(storeSections[index]);
        std::vector<const SymbolCode*> code;
        code.reserve(size_t(symbols.size()));
        for (elfSymbol* symbol : symbols)
            code.push_back(store->getASMCode(symbol));
        itemModel->appendSection(name, storeSections[index]);
        itemModel->appendSymbols(symbols, code);
    }
}

// Each list section's header is the one of its index.
void MdiElfDisassembled::_findSections(ElfData* elf)
{
    const ElfFile* file = elf->file();
    for (int section = 0; file && section < itemModel->sectionCount(); ++section)
        sectionHeaders.push_back(file->section(itemModel->fileSection(section)));
}

bool MdiElfDisassembled::findNext(const QString& needle, bool forward)
{
    const int count = itemModel->rowCount();
    if (needle.isEmpty() || count == 0)
        return false;
    finder->cancel();
    const int current = currentPlace().isValid() ? itemModel->rowOf(currentPlace()) : -1;
    const int start = current < 0 ? (forward ? 0 : count - 1) : (current + (forward ? 1 : count - 1)) % count;
    const DisassemblyListModel::FindResult result =
        itemModel->findMatches(foldedNeedle(needle), start, forward, workerThreads());
    delegate->setHighlight(needle);
    _showFindResult(forward ? FindStep::Forward : FindStep::Backward, current, result.row, result.rank,
                    result.count);
    return result.row >= 0;
}

// A find answered: the list moves there, and the bar says which match of how
// many it is, and whether the walk went round an end of the list.
void MdiElfDisassembled::_showFindResult(FindStep step, int from, int row, qint64 rank, qint64 count)
{
    listView->viewport()->update();
    if (row < 0) {
        findBar->setStatus(notFound);
        return;
    }
    bool wentRound = false;
    switch (step) {
    case FindStep::Incremental:
        wentRound = row < from;
        break;
    case FindStep::Forward:
        wentRound = from >= 0 && row <= from;
        break;
    case FindStep::Backward:
        wentRound = from >= 0 && row >= from;
        break;
    }
    const QString position = QStringLiteral("%1 of %2").arg(countText(rank), countText(count));
    findBar->setStatus(wentRound ? position + QStringLiteral(", ") + wrapped : position);
    if (step == FindStep::Incremental && findVisited) {
        _show(row);
        return;
    }
    _visit(row);
    if (step == FindStep::Incremental)
        findVisited = true;
}

bool MdiElfDisassembled::goTo(const QString& input)
{
    const QString text = input.trimmed();
    if (text.isEmpty())
        return false;
    addressCandidates.clear();
    goToBar->setStatus(QString());
    const int plus = int(text.lastIndexOf(QLatin1Char('+')));
    const std::optional<uint64_t> offset = plus > 0 ? HexNumber::parse(text.mid(plus + 1).trimmed()) : std::nullopt;
    if (offset)
        return _goToName(text.left(plus).trimmed(), *offset, true);
    // A name goes first, "add" or "face" may name a function as well as an
    // address, unless the text says it is an address.
    const bool saysAddress = text.startsWith(QLatin1String("0x"), Qt::CaseInsensitive);
    if (!saysAddress && _goToName(text, 0, false))
        return true;
    if (!goToBar->status().isEmpty())
        return false;
    const std::optional<uint64_t> address = HexNumber::parse(text);
    if (!address) {
        goToBar->setStatus(QStringLiteral("\"%1\" is neither a symbol name nor a hexadecimal address").arg(text));
        return false;
    }
    return _goToAddress(*address, itemModel->sectionOfPlace(currentPlace()));
}

// A name's symbol row, preferring one in the current section; with an offset,
// the instruction that far past the symbol's start, in the symbol's section.
bool MdiElfDisassembled::_goToName(const QString& name, quint64 offset, bool withOffset)
{
    QStringList names;
    const QList<int> rows = itemModel->rowsOfName(name, &names);
    if (names.size() > 1) {
        QStringList shown = names.mid(0, shownCandidates);
        if (names.size() > shownCandidates)
            shown.append(QStringLiteral("..."));
        goToBar->setStatus(QStringLiteral("\"%1\" is ambiguous: %2").arg(name, shown.join(QStringLiteral("; "))));
        return false;
    }
    if (rows.isEmpty()) {
        if (withOffset)
            goToBar->setStatus(QStringLiteral("No symbol is named \"%1\"").arg(name));
        return false;
    }
    const int row = _inSectionFirst(rows, itemModel->sectionOfPlace(currentPlace()));
    if (!withOffset) {
        _visit(row);
        return true;
    }
    return _goToAddress(itemModel->symbolAddress(row) + offset, itemModel->sectionOfRow(row));
}

int MdiElfDisassembled::_inSectionFirst(const QList<int>& rows, int section) const
{
    for (int row : rows) {
        if (itemModel->sectionOfRow(row) == section)
            return row;
    }
    return rows.first();
}

// The address in the given section first: in an object file every section
// starts at 0, and a jump stays in its own. When other sections hold it too,
// the go-to bar says so and F3 goes on to them.
bool MdiElfDisassembled::_goToAddress(quint64 address, int section)
{
    QList<int> rows = itemModel->rowsOfAddress(address);
    if (rows.isEmpty()) {
        _reportMissingCode(address);
        return false;
    }
    const int first = _inSectionFirst(rows, section);
    rows.removeOne(first);
    rows.prepend(first);
    _visit(first);
    _offerOtherSections(address, rows);
    return true;
}

void MdiElfDisassembled::_offerOtherSections(quint64 address, const QList<int>& rows)
{
    addressCandidates = rows;
    candidateShown = 0;
    if (rows.size() < 2)
        return;
    goToBar->setText(HexNumber::format(address));
    goToBar->setStatus(QStringLiteral("%1 is in %2 sections, here in %3: F3 for the next")
                           .arg(HexNumber::format(address))
                           .arg(rows.size())
                           .arg(QString::fromUtf8(itemModel->sectionName(itemModel->sectionOfRow(rows.first())))));
    goToBar->show();
}

void MdiElfDisassembled::_nextCandidate()
{
    candidateShown = (candidateShown + 1) % int(addressCandidates.size());
    const int row = addressCandidates.at(candidateShown);
    _visit(row);
    goToBar->setStatus(QStringLiteral("%1 of %2 sections: %3")
                           .arg(candidateShown + 1)
                           .arg(addressCandidates.size())
                           .arg(QString::fromUtf8(itemModel->sectionName(itemModel->sectionOfRow(row)))));
}

bool MdiElfDisassembled::follow(int row)
{
    int section = -1;
    const std::optional<quint64> address = itemModel->followTarget(row, &section);
    if (!address) {
        const QString undefined = references->undefinedSymbolOfRow(row);
        if (!undefined.isEmpty()) {
            goToBar->setText(undefined);
            goToBar->setStatus(QStringLiteral("%1 is not defined in this file").arg(undefined));
            goToBar->show();
            return false;
        }
        const std::optional<DisassemblyListModel::Instruction> instruction = itemModel->instructionAt(row);
        if (const std::optional<uint64_t> number = instruction ? absoluteOperand(instruction->text) : std::nullopt)
            emit absoluteFollowed(*number);
        return false;
    }
    addressCandidates.clear();
    goToBar->setStatus(QString());
    // A relocation names the section as well as the place: no other is offered.
    const int relocatedTarget = references->isRelocatedRow(row) ? itemModel->rowOfAddressIn(*address, section) : -1;
    if (relocatedTarget >= 0) {
        _visit(relocatedTarget);
        return true;
    }
    if (_goToAddress(*address, section))
        return true;
    emit dataFollowed(*address);
    return false;
}

bool MdiElfDisassembled::showAddress(quint32 section, uint64_t address)
{
    if (QMdiArea* area = mdiArea())
        area->setActiveSubWindow(this);
    addressCandidates.clear();
    return _goToAddress(address, itemModel->sectionOfFile(section));
}

// Key X and the context menus of the list and of the tree's entries; symbol
// rows tell their callers and references in their tooltips.
void MdiElfDisassembled::_buildReferences()
{
    references = new ReferenceLookup(itemModel, project->getElfData());
    const QKeySequence key(Qt::Key_X);
    auto* ofRow = new QAction(QStringLiteral("References to…"), listView);
    ofRow->setShortcut(key);
    ofRow->setShortcutContext(Qt::WidgetShortcut);
    ofRow->setShortcutVisibleInContextMenu(true);
    connect(ofRow, SIGNAL(triggered()), this, SLOT(_referencesOfCurrentRow()));
    listView->addAction(ofRow);
    auto* ofEntry = new QAction(QStringLiteral("References to…"), treeSections);
    ofEntry->setShortcut(key);
    ofEntry->setShortcutContext(Qt::WidgetShortcut);
    ofEntry->setShortcutVisibleInContextMenu(true);
    connect(ofEntry, SIGNAL(triggered()), this, SLOT(_referencesOfTreeItem()));
    treeSections->addAction(ofEntry);
    treeSections->setContextMenuPolicy(Qt::ActionsContextMenu);
    DemangledNames::choice()->addEntryTo(listView);
    DemangledNames::choice()->addEntryTo(treeSections);
    connect(DemangledNames::choice(), &DemangledNames::changed, this, [this] {
        listView->viewport()->update();
        treeSections->viewport()->update();
    });
    if (references->hasIndex())
        itemModel->setSymbolNote([this](int row) { return _referenceNote(row); });
}

QString MdiElfDisassembled::_referenceNote(int row) const
{
    size_t calls = 0;
    size_t all = 0;
    references->countsOfRow(row, &calls, &all);
    return QStringLiteral("%1 %2, %3 %4")
        .arg(countText(qint64(calls)), calls == 1 ? QStringLiteral("caller") : QStringLiteral("callers"),
             countText(qint64(all)), all == 1 ? QStringLiteral("reference") : QStringLiteral("references"));
}

bool MdiElfDisassembled::showReferences(const ReferenceTarget& target)
{
    if (!references->hasIndex())
        return false;
    if (!referencesWindow) {
        referencesWindow = new ReferencesDialog(this);
        connect(referencesWindow, SIGNAL(followRequested(int, quint32, quint64)), this,
                SLOT(_followReference(int, quint32, quint64)));
    }
    // The target's own entry: the one that holds it, for a place inside it.
    int listSection = -1;
    for (int section = 0; section < itemModel->sectionCount() && listSection < 0; ++section) {
        if (references->referenceSection(section) == target.section)
            listSection = section;
    }
    const int targetRow = itemModel->rowOfAddressIn(target.address, listSection);
    const int ownEntry = targetRow >= 0 ? itemModel->headerOf(targetRow) : -1;
    const bool entryRow = ownEntry >= 0 && itemModel->rowKind(itemModel->headerRow(ownEntry)) ==
                                               DisassemblyListModel::SymbolRow;
    referencesWindow->setReferences(target, references->rowsTo(target), [&](const ReferenceRow& row) {
        return entryRow && row.row >= 0 && itemModel->headerOf(row.row) == ownEntry;
    });
    referencesWindow->show();
    referencesWindow->raise();
    referencesWindow->activateWindow();
    return true;
}

// A place the row's instruction leads to is named as its annotation names it.
bool MdiElfDisassembled::showReferencesOfRow(int row)
{
    ReferenceTarget target;
    if (!references->targetOfRow(row, &target))
        return false;
    const QString place =
        annotatedPlace(itemModel->index(row, 0).data(DisassemblyListModel::AnnotationRole).toString());
    if (itemModel->rowKind(row) == DisassemblyListModel::InstructionRow && !place.isEmpty())
        target.name = place;
    return showReferences(target);
}

ReferencesDialog* MdiElfDisassembled::referencesDialog() const
{
    return referencesWindow;
}

void MdiElfDisassembled::showReferencesOfSymbol(const elfSymbol* symbol, int tableIndex)
{
    if (!symbol)
        return;
    if (QMdiArea* area = mdiArea())
        area->setActiveSubWindow(this);
    showReferences(references->targetOfSymbol(*symbol, tableIndex));
}

void MdiElfDisassembled::_referencesOfCurrentRow()
{
    showReferencesOfRow(currentRow());
}

void MdiElfDisassembled::_referencesOfTreeItem()
{
    ReferenceTarget target;
    const int row = treeModel->listRow(treeSections->currentIndex());
    if (row >= 0 && references->entryOfRow(row, &target))
        showReferences(target);
}

// A visit of the history, so that back returns to where the references were
// asked for.
void MdiElfDisassembled::_followReference(int row, quint32, quint64 address)
{
    if (QMdiArea* area = mdiArea())
        area->setActiveSubWindow(this);
    addressCandidates.clear();
    if (row >= 0)
        _visit(row);
    else
        _goToAddress(address, -1);
}

int MdiElfDisassembled::currentRow() const
{
    const QModelIndex current = listView->currentIndex();
    return current.isValid() ? current.row() : -1;
}

Place MdiElfDisassembled::currentPlace() const
{
    const int current = currentRow();
    return itemModel->placeOf(current >= 0 ? current : listView->topRow(), listView->topRow());
}

const NavigationHistory& MdiElfDisassembled::history() const
{
    return places;
}

void MdiElfDisassembled::stopBackgroundWork()
{
    findPause->stop();
    finder->cancel();
    itemModel->waitForNames();
    if (rowsJob)
        rowsJob->stop();
}

// Said in the go-to bar, which opens for it without taking the focus from the list.
void MdiElfDisassembled::_reportMissingCode(quint64 address)
{
    goToBar->setText(HexNumber::format(address));
    goToBar->setStatus(QStringLiteral("No decoded code holds %1").arg(HexNumber::format(address)));
    goToBar->show();
}

void MdiElfDisassembled::_visit(int row)
{
    places.visit(currentPlace(), itemModel->placeOf(row, row));
    _show(row);
}

// The row current and alone selected, topOffset rows below the top of the list.
void MdiElfDisassembled::_show(int row, int topOffset)
{
    const QModelIndex index = itemModel->index(row, 0);
    if (!index.isValid())
        return;
    listView->selectionModel()->setCurrentIndex(index, QItemSelectionModel::ClearAndSelect);
    listView->setTopRow(row - topOffset);
}

// While one types, the names are demangled for the walks to come.
void MdiElfDisassembled::_openFind()
{
    if (demangledNamesShown())
        itemModel->demangleNamesAside();
    goToBar->hide();
    const int current = currentPlace().isValid() ? itemModel->rowOf(currentPlace()) : -1;
    findStart = std::max(current, 0);
    findVisited = false;
    findBar->setStatus(QString());
    findBar->open();
}

// Each key typed searches again from where the bar was opened, so that the
// match grows with the needle; all those moves make one place of the history.
void MdiElfDisassembled::_findEdited(const QString& text)
{
    findPause->stop();
    finder->cancel();
    delegate->setHighlight(text);
    listView->viewport()->update();
    if (text.isEmpty()) {
        findBar->setStatus(QString());
        return;
    }
    if (itemModel->rowCount() > pausedFindRows)
        findPause->start();
    else
        _startIncrementalFind();
}

void MdiElfDisassembled::_startIncrementalFind()
{
    pendingStep = FindStep::Incremental;
    pendingFrom = findStart;
    finder->start(foldedNeedle(findBar->text()), findStart, true);
}

void MdiElfDisassembled::_findFound(quint64 request, int row, qint64 rank, qint64 count)
{
    if (request != finder->latest())
        return;
    _showFindResult(pendingStep, pendingFrom, row, rank, count);
}

// The list stays where it was: the walk found nothing it could tell.
void MdiElfDisassembled::_findOutOfMemory(quint64 request)
{
    if (request == finder->latest())
        findBar->setStatus(noMemory);
}

// F3 goes on to the next section of an address while the go-to bar offers
// them, and to the next match otherwise.
void MdiElfDisassembled::_findNext()
{
    if (goToBar->isVisible() && addressCandidates.size() > 1) {
        _nextCandidate();
        return;
    }
    _stepFind(true);
}

void MdiElfDisassembled::_findPrevious()
{
    _stepFind(false);
}

void MdiElfDisassembled::_stepFind(bool forward)
{
    const QString needle = findBar->text();
    const int count = itemModel->rowCount();
    if (needle.isEmpty() || count == 0)
        return;
    findPause->stop();
    const int current = currentPlace().isValid() ? itemModel->rowOf(currentPlace()) : -1;
    pendingStep = forward ? FindStep::Forward : FindStep::Backward;
    pendingFrom = current;
    const int start = current < 0 ? (forward ? 0 : count - 1) : (current + (forward ? 1 : count - 1)) % count;
    delegate->setHighlight(needle);
    finder->start(foldedNeedle(needle), start, forward);
}

void MdiElfDisassembled::_closeFind()
{
    findPause->stop();
    finder->cancel();
    delegate->setHighlight(QString());
    listView->viewport()->update();
    findBar->hide();
    listView->setFocus(Qt::OtherFocusReason);
}

void MdiElfDisassembled::_openGoTo()
{
    findBar->hide();
    addressCandidates.clear();
    goToBar->setStatus(QString());
    goToBar->open();
}

// The bar stays open when it offers the address's other sections.
void MdiElfDisassembled::_goToEntered()
{
    if (goTo(goToBar->text()) && addressCandidates.size() < 2)
        _closeGoTo();
}

void MdiElfDisassembled::_closeGoTo()
{
    goToBar->hide();
    addressCandidates.clear();
    listView->setFocus(Qt::OtherFocusReason);
}

void MdiElfDisassembled::_goBack()
{
    while (const std::optional<Place> place = places.back(currentPlace())) {
        const int row = itemModel->rowOf(*place);
        if (row >= 0) {
            _show(row, place->topOffset);
            return;
        }
    }
}

void MdiElfDisassembled::_goForward()
{
    while (const std::optional<Place> place = places.forward(currentPlace())) {
        const int row = itemModel->rowOf(*place);
        if (row >= 0) {
            _show(row, place->topOffset);
            return;
        }
    }
}

void MdiElfDisassembled::_treeEntryActivated(const QModelIndex& entry)
{
    const int row = treeModel->listRow(entry);
    if (row >= 0)
        _visit(row);
}

// The tree's current entry follows the list; the tree scrolls to it, the list stays.
void MdiElfDisassembled::_listCurrentChanged(const QModelIndex& current, const QModelIndex&)
{
    emit placeDescribed(current.isValid() ? _describe(current.row()) : QString());
    const QModelIndex entry = treeModel->indexOfHeader(current.isValid() ? itemModel->headerOf(current.row()) : -1);
    if (!entry.isValid() || treeSections->currentIndex() == entry)
        return;
    treeSections->setCurrentIndex(entry);
    treeSections->scrollTo(entry);
}

// "Section .text   Address 0x1139   File offset 0x1139   main+0x4": the
// file offset from the section's header, the place from the symbol that holds
// the row.
QString MdiElfDisassembled::_describe(int row) const
{
    const int section = itemModel->sectionOfRow(row);
    if (section < 0)
        return QString();
    QStringList parts{QStringLiteral("Section ") + QString::fromUtf8(itemModel->sectionName(section))};
    const Elf64_Shdr* header = size_t(section) < sectionHeaders.size() ? &sectionHeaders[size_t(section)] : nullptr;
    const std::optional<DisassemblyListModel::Instruction> instruction = itemModel->instructionAt(row);
    const int holder = itemModel->headerRow(itemModel->headerOf(row));
    const bool inSymbol = itemModel->rowKind(holder) == DisassemblyListModel::SymbolRow;
    quint64 address = 0;
    if (instruction)
        address = instruction->address;
    else if (inSymbol)
        address = itemModel->symbolAddress(holder);
    else if (header)
        address = header->sh_addr;
    parts.append(QStringLiteral("Address ") + HexNumber::format(address));
    if (header) {
        const quint64 start = header->sh_addr;
        if (address >= start && address - start < std::max<quint64>(header->sh_size, 1))
            parts.append(QStringLiteral("File offset ") + HexNumber::format(header->sh_offset + address - start));
    }
    if (inSymbol) {
        const quint64 start = itemModel->symbolAddress(holder);
        parts.append(QString::fromUtf8(itemModel->symbolAt(holder)->name) + QStringLiteral("+") +
                     HexNumber::format(address >= start ? address - start : 0));
    }
    return parts.join(QStringLiteral("   "));
}

void MdiElfDisassembled::_followIndex(const QModelIndex& index)
{
    if (index.isValid())
        follow(index.row());
}

// A click on an arrow goes to its other end from the current row: the target,
// or back to the jump when the target is current.
void MdiElfDisassembled::_followArrow(int sourceRow, int targetRow)
{
    addressCandidates.clear();
    goToBar->setStatus(QString());
    _visit(currentRow() == targetRow ? sourceRow : targetRow);
}

// The selected rows as ranges of first and last row, in list order and apart
// from each other, read from the selection so that a selection of every row
// costs no index per row.
QList<QPair<int, int>> MdiElfDisassembled::_selectedRanges() const
{
    QList<QPair<int, int>> ranges;
    for (const QItemSelectionRange& range : listView->selectionModel()->selection())
        ranges.append({range.top(), range.bottom()});
    std::sort(ranges.begin(), ranges.end());
    QList<QPair<int, int>> merged;
    for (const QPair<int, int>& range : ranges) {
        if (!merged.isEmpty() && range.first <= merged.last().second + 1)
            merged.last().second = std::max(merged.last().second, range.second);
        else
            merged.append(range);
    }
    return merged;
}

// One line per row, as the list shows it, in UTF-8 as the clipboard hands it on.
void MdiElfDisassembled::_copyRows()
{
    const QList<QPair<int, int>> ranges = _selectedRanges();
    if (rowsIn(ranges) > copiedAsideRows) {
        _copyAside(ranges, DisassemblyListModel::TextForm::Rows);
        return;
    }
    auto* copied = new QMimeData;
    copied->setData(QStringLiteral("text/plain"), itemModel->rowsText(ranges, workerThreads()));
    QApplication::clipboard()->setMimeData(copied);
    copiedText = copied;
}

// The same lines, each instruction's annotation after a tab.
void MdiElfDisassembled::_copyRowsWithAnnotations()
{
    const QList<QPair<int, int>> ranges = _selectedRanges();
    if (rowsIn(ranges) > copiedAsideRows) {
        _copyAside(ranges, DisassemblyListModel::TextForm::RowsWithAnnotations);
        return;
    }
    auto* copied = new QMimeData;
    copied->setData(QStringLiteral("text/plain"), itemModel->rowsText(ranges, workerThreads(), true));
    QApplication::clipboard()->setMimeData(copied);
    copiedText = copied;
}

// A big copy is made beside the windows and reaches the clipboard once whole;
// a cancelled one leaves the clipboard as it was.
void MdiElfDisassembled::_copyAside(const QList<QPair<int, int>>& ranges, DisassemblyListModel::TextForm form)
{
    if (rowsJob && rowsJob->isRunning())
        return;
    delete rowsJob;
    // The pieces are kept as they come and joined once, into room made for all.
    auto pieces = std::make_shared<std::vector<QByteArray>>();
    const auto append = [pieces](const QByteArray& piece) {
        pieces->push_back(piece);
        return true;
    };
    const QString rows = countText(rowsIn(ranges));
    rowsJob = new RowsJob(itemModel, ranges, form, workerThreads(), append, QStringLiteral("Copying %1 rows").arg(rows),
                          this);
    connect(rowsJob, &RowsJob::finished, this, [this, pieces, rows](bool completed) {
        bool outOfMemory = rowsJob->outOfMemory();
        if (completed) {
            try {
                qsizetype size = 0;
                for (const QByteArray& piece : *pieces)
                    size += piece.size();
                QByteArray text;
                text.reserve(size);
                for (QByteArray& piece : *pieces) {
                    text += piece;
                    piece = QByteArray();
                }
                auto* copied = new QMimeData;
                copied->setData(QStringLiteral("text/plain"), text);
                QApplication::clipboard()->setMimeData(copied);
                copiedText = copied;
            } catch (const std::bad_alloc&) {
                completed = false;
                outOfMemory = true;
            }
        }
        pieces->clear();
        _endRowsJob();
        if (outOfMemory)
            emit placeDescribed(QStringLiteral("Not enough memory to copy %1 rows").arg(rows));
        emit textWritten(completed);
    });
    rowsJob->start();
}

// The job goes once its end is told, not from inside its own signal.
void MdiElfDisassembled::_endRowsJob()
{
    if (RowsJob* ended = rowsJob) {
        rowsJob = nullptr;
        ended->deleteLater();
    }
}

bool MdiElfDisassembled::writingText() const
{
    return rowsJob && rowsJob->isRunning();
}

// The file is written under another name and takes its own once whole, so
// that a cancelled or failed export leaves no part of it.
bool MdiElfDisassembled::exportListing(const QString& path, QString* error)
{
    if (writingText()) {
        if (error)
            *error = QStringLiteral("A copy or an export is still running");
        return false;
    }
    auto file = std::make_shared<QSaveFile>(path);
    if (!file->open(QIODevice::WriteOnly)) {
        if (error)
            *error = file->errorString();
        return false;
    }
    QList<QPair<int, int>> ranges = _selectedRanges();
    if (rowsIn(ranges) < 2)
        ranges = {{0, itemModel->rowCount() - 1}};
    const QByteArray heading = '\n' + QFileInfo(project->getProjectName()).fileName().toUtf8() +
                               ":     file format elf64-x86-64\n";
    file->write(heading);
    const auto write = [file](const QByteArray& piece) { return file->write(piece) == piece.size(); };
    delete rowsJob;
    rowsJob = new RowsJob(itemModel, ranges, DisassemblyListModel::TextForm::Listing, workerThreads(), write,
                          QStringLiteral("Exporting %1 rows").arg(countText(rowsIn(ranges))), this);
    connect(rowsJob, &RowsJob::finished, this, [this, file](bool completed) {
        const bool outOfMemory = rowsJob->outOfMemory();
        const bool written = completed && file->commit();
        if (!written)
            file->cancelWriting();
        _endRowsJob();
        if (outOfMemory)
            emit placeDescribed(QStringLiteral("Not enough memory to export the listing"));
        emit textWritten(written);
    });
    rowsJob->start();
    return true;
}

void MdiElfDisassembled::askExportListing()
{
    const QString path = QFileDialog::getSaveFileName(this, QStringLiteral("Export listing"), QString(),
                                                      QStringLiteral("Text files (*.txt);;All files (*)"));
    if (path.isEmpty())
        return;
    QString error;
    if (!exportListing(path, &error))
        QMessageBox::warning(this, QStringLiteral("Export listing"),
                             QStringLiteral("Cannot write %1: %2").arg(path, error));
}

// The address of each selected instruction, and of each selected symbol's
// first instruction, one a line.
void MdiElfDisassembled::_copyAddresses()
{
    QStringList addresses;
    for (const QPair<int, int>& range : _selectedRanges()) {
        for (int row = range.first; row <= range.second; ++row) {
            const bool symbol = itemModel->rowKind(row) == DisassemblyListModel::SymbolRow;
            if (const std::optional<DisassemblyListModel::Instruction> instruction =
                    itemModel->instructionAt(symbol ? row + 1 : row))
                addresses.append(HexNumber::format(instruction->address));
        }
    }
    if (!addresses.isEmpty())
        QApplication::clipboard()->setText(addresses.join(QLatin1Char('\n')) + QLatin1Char('\n'));
}

void MdiElfDisassembled::_showBytes()
{
    const int row = currentRow();
    const bool symbol = itemModel->rowKind(row) == DisassemblyListModel::SymbolRow;
    if (const std::optional<DisassemblyListModel::Instruction> instruction =
            itemModel->instructionAt(symbol ? row + 1 : row))
        emit bytesRequested(itemModel->fileSection(itemModel->sectionOfRow(row)), instruction->address,
                            quint64(instruction->size));
}

void MdiElfDisassembled::explainTarget(const QString& text)
{
    goToBar->setStatus(text);
    goToBar->show();
}

bool MdiElfDisassembled::eventFilter(QObject* watched, QEvent* event)
{
    if (event->type() == QEvent::MouseButtonPress) {
        const auto* mouse = static_cast<QMouseEvent*>(event);
        if (mouse->button() == Qt::BackButton) {
            _goBack();
            return true;
        }
        if (mouse->button() == Qt::ForwardButton) {
            _goForward();
            return true;
        }
    }
    if (watched == listView && event->type() == QEvent::KeyPress) {
        const auto* key = static_cast<QKeyEvent*>(event);
        if ((key->key() == Qt::Key_Return || key->key() == Qt::Key_Enter) && currentRow() >= 0) {
            follow(currentRow());
            return true;
        }
        // Typing in the list starts a find with what is typed.
        const bool typed = !key->text().trimmed().isEmpty() && key->text().at(0).isPrint() &&
                           !(key->modifiers() & (Qt::ControlModifier | Qt::AltModifier | Qt::MetaModifier));
        if (typed) {
            _openFind();
            findBar->setText(key->text());
            _findEdited(key->text());
            return true;
        }
    }
    return QMdiSubWindow::eventFilter(watched, event);
}
