#ifndef MDIELF_H
#define MDIELF_H

#include "symbollistmodel.h"

#include <QFont>
#include <QList>
#include <QMdiSubWindow>
#include <QString>

#include <cstdint>
#include <memory>
#include <vector>

class AsideWork;
class QAction;
class QLabel;
class QAbstractItemView;
class QLineEdit;
class QModelIndex;
class QTextEdit;
class QTreeView;
class QTreeWidget;
class QTreeWidgetItem;
class QVBoxLayout;
class ByteViewPane;
class DialogElfHardening;
class DialogElfHeader;
class DialogElfIdent;
class DialogElfProgram;
class DialogElfSection;
class DialogElfSymbol;
class ElfData;
class ModelWidgetELF;
class ProjectElf;
class StringsView;
class elfHdr;
class elfIdent;
class elfProgram;
class elfSection;
class elfSymbol;

// The look of the pane title bars.
extern const QString styleBar;
extern const QString labelBar;
extern const QFont fontBar;

// The "Hex dump" sub-window: explorer, characteristics, symbol lists, hash
// tables and the hex dump of the headers. Reads the model, never changes it;
// a double-click on an explorer or Functions entry opens its detail dialog,
// the "Hardening" entry the summary, whose items open their evidence's.
// A filter field (Ctrl+F) narrows the Functions, Global objects and Dyn
// symbols lists. "Show in Disassembly" (Ctrl+D, and the context menu) on those
// lists and on the explorer's sections asks for the entry's code.
class MdiElf : public QMdiSubWindow
{
    Q_OBJECT
public:
    explicit MdiElf(ProjectElf* project);
    ~MdiElf() override;

    // Fills the panes from the project; called once, after the window is shown.
    void addBinaryCodeElf();
    // The byte view of the middle column: selects count bytes from a file
    // offset and brings them into sight, making this window current; for an
    // address, or code of a Disassembly store, its bytes. showAddressBytes
    // returns why an address has no bytes in the file (.bss), and then moves
    // nothing.
    void showFileBytes(uint64_t offset, uint64_t count = 1);
    QString showAddressBytes(uint64_t address);
    // The same for an address that an instruction's operand holds as a
    // number, only when data lies there: false, moving nothing, elsewhere.
    bool showDataBytes(uint64_t address, QString* why);
    bool showCodeBytes(quint32 section, uint64_t address, uint64_t count);
    ByteViewPane* bytePane() const;

signals:
    // The current entry's code: its section's index, whose store holds it,
    // and its address there.
    void showInDisassembly(quint32 section, uint64_t address);
    // "References to…" the current entry of Global objects or Dyn symbols: its
    // symbol, and its index among the static symbols (-1 for a dynamic one).
    void referencesRequested(const elfSymbol* symbol, int tableIndex);
    // "References to…" the current string of the Strings list: its bytes in
    // memory, in the section the references number them in, and its name.
    void rangeReferencesRequested(quint64 address, quint64 size, quint32 section, const QString& name);
    // Where the selected explorer or Functions entry lies in the file, in one
    // line for the main window's status bar; empty for an entry without one.
    void placeDescribed(const QString& text);

private slots:
    void _currentItemChanged(QTreeWidgetItem* current);
    void _itemClickedExplorer(QTreeWidgetItem* item, int column);
    void _symbolActivated(const QModelIndex& entry);
    void _focusFilter();
    void _filterSymbols(const QString& text);
    void _showInDisassembly();
    void _updateShowInDisassembly();
    void _referencesOfCurrent();
    void _showHardeningRecord(int record, int index);
    void _markBytesOf(QTreeWidgetItem* item);
    void _showContents();
    void _openByteRecord(int record, int index);

private:
    void _buildPanes();
    QLabel* _addPane(QVBoxLayout* column, const QString& title, QWidget* content);
    QWidget* _buildTitleBar(const QString& title, bool hexDump, QLabel** label);
    QTreeWidget* _newTree();
    QTreeView* _newSymbolList(SymbolListModel* model);

    void _addExplorerElf(ElfData* elf);
    void _makeSymbolEntries(const ElfData& elf);
    void _addDynamicFunctions(const ElfData& elf);
    void _waitForSymbolEntries();
    void _addSymbolLists();
    void _buildShowInDisassembly();
    void _buildReferencesTo();
    bool _codePlace(QAbstractItemView* list, quint32* storeSection, uint64_t* address);
    elfSymbol* _currentSymbol(QAbstractItemView* list) const;
    void _describeSymbol(const elfSymbol* symbol);
    void _markSymbolBytes(const elfSymbol* symbol);
    bool _holdsStoredCode(uint64_t sectionIndex);
    void _addHashTables(ElfData* elf);
    void _addCaracteristics(ElfData* elf);
    void _addHexDumpElf(ElfData* elf);

    void _showElfIdent(elfIdent* ident);
    void _showElfHeader(elfHdr* header);
    void _showElfProgram(elfProgram* program);
    void _showElfSection(elfSection* section);
    void _showElfSymbol(elfSymbol* symbol);
    void _markRecordBytes(int record, int index);
    void _makeCurrent();

    DialogElfIdent* dialogElfIdent;
    DialogElfHeader* dialogElfHeader;
    DialogElfProgram* dialogElfProgram;
    DialogElfSection* dialogElfSection;
    DialogElfSymbol* dialogElfSymbol;
    DialogElfHardening* dialogElfHardening;
    ElfData* elfData;
    ModelWidgetELF* modelWidgetElf;
    QLabel* labelProjectName = nullptr;
    QTreeWidget* treeExplorer = nullptr;
    QTreeView* treeFunctions = nullptr;
    QTreeView* treeDynSymbols = nullptr;
    QTreeView* treeGlobalObjects = nullptr;
    QTreeWidget* treeHashTable = nullptr;
    StringsView* listStrings = nullptr;
    QTreeWidget* treeHexDump = nullptr;
    ByteViewPane* byteViewPane = nullptr;
    QTextEdit* textCaracteristics = nullptr;
    QLineEdit* filterSymbols = nullptr;
    // The Functions, Global objects and Dyn symbols lists, in that order.
    SymbolListModel functionEntries;
    SymbolListModel objectEntries;
    SymbolListModel dynamicEntries;
    // Their entries, made aside from the constructor until the window is
    // filled, when the lists take them.
    std::vector<SymbolListModel::Entry> symbolEntries[3];
    std::unique_ptr<AsideWork> makingEntries;
    // Whether the Functions and Global objects lists come from the code's
    // entries and the dynamic symbols, each entry marked by its source.
    bool listsFromCode = false;
    // "Show in Disassembly" of each list that leads to code; the list is its parent.
    QList<QAction*> showCodeActions;
    ProjectElf* projectElf;
};

#endif // MDIELF_H
