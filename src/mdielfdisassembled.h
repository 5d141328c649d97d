#ifndef MDIELFDISASSEMBLED_H
#define MDIELFDISASSEMBLED_H

#include "disassemblylistmodel.h"

#include <QList>
#include <QMdiSubWindow>

class QListView;
class QModelIndex;
class QTreeWidget;
class QTreeWidgetItem;
class ElfData;
class InputBar;
class ProjectElf;
class elfObjectDisas;

// The "Disassembly" sub-window: the sections and their symbols in a tree on the
// left, every section, symbol and instruction line in the list on the right.
//
// The tree leads the list and follows it: activating an entry brings its row
// to the top of the list; moving in the list makes the symbol that holds the
// current row the tree's current entry. Ctrl+F (or typing in the list) opens
// a find bar, Ctrl+G a go-to bar (an address or a symbol name), Enter or a
// double-click follows a call, jump or RIP-relative reference, Alt+Left and
// Alt+Right (and the mouse's back and forward buttons) go back and forward
// through the places visited so. Rows can be selected and copied as text.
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
    // needle, ASCII case ignored, going round the ends of the list.
    bool findNext(const QString& needle, bool forward);
    // A symbol's name row, or the row of the instruction that holds a
    // hexadecimal address ("401136" or "0x401136").
    bool goTo(const QString& input);
    // The row of the address a call, jump or RIP-relative operand of the
    // instruction in row refers to.
    bool follow(int row);
    // The current row of the list, or -1.
    int currentRow() const;

public slots:
    // Makes this window the area's current one at the instruction that holds
    // address in the section of that name, or at the section's row when none does.
    bool showAddress(const QByteArray& section, uint64_t address);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private slots:
    void _openFind();
    void _findEdited(const QString& text);
    void _findNext();
    void _findPrevious();
    void _closeFind();
    void _openGoTo();
    void _goToEntered();
    void _closeGoTo();
    void _goBack();
    void _goForward();
    void _treeItemActivated(QTreeWidgetItem* item, int column);
    void _listCurrentChanged(const QModelIndex& current, const QModelIndex& previous);
    void _followIndex(const QModelIndex& index);
    void _copyRows();
    void _copyAddresses();

private:
    void _buildPanes();
    void _buildActions();
    void _addAction(QWidget* owner, const QString& text, const QList<QKeySequence>& keys, const char* slot);
    void _fill(ElfData* elf);

    void _visit(int row);
    void _show(int row);
    int _currentPlace() const;
    QList<QPair<int, int>> _selectedRanges() const;
    void _reportMissingCode(quint64 address);

    ProjectElf* project;
    QListView* listView;
    QTreeWidget* treeSections;
    DisassemblyListModel* itemModel;
    InputBar* findBar = nullptr;
    InputBar* goToBar = nullptr;
    // The tree entry of each section and symbol row, in the model's header order.
    QList<QTreeWidgetItem*> headerItems;
    // Rows left by visits, the latest last, and rows left by going back.
    QList<int> backPlaces;
    QList<int> forwardPlaces;
    // Where incremental finding starts, and whether its moves since the find
    // bar opened already made a place of the history.
    int findStart = 0;
    bool findVisited = false;
};

#endif // MDIELFDISASSEMBLED_H
