#include "mdielfdisassembled.h"

#include "disassemblysearch.h"
#include "elfdata.h"
#include "elfsymbolmodel.h"
#include "inputbar.h"
#include "instructiondelegate.h"
#include "projectelf.h"
#include "symbolnames.h"
#include "uniformlistview.h"

#include <QAction>
#include <QApplication>
#include <QClipboard>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QListView>
#include <QMimeData>
#include <QMouseEvent>
#include <QThread>
#include <QTreeWidget>
#include <QVBoxLayout>

#include <algorithm>
#include <vector>

namespace {

const int byteColumnWidth = 60;

const QString notFound = QStringLiteral("not found");
const QString wrapped = QStringLiteral("search wrapped");

// Threads that share a find over the whole list or the formatting of a big copy.
int workerThreads()
{
    return std::clamp(QThread::idealThreadCount(), 1, 8);
}

// A tree entry and the list row it stands for.
class ListedItem : public NameItem
{
public:
    ListedItem(const QByteArray& name, int listRow) : NameItem(name), row(listRow) {}
    const int row;
};

QString hexAddress(quint64 address)
{
    return QStringLiteral("0x") + QString::number(address, 16);
}

// "401136" or "0x401136": one to sixteen hexadecimal digits.
bool parseAddress(const QString& text, quint64* address)
{
    QString digits = text;
    if (digits.startsWith(QLatin1String("0x"), Qt::CaseInsensitive))
        digits = digits.mid(2);
    if (digits.isEmpty() || digits.size() > 16)
        return false;
    for (QChar c : digits) {
        if (!c.isDigit() && !(c.toLower() >= QLatin1Char('a') && c.toLower() <= QLatin1Char('f')))
            return false;
    }
    bool ok = false;
    *address = digits.toULongLong(&ok, 16);
    return ok;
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
    listView->setModel(itemModel);
    _buildActions();

    connect(treeSections, SIGNAL(itemClicked(QTreeWidgetItem*, int)), this,
            SLOT(_treeItemActivated(QTreeWidgetItem*, int)));
    connect(treeSections, SIGNAL(itemActivated(QTreeWidgetItem*, int)), this,
            SLOT(_treeItemActivated(QTreeWidgetItem*, int)));
    connect(listView->selectionModel(), SIGNAL(currentChanged(QModelIndex, QModelIndex)), this,
            SLOT(_listCurrentChanged(QModelIndex, QModelIndex)));
    connect(listView, SIGNAL(doubleClicked(QModelIndex)), this, SLOT(_followIndex(QModelIndex)));
    connect(findBar, SIGNAL(textEdited(QString)), this, SLOT(_findEdited(QString)));
    connect(findBar, SIGNAL(nextRequested()), this, SLOT(_findNext()));
    connect(findBar, SIGNAL(previousRequested()), this, SLOT(_findPrevious()));
    connect(findBar, SIGNAL(closeRequested()), this, SLOT(_closeFind()));
    connect(goToBar, SIGNAL(nextRequested()), this, SLOT(_goToEntered()));
    connect(goToBar, SIGNAL(previousRequested()), this, SLOT(_goToEntered()));
    connect(goToBar, SIGNAL(closeRequested()), this, SLOT(_closeGoTo()));
}

MdiElfDisassembled::~MdiElfDisassembled()
{
    delete itemModel;
    delete listView;
    delete treeSections;
}

// The tree on the left; on the right the find and go-to bars, hidden until
// asked for, above the list.
void MdiElfDisassembled::_buildPanes()
{
    auto* container = new QWidget;
    auto* layout = new QHBoxLayout;
    // Every row is one line of text: the view places millions of rows by
    // arithmetic, without laying each one out or measuring it.
    listView = new UniformListView;
    listView->setSelectionMode(QAbstractItemView::ExtendedSelection);
    listView->setItemDelegate(new InstructionDelegate(itemModel, listView));
    listView->setContextMenuPolicy(Qt::ActionsContextMenu);
    treeSections = new QTreeWidget;
    treeSections->setMaximumWidth(250);
    treeSections->setHeaderHidden(true);
    // A section holds up to a hundred thousand symbols: without uniform rows,
    // placing the current one would measure every entry above it.
    treeSections->setUniformRowHeights(true);
    findBar = new InputBar(QStringLiteral("Find:"), true);
    goToBar = new InputBar(QStringLiteral("Go to address or symbol:"), false);

    // Enter follows and typing finds in the list; the back and forward buttons
    // work over both panes.
    listView->installEventFilter(this);
    listView->viewport()->installEventFilter(this);
    treeSections->viewport()->installEventFilter(this);

    auto* listColumn = new QVBoxLayout;
    listColumn->setContentsMargins(0, 0, 0, 0);
    listColumn->setSpacing(0);
    listColumn->addWidget(findBar);
    listColumn->addWidget(goToBar);
    listColumn->addWidget(listView);
    layout->addWidget(treeSections);
    layout->addLayout(listColumn);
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
    _addAction(listView, QStringLiteral("Copy address"), {}, SLOT(_copyAddresses()));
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
    const QByteArray opcodes = QByteArray::fromRawData(record->opcodes.data(), record->opcodes.size());
    const QString bytes = QString::fromLatin1(opcodes.toHex(' ').toUpper());
    return QLatin1Char('\t') + QString::number(record->address, 16) + QLatin1Char('\t') + bytes +
           QString(qMax(0, byteColumnWidth - int(bytes.size())), QLatin1Char(' ')) + QLatin1Char('\t') +
           QString::fromUtf8(record->code);
}

// Sections come in the order their stores were registered (section-header order)
// and symbols by address, so the window reads the same from one run to the next.
// Each symbol's code is looked up once, in a loop of its own so that the look-ups
// overlap, and viewed by the list model; each section's tree item gets its
// children before it joins the tree, so that a file with a million instructions
// costs no copy of them and no per-item signal.
void MdiElfDisassembled::_fill(ElfData* elf)
{
    QList<QTreeWidgetItem*> sectionItems;
    for (const QByteArray& name : elf->getStoreNames()) {
        ElfSymbolModel* store = elf->getSymbolsBySection(name);
        auto* sectionItem = new ListedItem(name, itemModel->rowCount());
        headerItems.append(sectionItem);
        itemModel->appendSection(name);
        const QList<elfSymbol*> symbols = store->getKeysByAddress();
        std::vector<const SymbolCode*> code;
        code.reserve(size_t(symbols.size()));
        for (elfSymbol* symbol : symbols)
            code.push_back(store->getASMCode(symbol));
        itemModel->appendSymbols(symbols, code);
        QList<QTreeWidgetItem*> symbolItems;
        symbolItems.reserve(symbols.size());
        for (elfSymbol* symbol : symbols) {
            symbolItems.append(new ListedItem(symbol->name, itemModel->headerRow(int(headerItems.size()))));
            headerItems.append(symbolItems.last());
        }
        sectionItem->addChildren(symbolItems);
        sectionItems.append(sectionItem);
    }
    treeSections->addTopLevelItems(sectionItems);
    // Open from the start: the symbols are what one looks for, and the tree
    // lays a hundred thousand of them out once, when it is first shown, not
    // on the first move that would open their section.
    for (QTreeWidgetItem* sectionItem : sectionItems)
        sectionItem->setExpanded(true);
}

bool MdiElfDisassembled::findNext(const QString& needle, bool forward)
{
    const int count = itemModel->rowCount();
    if (needle.isEmpty() || count == 0)
        return false;
    const int current = _currentPlace();
    const int start = current < 0 ? (forward ? 0 : count - 1) : (current + (forward ? 1 : count - 1)) % count;
    const int row = itemModel->findRow(foldedNeedle(needle), start, forward, workerThreads());
    if (row < 0) {
        findBar->setStatus(notFound);
        return false;
    }
    const bool wentRound = current >= 0 && (forward ? row <= current : row >= current);
    findBar->setStatus(wentRound ? wrapped : QString());
    _visit(row);
    return true;
}

bool MdiElfDisassembled::goTo(const QString& input)
{
    const QString text = input.trimmed();
    if (text.isEmpty())
        return false;
    // A name goes first, "add" or "face" may name a function as well as an
    // address, unless the text says it is an address.
    const bool saysAddress = text.startsWith(QLatin1String("0x"), Qt::CaseInsensitive);
    int row = saysAddress ? -1 : itemModel->rowOfSymbol(text.toUtf8());
    if (row < 0) {
        quint64 address = 0;
        if (!parseAddress(text, &address)) {
            goToBar->setStatus(QStringLiteral("\"%1\" is neither a symbol name nor a hexadecimal address").arg(text));
            return false;
        }
        row = itemModel->rowOfAddress(address);
        if (row < 0) {
            _reportMissingCode(address);
            return false;
        }
    }
    goToBar->setStatus(QString());
    _visit(row);
    return true;
}

bool MdiElfDisassembled::follow(int row)
{
    const std::optional<elfObjectDisas> instruction = itemModel->instructionAt(row);
    quint64 address = 0;
    if (!instruction || !referencedAddress(instruction->code.toByteArray(), &address))
        return false;
    const int target = itemModel->rowOfAddress(address);
    if (target < 0) {
        _reportMissingCode(address);
        return false;
    }
    _visit(target);
    return true;
}

int MdiElfDisassembled::currentRow() const
{
    const QModelIndex current = listView->currentIndex();
    return current.isValid() ? current.row() : -1;
}

// Said in the go-to bar, which opens for it without taking the focus from the list.
void MdiElfDisassembled::_reportMissingCode(quint64 address)
{
    goToBar->setText(hexAddress(address));
    goToBar->setStatus(QStringLiteral("No decoded code holds %1").arg(hexAddress(address)));
    goToBar->show();
}

// A visit leaves the place it starts from in the history, and a new visit
// forgets the places that going back had left to go forward to.
void MdiElfDisassembled::_visit(int row)
{
    const int from = _currentPlace();
    if (from >= 0 && from != row) {
        backPlaces.append(from);
        forwardPlaces.clear();
    }
    _show(row);
}

// The row at the top of the list, current and alone selected.
void MdiElfDisassembled::_show(int row)
{
    const QModelIndex index = itemModel->index(row, 0);
    if (!index.isValid())
        return;
    listView->selectionModel()->setCurrentIndex(index, QItemSelectionModel::ClearAndSelect);
    listView->scrollTo(index, QAbstractItemView::PositionAtTop);
}

// The current row, or the top row shown while no row is current.
int MdiElfDisassembled::_currentPlace() const
{
    const int current = currentRow();
    return current >= 0 ? current : listView->indexAt(QPoint(0, 0)).row();
}

void MdiElfDisassembled::_openFind()
{
    goToBar->hide();
    findStart = std::max(_currentPlace(), 0);
    findVisited = false;
    findBar->setStatus(QString());
    findBar->open();
}

// Each key typed searches again from where the bar was opened, so that the
// match grows with the needle; all those moves make one place of the history.
void MdiElfDisassembled::_findEdited(const QString& text)
{
    if (text.isEmpty()) {
        findBar->setStatus(QString());
        return;
    }
    const int row = itemModel->findRow(foldedNeedle(text), findStart, true, workerThreads());
    if (row < 0) {
        findBar->setStatus(notFound);
        return;
    }
    findBar->setStatus(row < findStart ? wrapped : QString());
    if (findVisited) {
        _show(row);
    } else {
        _visit(row);
        findVisited = true;
    }
}

void MdiElfDisassembled::_findNext()
{
    findNext(findBar->text(), true);
}

void MdiElfDisassembled::_findPrevious()
{
    findNext(findBar->text(), false);
}

void MdiElfDisassembled::_closeFind()
{
    findBar->hide();
    listView->setFocus(Qt::OtherFocusReason);
}

void MdiElfDisassembled::_openGoTo()
{
    findBar->hide();
    goToBar->setStatus(QString());
    goToBar->open();
}

void MdiElfDisassembled::_goToEntered()
{
    if (goTo(goToBar->text()))
        _closeGoTo();
}

void MdiElfDisassembled::_closeGoTo()
{
    goToBar->hide();
    listView->setFocus(Qt::OtherFocusReason);
}

void MdiElfDisassembled::_goBack()
{
    if (backPlaces.isEmpty())
        return;
    const int from = _currentPlace();
    if (from >= 0)
        forwardPlaces.append(from);
    _show(backPlaces.takeLast());
}

void MdiElfDisassembled::_goForward()
{
    if (forwardPlaces.isEmpty())
        return;
    const int from = _currentPlace();
    if (from >= 0)
        backPlaces.append(from);
    _show(forwardPlaces.takeLast());
}

void MdiElfDisassembled::_treeItemActivated(QTreeWidgetItem* item, int)
{
    if (const auto* listed = dynamic_cast<ListedItem*>(item))
        _visit(listed->row);
}

// The tree's current entry follows the list; the tree scrolls to it, the list stays.
void MdiElfDisassembled::_listCurrentChanged(const QModelIndex& current, const QModelIndex&)
{
    const int header = current.isValid() ? itemModel->headerOf(current.row()) : -1;
    if (header < 0 || header >= headerItems.size())
        return;
    QTreeWidgetItem* item = headerItems.at(header);
    if (treeSections->currentItem() == item)
        return;
    treeSections->setCurrentItem(item);
    treeSections->scrollToItem(item);
}

void MdiElfDisassembled::_followIndex(const QModelIndex& index)
{
    if (index.isValid())
        follow(index.row());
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
    auto* copied = new QMimeData;
    copied->setData(QStringLiteral("text/plain"), itemModel->rowsText(_selectedRanges(), workerThreads()));
    QApplication::clipboard()->setMimeData(copied);
}

// The address of each selected instruction, and of each selected symbol's
// first instruction, one a line.
void MdiElfDisassembled::_copyAddresses()
{
    QStringList addresses;
    for (const QPair<int, int>& range : _selectedRanges()) {
        for (int row = range.first; row <= range.second; ++row) {
            const bool symbol = itemModel->rowKind(row) == DisassemblyListModel::SymbolRow;
            if (const std::optional<elfObjectDisas> instruction = itemModel->instructionAt(symbol ? row + 1 : row))
                addresses.append(hexAddress(instruction->address));
        }
    }
    if (!addresses.isEmpty())
        QApplication::clipboard()->setText(addresses.join(QLatin1Char('\n')) + QLatin1Char('\n'));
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
        // Typing in the list starts a find with what is typed: the view's own
        // search by first letters would format every row of a big list.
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
