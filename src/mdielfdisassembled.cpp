#include "mdielfdisassembled.h"

#include "elfdata.h"
#include "elfsymbolmodel.h"
#include "projectelf.h"

#include <QHBoxLayout>
#include <QListView>
#include <QSet>
#include <QTreeWidget>

namespace {

const int byteColumnWidth = 60;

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

void DisassemblyListModel::appendSection(const QByteArray& name)
{
    Row row;
    row.kind = RowKind::Section;
    row.section = sectionNames.size();
    sectionNames.append(name);
    rows.push_back(row);
}

void DisassemblyListModel::appendSymbol(elfSymbol* symbol)
{
    Row row;
    row.kind = RowKind::Symbol;
    row.symbol = symbol;
    rows.push_back(row);
}

void DisassemblyListModel::appendInstruction(elfObjectDisas* instruction)
{
    Row row;
    row.kind = RowKind::Instruction;
    row.instruction = instruction;
    rows.push_back(row);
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
    const Row& row = rows[size_t(index.row())];
    if (role == Qt::DisplayRole)
        return _text(row);
    if (role == Qt::FontRole)
        return _font(row);
    return QVariant();
}

QString DisassemblyListModel::_text(const Row& row) const
{
    switch (row.kind) {
    case RowKind::Section:
        return QString::fromUtf8(sectionNames.at(row.section));
    case RowKind::Symbol:
        return QString::fromUtf8(row.symbol->name);
    case RowKind::Instruction:
        return MdiElfDisassembled::sanitizeASMCode(row.instruction);
    }
    return QString();
}

QVariant DisassemblyListModel::_font(const Row& row) const
{
    switch (row.kind) {
    case RowKind::Section:
        return sectionFont;
    case RowKind::Symbol:
        return symbolFont;
    case RowKind::Instruction:
        break;
    }
    return QVariant();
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
    const QString bytes = QString::fromLatin1(record->opcodes.toHex(' ').toUpper());
    return QLatin1Char('\t') + QString::number(record->address, 16) + QLatin1Char('\t') + bytes +
           QString(qMax(0, byteColumnWidth - int(bytes.size())), QLatin1Char(' ')) + QLatin1Char('\t') +
           QString::fromUtf8(record->code);
}

// Sections come in section-header order and symbols by address, so the window
// reads the same from one run to the next.
void MdiElfDisassembled::_fill(ElfData* data)
{
    QSet<ElfSymbolModel*> shown;
    for (elfSection* section : *data->getSectionHeaders()) {
        ElfSymbolModel* store = data->getSymbolsBySection(section->name);
        if (!store || shown.contains(store))
            continue;
        shown.insert(store);

        auto* sectionItem = new QTreeWidgetItem(treeSections);
        sectionItem->setText(0, QString::fromUtf8(section->name));
        itemModel->appendSection(section->name);
        for (elfSymbol* symbol : store->getKeysByAddress()) {
            auto* symbolItem = new QTreeWidgetItem(sectionItem);
            symbolItem->setText(0, QString::fromUtf8(symbol->name));
            itemModel->appendSymbol(symbol);
            const QList<elfObjectDisas*>* instructions = store->getASMCode(symbol);
            if (!instructions)
                continue;
            for (elfObjectDisas* instruction : *instructions)
                itemModel->appendInstruction(instruction);
        }
    }
}
