#ifndef MDIELFDISASSEMBLED_H
#define MDIELFDISASSEMBLED_H

#include <QAbstractListModel>
#include <QByteArray>
#include <QFont>
#include <QList>
#include <QMdiSubWindow>

#include <cstdint>
#include <vector>

class QListView;
class QTreeWidget;
class ElfData;
class ProjectElf;
class elfObjectDisas;
class elfSymbol;

// The rows of the disassembly list: each section name, then each of its symbols'
// names followed by their instruction lines. Rows are formatted when the view
// asks for them, so a file with a million instructions costs one small index
// entry per row. The stores are read only then: closing a file releases them
// before this model, whose destruction touches none of them.
class DisassemblyListModel : public QAbstractListModel
{
public:
    explicit DisassemblyListModel(QObject* parent = nullptr);
    ~DisassemblyListModel() override;

    // Building, before the model is given to a view: rows are added in display order.
    void reserve(size_t rowCount);
    void appendSection(const QByteArray& name);
    void appendSymbol(elfSymbol* symbol);
    void appendInstruction(elfObjectDisas* instruction);

    int rowCount(const QModelIndex& parent = QModelIndex()) const override;
    QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;

private:
    // A row is one word: the address of its symbol or instruction record, or a
    // section's index shifted up, with the row's kind in the two low bits (the
    // records are aligned to at least four bytes). A million instructions cost
    // 8 MB of index instead of 16.
    using Row = uintptr_t;
    enum RowKind : uintptr_t { Section = 0, Symbol = 1, Instruction = 2 };

    QString _text(Row row) const;
    QVariant _font(Row row) const;

    std::vector<Row> rows;
    QList<QByteArray> sectionNames;
    QFont sectionFont;
    QFont symbolFont;
};

// The "Disassembly" sub-window: the sections and their symbols in a tree on the
// left, every section, symbol and instruction line in the list on the right.
class MdiElfDisassembled : public QMdiSubWindow
{
    Q_OBJECT
public:
    explicit MdiElfDisassembled(ProjectElf* project);
    ~MdiElfDisassembled() override;

    // One instruction as a list row: tab, address, tab, bytes padded to 60
    // characters, tab, instruction text.
    static QString sanitizeASMCode(elfObjectDisas* record);

private:
    void _fill(ElfData* data);

    ProjectElf* project;
    QListView* listView;
    QTreeWidget* treeSections;
    DisassemblyListModel* itemModel;
};

#endif // MDIELFDISASSEMBLED_H
