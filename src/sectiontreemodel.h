#ifndef SECTIONTREEMODEL_H
#define SECTIONTREEMODEL_H

#include <QAbstractItemModel>

#include <vector>

class DisassemblyListModel;

// The Disassembly's tree: each section of the list at the top, its symbols
// below it, in list order. An entry is a header of the list (its section and
// symbol rows, numbered in list order), so the tree holds nothing per entry:
// its names are read from the list model when the view asks for them, and a
// file with half a million symbols costs one word per section. The list model
// is read only; it must be filled before this model is made and outlive it.
class SectionTreeModel : public QAbstractItemModel
{
public:
    explicit SectionTreeModel(const DisassemblyListModel* list, QObject* parent = nullptr);

    QModelIndex index(int row, int column, const QModelIndex& parent = QModelIndex()) const override;
    QModelIndex parent(const QModelIndex& child) const override;
    int rowCount(const QModelIndex& parent = QModelIndex()) const override;
    int columnCount(const QModelIndex& parent = QModelIndex()) const override;
    bool hasChildren(const QModelIndex& parent = QModelIndex()) const override;
    // The name as the windows show it (demangled or not) and its tooltip.
    QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;

    // The list's row an entry stands for; -1 for an invalid index.
    int listRow(const QModelIndex& index) const;
    // The entry of the list's header of that index (see
    // DisassemblyListModel::headerOf); invalid for none.
    QModelIndex indexOfHeader(int header) const;

private:
    int _headerOf(const QModelIndex& index) const;
    int _childCount(int section) const;

    const DisassemblyListModel* const rows;
    // The header index of each section's row, ascending, and of all headers.
    std::vector<int> sectionHeaders;
    int headerCount = 0;
};

#endif // SECTIONTREEMODEL_H
