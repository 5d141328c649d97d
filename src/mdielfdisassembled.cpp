#include "mdielfdisassembled.h"

#include "elfdata.h"
#include "elfsymbolmodel.h"
#include "projectelf.h"

#include <QHBoxLayout>
#include <QListView>
#include <QTreeWidget>

namespace {

const int byteColumnWidth = 60;

// The low bits of a row that hold its kind; the records they sit beside in the
// row's word are aligned well past them.
const int kindBits = 2;
const uintptr_t kindMask = (uintptr_t(1) << kindBits) - 1;
static_assert(alignof(elfSymbol) > kindMask && alignof(elfObjectDisas) > kindMask,
              "a record's address leaves room for a row's kind");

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

} // namespace

DisassemblyListModel::DisassemblyListModel(QObject* parent)
    : QAbstractListModel(parent), sectionFont(rowFont(true)), symbolFont(rowFont(false))
{
}

DisassemblyListModel::~DisassemblyListModel() = default;

void DisassemblyListModel::reserve(size_t rowCount)
{
    rows.reserve(rowCount);
}

void DisassemblyListModel::appendSection(const QByteArray& name)
{
    rows.push_back(Row(sectionNames.size()) << kindBits | Section);
    sectionNames.append(name);
}

void DisassemblyListModel::appendSymbol(elfSymbol* symbol)
{
    rows.push_back(reinterpret_cast<Row>(symbol) | Symbol);
}

void DisassemblyListModel::appendInstruction(elfObjectDisas* instruction)
{
    rows.push_back(reinterpret_cast<Row>(instruction) | Instruction);
}

int DisassemblyListModel::rowCount(const QModelIndex& parent) const
{
    return parent.isValid() ? 0 : int(rows.size());
}

QVariant DisassemblyListModel::data(const QModelIndex& index, int role) const
{
    if (!index.isValid() || index.model() != this || index.column() != 0 || index.row() < 0 ||
        size_t(index.row()) >= rows.size())
        return QVariant();
    const Row row = rows[size_t(index.row())];
    if (role == Qt::DisplayRole)
        return _text(row);
    if (role == Qt::FontRole)
        return _font(row);
    return QVariant();
}

QString DisassemblyListModel::_text(Row row) const
{
    switch (row & kindMask) {
    case Section:
        return QString::fromUtf8(sectionNames.at(qsizetype(row >> kindBits)));
    case Symbol:
        return QString::fromUtf8(recordOf<elfSymbol>(row)->name);
    case Instruction:
        return MdiElfDisassembled::sanitizeASMCode(recordOf<elfObjectDisas>(row));
    }
    return QString();
}

QVariant DisassemblyListModel::_font(Row row) const
{
    switch (row & kindMask) {
    case Section:
        return sectionFont;
    case Symbol:
        return symbolFont;
    default:
        return QVariant();
    }
}

MdiElfDisassembled::MdiElfDisassembled(ProjectElf* project)
    : QMdiSubWindow(nullptr), project(project)
{
    setWindowTitle(QStringLiteral("Disassembly"));
    setWindowFlags(Qt::FramelessWindowHint);

    auto* container = new QWidget;
    auto* layout = new QHBoxLayout;
    itemModel = new DisassemblyListModel;
    listView = new QListView;
    listView->setSelectionMode(QAbstractItemView::NoSelection);
    // Every row is one line of text: the view lays out a million rows without
    // measuring each one.
    listView->setUniformItemSizes(true);
    // Scrolling by item makes every resize walk all rows to size the scroll bar;
    // by pixel it is a subtraction.
    listView->setVerticalScrollMode(QAbstractItemView::ScrollPerPixel);
    treeSections = new QTreeWidget;
    treeSections->setMaximumWidth(250);
    treeSections->setHeaderHidden(true);

    _fill(project->getElfData());
    listView->setModel(itemModel);

    layout->addWidget(treeSections);
    layout->addWidget(listView);
    container->setLayout(layout);
    setWidget(container);
}

MdiElfDisassembled::~MdiElfDisassembled()
{
    delete itemModel;
    delete listView;
    delete treeSections;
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
// The row index is sized once and each section's tree item gets its children
// before it joins the tree, so that a file with a million instructions costs no
// reallocation and no per-item signal.
void MdiElfDisassembled::_fill(ElfData* data)
{
    struct Shown
    {
        QByteArray name;
        ElfSymbolModel* store;
        QList<elfSymbol*> symbols;
    };
    QList<Shown> shown;
    size_t rowCount = 0;
    for (const QByteArray& name : data->getStoreNames()) {
        ElfSymbolModel* store = data->getSymbolsBySection(name);
        shown.append({name, store, store->getKeysByAddress()});
        rowCount += 1 + size_t(shown.last().symbols.size());
        for (elfSymbol* symbol : shown.last().symbols) {
            if (const QList<elfObjectDisas*>* instructions = store->getASMCode(symbol))
                rowCount += size_t(instructions->size());
        }
    }
    itemModel->reserve(rowCount);

    QList<QTreeWidgetItem*> sectionItems;
    for (const Shown& section : shown) {
        auto* sectionItem = new QTreeWidgetItem;
        sectionItem->setText(0, QString::fromUtf8(section.name));
        itemModel->appendSection(section.name);
        for (elfSymbol* symbol : section.symbols) {
            auto* symbolItem = new QTreeWidgetItem(sectionItem);
            symbolItem->setText(0, QString::fromUtf8(symbol->name));
            itemModel->appendSymbol(symbol);
            if (const QList<elfObjectDisas*>* instructions = section.store->getASMCode(symbol)) {
                for (elfObjectDisas* instruction : *instructions)
                    itemModel->appendInstruction(instruction);
            }
        }
        sectionItems.append(sectionItem);
    }
    treeSections->addTopLevelItems(sectionItems);
}
