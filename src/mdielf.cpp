#include "mdielf.h"

#include "byteviewpane.h"
#include "demanglednames.h"
#include "dialogelfhardening.h"
#include "dialogelfheader.h"
#include "dialogelfident.h"
#include "dialogelfprogram.h"
#include "dialogelfsection.h"
#include "dialogelfsymbol.h"
#include "elfdata.h"
#include "elffile.h"
#include "elfsymbolmodel.h"
#include "fileinfo.h"
#include "functions.h"
#include "hexnumber.h"
#include "modelwidgetelf.h"
#include "projectelf.h"
#include "symbolentry.h"
#include "sharedwork.h"
#include "stringsview.h"

#include <QAction>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QMdiArea>
#include <QTextEdit>
#include <QTreeView>
#include <QTreeWidget>
#include <QVBoxLayout>

#include <elf.h>

#include <initializer_list>
#include <iterator>
#include <utility>

const QString styleBar =
    QStringLiteral("border-bottom:1px solid #000;background-color:#656565;color:#fff;padding:2px;margin:0px");
const QString labelBar = QStringLiteral("QLabel{margin:0px;}QLabel{color:#fff;}");
const QFont fontBar = QFont(QStringLiteral("Arial MT"), 11, -1, false);

namespace {

const QString hexDumpBarStyle = QStringLiteral("border-bottom:1px solid #000;background-color:#656565;");
const QString contentStyle = QStringLiteral("border:none; border-left:1 px solid #000;");
const int paneWidth = 250;

// The explorer's top-level rows, in order; a double-click is dispatched by row.
enum ExplorerRow { IdentificationRow, HeaderRow, ProgramHeadersRow, SectionHeadersRow, HardeningRow };

QTreeWidgetItem* newItem(const QString& text)
{
    auto* item = new QTreeWidgetItem;
    item->setText(0, text);
    return item;
}

QTreeWidgetItem* addTopLevel(QTreeWidget* tree, const QString& text)
{
    QTreeWidgetItem* item = newItem(text);
    tree->addTopLevelItem(item);
    return item;
}

QTreeWidgetItem* addChild(QTreeWidgetItem* parent, const QString& text)
{
    QTreeWidgetItem* item = newItem(text);
    parent->addChild(item);
    return item;
}

// The field values one after the other, two digits a byte, in groups of two.
QString packedLine(std::initializer_list<QByteArray> fields)
{
    QByteArray digits;
    for (const QByteArray& field : fields)
        digits += field.toHex();
    return printPrettyHex(QString::fromLatin1(digits));
}

// One blank between bytes and one between fields, so a zero field (no bytes)
// leaves two blanks side by side.
QString spacedLine(std::initializer_list<QByteArray> fields)
{
    QStringList texts;
    for (const QByteArray& field : fields)
        texts.append(QString::fromLatin1(field.toHex(' ')));
    return texts.join(QLatin1Char(' '));
}

QString decimalField(const QByteArray& field)
{
    return QString::number(hexToInt(field.toHex()), 10);
}

QString offsetText(unsigned long long offset)
{
    return QStringLiteral("File offset ") + HexNumber::format(offset);
}

QString counted(unsigned int count, const QString& noun)
{
    return QString::number(count) + QLatin1Char(' ') + noun + (count == 1 ? QString() : QStringLiteral("s"));
}

// What the reader left out of a damaged file, one line each.
QString noticeLines(ElfData* elf)
{
    QString lines;
    for (const QString& notice : elf->getNotices())
        lines += QStringLiteral("Notice: ") + notice + QLatin1Char('\n');
    return lines;
}

// The hardening items as lines of the characteristics: "NAME: VALUE (EVIDENCE)".
QString hardeningLines(ElfData* elf)
{
    QString lines = QStringLiteral("Hardening:\n");
    for (const elfHardeningItem& item : elf->getHardening())
        lines += QStringLiteral("  %1: %2 (%3)\n")
                     .arg(QString::fromUtf8(item.name), QString::fromUtf8(item.value), item.evidence);
    return lines;
}

// A hash table bucket with the symbols its chain reaches. A big library has
// thousands of buckets under tables that start closed: the entry reads the
// bucket where the model keeps it, and writes its text only when the view
// asks for it.
class BucketItem : public QTreeWidgetItem
{
public:
    explicit BucketItem(const elfHashBucket* shown) : bucket(shown) {}

    QVariant data(int column, int role) const override
    {
        if (column == 0 && (role == Qt::DisplayRole || role == Qt::EditRole))
            return text();
        return QTreeWidgetItem::data(column, role);
    }

private:
    QString text() const
    {
        QStringList names;
        for (const QByteArray& name : bucket->names)
            names.append(QString::fromUtf8(name));
        return QStringLiteral("Bucket %1: %2").arg(bucket->index).arg(names.join(QStringLiteral(", ")));
    }

    const elfHashBucket* const bucket;
};

// Where the name of an entry of the Disassembly comes from, for the lists of a
// file without static symbols; empty for what is no function (labels, the
// code between entries). The map makes a function record of its own for
// every entry but a symbol's, and names PLT entries NAME@plt and the unwind
// table's functions sub_ADDRESS.
QString codeEntrySource(const elfSymbol& entry)
{
    const unsigned char type = entry.st_info & 0xf;
    if (type != STT_FUNC && type != STT_GNU_IFUNC)
        return QString();
    if (entry.name.endsWith("@plt"))
        return QStringLiteral("PLT");
    if ((entry.st_info >> 4) != STB_LOCAL)
        return QStringLiteral("dynamic symbols");
    if (entry.name.startsWith("sub_"))
        return QStringLiteral("unwind table");
    return QStringLiteral(".gopclntab");
}

} // namespace

MdiElf::MdiElf(ProjectElf* project)
    : QMdiSubWindow(nullptr), projectElf(project)
{
    elfData = project->getElfData();
    modelWidgetElf = new ModelWidgetELF;
    dialogElfIdent = new DialogElfIdent(elfData);
    dialogElfHeader = new DialogElfHeader(elfData);
    dialogElfProgram = new DialogElfProgram;
    dialogElfSection = new DialogElfSection;
    dialogElfSymbol = new DialogElfSymbol;
    dialogElfHardening = new DialogElfHardening(elfData);
    connect(dialogElfHardening, SIGNAL(recordActivated(int, int)), this, SLOT(_showHardeningRecord(int, int)));

    setWindowTitle(QStringLiteral("Hex dump"));
    setWindowFlags(Qt::FramelessWindowHint);
    _buildPanes();

    connect(treeExplorer, SIGNAL(itemDoubleClicked(QTreeWidgetItem*, int)), this,
            SLOT(_itemClickedExplorer(QTreeWidgetItem*, int)));
    connect(treeFunctions, SIGNAL(doubleClicked(QModelIndex)), this, SLOT(_symbolActivated(QModelIndex)));
    connect(filterSymbols, SIGNAL(textChanged(QString)), this, SLOT(_filterSymbols(QString)));
    connect(filterSymbols, &QLineEdit::textChanged, listStrings, &StringsView::setFilter);
    connect(listStrings, &StringsView::bytesRequested, this,
            [this](quint64 offset, quint64 count) { showFileBytes(offset, count); });
    connect(listStrings, &StringsView::referencesRequested, this, &MdiElf::rangeReferencesRequested);
    connect(treeExplorer, SIGNAL(currentItemChanged(QTreeWidgetItem*, QTreeWidgetItem*)), this,
            SLOT(_currentItemChanged(QTreeWidgetItem*)));
    connect(treeFunctions->selectionModel(), &QItemSelectionModel::currentChanged, this,
            [this](const QModelIndex& current) { _describeSymbol(functionEntries.symbolAt(current.row())); });
    // Selecting a record, a symbol or a hash table marks its bytes in the byte view.
    for (QTreeWidget* tree : {treeExplorer, treeHashTable, treeHexDump})
        connect(tree, SIGNAL(currentItemChanged(QTreeWidgetItem*, QTreeWidgetItem*)), this,
                SLOT(_markBytesOf(QTreeWidgetItem*)));
    for (QTreeView* list : {treeFunctions, treeGlobalObjects, treeDynSymbols})
        connect(list->selectionModel(), &QItemSelectionModel::currentChanged, this,
                [this, list] { _markSymbolBytes(_currentSymbol(list)); });
    connect(byteViewPane, SIGNAL(placeDescribed(QString)), this, SIGNAL(placeDescribed(QString)));
    connect(byteViewPane, &ByteViewPane::instructionActivated, this, &MdiElf::showInDisassembly);
    connect(byteViewPane, SIGNAL(recordActivated(int, int)), this, SLOT(_openByteRecord(int, int)));

    // Only while the focus is in this window: the disassembly has its own Ctrl+F.
    auto* find = new QAction(QStringLiteral("Filter symbols"), this);
    find->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_F));
    find->setShortcutContext(Qt::WidgetWithChildrenShortcut);
    connect(find, SIGNAL(triggered()), this, SLOT(_focusFilter()));
    addAction(find);
    _buildShowInDisassembly();
    _buildReferencesTo();
    // A header entry marks the header's own bytes; this shows what it describes.
    auto* contents = new QAction(QStringLiteral("Show contents in Bytes"), treeExplorer);
    contents->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_B));
    contents->setShortcutContext(Qt::WidgetShortcut);
    contents->setShortcutVisibleInContextMenu(true);
    connect(contents, SIGNAL(triggered()), this, SLOT(_showContents()));
    treeExplorer->addAction(contents);
    for (QTreeView* list : {treeFunctions, treeGlobalObjects, treeDynSymbols})
        DemangledNames::choice()->addEntryTo(list);
    connect(DemangledNames::choice(), &DemangledNames::changed, this, [this] {
        for (SymbolListModel* entries : {&functionEntries, &objectEntries, &dynamicEntries})
            entries->shownNamesChanged();
    });
    makingEntries = std::make_unique<AsideWork>([this] { _makeSymbolEntries(*elfData); });
}

// The dialogs have no parent; the panes go with the window's widget, before
// the symbol lists' models. Emptying the trees reaches no slot of the window
// that is going.
MdiElf::~MdiElf()
{
    // Waits, dropping a failure that nothing asked for.
    makingEntries.reset();
    for (QTreeWidget* tree : {treeExplorer, treeHashTable, treeHexDump})
        tree->disconnect(this);
    delete widget();
    delete dialogElfIdent;
    delete dialogElfHeader;
    delete dialogElfProgram;
    delete dialogElfSection;
    delete dialogElfSymbol;
    delete dialogElfHardening;
    delete modelWidgetElf;
}

void MdiElf::addBinaryCodeElf()
{
    labelProjectName->setText(projectElf->getProjectName());
    _addExplorerElf(elfData);
    _addCaracteristics(elfData);
    _addHexDumpElf(elfData);
    listStrings->setStrings(elfData->getStrings());
}

// Three columns of titled panes: explorer, characteristics and functions on the
// left, the hex dump in the middle, the other symbol lists on the right.
void MdiElf::_buildPanes()
{
    treeExplorer = _newTree();
    textCaracteristics = new QTextEdit;
    textCaracteristics->setReadOnly(true);
    treeFunctions = _newSymbolList(&functionEntries);
    treeHexDump = _newTree();
    treeGlobalObjects = _newSymbolList(&objectEntries);
    treeDynSymbols = _newSymbolList(&dynamicEntries);
    treeHashTable = _newTree();
    listStrings = new StringsView;
    FileInfo* file = projectElf->getFileInfo();
    byteViewPane = new ByteViewPane(ByteReader(file->getRawData(), file->getDataSize()), elfData);

    auto* left = new QVBoxLayout;
    auto* middle = new QVBoxLayout;
    auto* right = new QVBoxLayout;
    const struct
    {
        QVBoxLayout* column;
        QString title;
        QWidget* content;
    } panes[] = {
        {left, QString(), treeExplorer},
        {left, QStringLiteral("Caracteristics"), textCaracteristics},
        {left, QStringLiteral("Functions"), treeFunctions},
        {middle, QStringLiteral("Hex dump"), treeHexDump},
        {middle, QStringLiteral("Bytes"), byteViewPane},
        {right, QStringLiteral("Global objects"), treeGlobalObjects},
        {right, QStringLiteral("Dyn symbols"), treeDynSymbols},
        {right, QStringLiteral("Hash table"), treeHashTable},
        {right, QStringLiteral("Strings"), listStrings},
    };
    for (const auto& pane : panes) {
        QLabel* label = _addPane(pane.column, pane.title, pane.content);
        if (pane.content == treeExplorer)
            labelProjectName = label;
    }
    // Above the Functions bar: the filter narrows the three symbol lists.
    filterSymbols = new QLineEdit;
    filterSymbols->setPlaceholderText(QStringLiteral("Filter symbols (Ctrl+F)"));
    filterSymbols->setClearButtonEnabled(true);
    filterSymbols->setMaximumWidth(paneWidth);
    left->insertWidget(left->indexOf(treeFunctions) - 1, filterSymbols);

    middle->setStretchFactor(byteViewPane, 3);

    auto* main = new QHBoxLayout;
    main->setContentsMargins(0, 0, 0, 0);
    main->setSpacing(0);
    for (QVBoxLayout* column : {left, middle, right}) {
        column->setContentsMargins(0, 0, 0, 0);
        main->addLayout(column);
    }
    auto* container = new QWidget;
    container->setLayout(main);
    setWidget(container);
}

// Adds a title bar and its content to a column; returns the bar's label.
QLabel* MdiElf::_addPane(QVBoxLayout* column, const QString& title, QWidget* content)
{
    const bool hexDump = content == treeHexDump || content == byteViewPane;
    QLabel* label = nullptr;
    column->addWidget(_buildTitleBar(title, hexDump, &label));
    content->setStyleSheet(contentStyle);
    if (!hexDump)
        content->setMaximumWidth(paneWidth);
    column->addWidget(content);
    return label;
}

// The hex dump's bar spans the middle column; the others are as narrow as their panes.
QWidget* MdiElf::_buildTitleBar(const QString& title, bool hexDump, QLabel** label)
{
    auto* bar = new QWidget;
    bar->setStyleSheet(hexDump ? hexDumpBarStyle : styleBar);
    auto* layout = new QHBoxLayout;
    layout->setAlignment(Qt::AlignLeft);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    *label = new QLabel(title);
    (*label)->setStyleSheet(labelBar);
    (*label)->setFont(fontBar);
    layout->addWidget(*label);
    bar->setLayout(layout);
    // The bar's padding and border reach the label too: it is as tall as the
    // font's ascent and descent inside them, so that "p", "j" and "_" show whole.
    (*label)->ensurePolished();
    const QMargins margins = (*label)->contentsMargins();
    const int height = std::max(20, QFontMetrics(fontBar).height() + margins.top() + margins.bottom());
    (*label)->setFixedSize(paneWidth, height);
    if (hexDump) {
        bar->setMinimumHeight(height);
    } else {
        bar->setMaximumHeight(height);
        bar->setMaximumWidth(300);
    }
    return bar;
}

QTreeWidget* MdiElf::_newTree()
{
    auto* tree = new QTreeWidget;
    tree->setColumnCount(1);
    // One line per entry; a list of a hundred thousand symbols is then placed
    // without measuring every entry.
    tree->setUniformRowHeights(true);
    tree->header()->hide();
    return tree;
}

QTreeView* MdiElf::_newSymbolList(SymbolListModel* model)
{
    auto* list = new QTreeView;
    list->setUniformRowHeights(true);
    list->setRootIsDecorated(false);
    list->header()->hide();
    list->setModel(model);
    return list;
}

void MdiElf::_addExplorerElf(ElfData* elf)
{
    addTopLevel(treeExplorer, QStringLiteral("Identification"));
    addTopLevel(treeExplorer, QStringLiteral("ELF Header"));
    QTreeWidgetItem* programs = addTopLevel(treeExplorer, QStringLiteral("ELF Program headers"));
    QTreeWidgetItem* sections = addTopLevel(treeExplorer, QStringLiteral("ELF Section headers"));
    addTopLevel(treeExplorer, QStringLiteral("Hardening"));

    const QList<elfProgram*>& programRecords = *elf->getProgramHeaders();
    for (qsizetype i = 0; i < programRecords.size(); ++i) {
        const uint32_t type = elf->file() ? elf->file()->programType(size_t(i)) : PT_NULL;
        QTreeWidgetItem* item = addChild(programs, elf->mapProgramType(type));
        modelWidgetElf->addWidgetItem(item, programRecords[i]);
    }
    for (elfSection* section : *elf->getSectionHeaders()) {
        const QString name = section->name.isEmpty() ? QStringLiteral("NULL") : QString::fromUtf8(section->name);
        modelWidgetElf->addWidgetItem(addChild(sections, name), section);
    }
    _addSymbolLists();
    _addHashTables(elf);
}

// Functions by their type; objects, files and untyped symbols together; every
// dynamic symbol. Function entries lead to their record on a double-click;
// every entry's tooltip gives its full and, for C++, its demangled name.
// A big program has a few hundred thousand of them: their entries, plain
// data, are made on a thread of their own while the other windows are built,
// reading only the records and writing only the entry lists, and the lists'
// models take them on this window's thread once it is filled.
void MdiElf::_makeSymbolEntries(const ElfData& elf)
{
    const QList<elfSymbol*>& symbols = *elf.getSymbols();
    const QList<elfSymbol*>& dynamicSymbols = *elf.getDynSymbols();
    std::vector<SymbolListModel::Entry>& functions = symbolEntries[0];
    std::vector<SymbolListModel::Entry>& objects = symbolEntries[1];
    std::vector<SymbolListModel::Entry>& dynamic = symbolEntries[2];
    // Room for every symbol in either list, the unused room given back once
    // they are filled: cheaper than growing lists of a hundred thousand
    // entries step by step.
    const qsizetype mostFunctions = symbols.isEmpty() ? dynamicSymbols.size() : symbols.size();
    functions.reserve(size_t(mostFunctions));
    objects.reserve(size_t(symbols.size()));
    dynamic.reserve(size_t(dynamicSymbols.size()));
    for (elfSymbol* symbol : symbols) {
        switch (symbol->st_info & 0xf) {
        case STT_FUNC:
            functions.push_back({symbol, QString()});
            break;
        case STT_NOTYPE:
        case STT_OBJECT:
        case STT_FILE:
            objects.push_back({symbol, QString()});
            break;
        default:
            break;
        }
    }
    if (symbols.isEmpty())
        _addDynamicFunctions(elf);
    for (elfSymbol* symbol : dynamicSymbols)
        dynamic.push_back({symbol, QString()});
    for (std::vector<SymbolListModel::Entry>& entries : symbolEntries)
        entries.shrink_to_fit();
}

// A file without static symbols (a stripped file, a stripped Go program)
// lists what its Disassembly names: its defined dynamic functions, Go's
// functions from .gopclntab, PLT entries and the unwind table's functions,
// each marked by where its name comes from; its Global objects are its
// defined dynamic objects.
void MdiElf::_addDynamicFunctions(const ElfData& elf)
{
    for (const uint32_t section : elf.getStoreSections()) {
        const ElfSymbolModel* entries = elf.getSymbolsBySection(section);
        for (elfSymbol* symbol : entries ? entries->getKeysByAddress() : QList<elfSymbol*>()) {
            const QString source = codeEntrySource(*symbol);
            if (source.isEmpty())
                continue;
            symbolEntries[0].push_back({symbol, source});
        }
    }
    const QString dynamicSource = QStringLiteral("dynamic symbols");
    const QList<elfSymbol*>& dynamicSymbols = *elf.getDynSymbols();
    const std::vector<Elf64_Sym> none;
    const std::vector<Elf64_Sym>& dynamicTable = elf.file() ? elf.file()->symbols(ElfFile::SymbolTable::Dynamic) : none;
    for (qsizetype i = 0; i < dynamicSymbols.size() && size_t(i) < dynamicTable.size(); ++i) {
        const Elf64_Sym& entry = dynamicTable[size_t(i)];
        const unsigned char type = ELF64_ST_TYPE(entry.st_info);
        if ((type == STT_OBJECT || type == STT_TLS) && entry.st_shndx != SHN_UNDEF)
            symbolEntries[1].push_back({dynamicSymbols[i], dynamicSource});
    }
    listsFromCode = true;
}

// Throws what the making of the entries threw (no memory left for them): the
// open that builds the window then fails.
void MdiElf::_waitForSymbolEntries()
{
    const std::unique_ptr<AsideWork> making = std::move(makingEntries);
    if (making)
        making->join();
}

// Where each name comes from, beside it, in the lists made from the code.
void MdiElf::_addSymbolLists()
{
    _waitForSymbolEntries();
    functionEntries.setEntries(std::move(symbolEntries[0]), listsFromCode);
    objectEntries.setEntries(std::move(symbolEntries[1]), listsFromCode);
    dynamicEntries.setEntries(std::move(symbolEntries[2]), false);
    if (listsFromCode) {
        for (QTreeView* list : {treeFunctions, treeGlobalObjects})
            list->resizeColumnToContents(0);
    }
}

// One entry per hash table with its counts, and under it the non-empty buckets
// with the symbols their chains reach.
void MdiElf::_addHashTables(ElfData* elf)
{
    for (elfHash* table : *elf->getHashes()) {
        QTreeWidgetItem* tableItem =
            addTopLevel(treeHashTable, QStringLiteral("%1 (%2, %3)")
                                           .arg(QString::fromUtf8(table->name),
                                                counted(table->bucketCount, QStringLiteral("bucket")),
                                                counted(table->symbolCount, QStringLiteral("symbol"))));
        // Added in one go: a big library has thousands of buckets.
        QList<QTreeWidgetItem*> buckets;
        buckets.reserve(table->buckets.size());
        for (const elfHashBucket& bucket : std::as_const(table->buckets))
            buckets.append(new BucketItem(&bucket));
        tableItem->addChildren(buckets);
    }
}

void MdiElf::_addCaracteristics(ElfData* elf)
{
    const elfHdr* header = elf->getHeader();
    const QString architecture = elf->mapArchitecture(elf->file() ? elf->file()->header().e_ident[EI_CLASS] : 0);
    const QString text = QStringLiteral("Filename: ") + projectElf->getFileInfo()->getFilename() +
                         QStringLiteral("\nELF architecture: ") + architecture +
                         QStringLiteral("\nELF Header size: ") + decimalField(header->e_ehsize) +
                         QStringLiteral("\nELF number programs: ") + decimalField(header->e_phnum) +
                         QStringLiteral("\nELF programs offset: ") + decimalField(header->e_phoff) +
                         QStringLiteral("\nELF number sections: ") + decimalField(header->e_shnum) +
                         QStringLiteral("\nELF sections offset: ") + decimalField(header->e_shoff) +
                         QStringLiteral("\nString table: ") + decimalField(header->e_shstrndx) +
                         QStringLiteral("\nBss size: ") + QString::number(elf->getBssSectionSize()) +
                         QStringLiteral(" bytes\n");
    textCaracteristics->setPlainText(text + noticeLines(elf) + hardeningLines(elf));
}

// The stored field values, not the file's bytes: most significant byte first,
// zero fields empty. Program lines put p_flags seventh.
void MdiElf::_addHexDumpElf(ElfData* elf)
{
    const elfIdent* ident = elf->getIdentification();
    addChild(addTopLevel(treeHexDump, QStringLiteral("Identification")),
             packedLine({ident->ei_mag[0], ident->ei_mag[1], ident->ei_mag[2], ident->ei_mag[3], ident->ei_class,
                         ident->ei_data, ident->ei_version, ident->ei_osabi, ident->ei_abiversion}));

    const elfHdr* h = elf->getHeader();
    addChild(addTopLevel(treeHexDump, QStringLiteral("ELF Header")),
             packedLine({h->e_type, h->e_machine, h->e_version, h->e_entry, h->e_phoff, h->e_shoff, h->e_flags,
                         h->e_ehsize, h->e_phentsize, h->e_phnum, h->e_shentsize, h->e_shnum, h->e_shstrndx}));

    QTreeWidgetItem* programs = addTopLevel(treeHexDump, QStringLiteral("ELF Programs header"));
    for (const elfProgram* p : *elf->getProgramHeaders())
        addChild(programs, packedLine({p->p_type, p->p_offset, p->p_vaddr, p->p_paddr, p->p_filesz, p->p_memsz,
                                       p->p_flags, p->p_align}));

    QTreeWidgetItem* sections = addTopLevel(treeHexDump, QStringLiteral("ELF Sections header"));
    for (const elfSection* s : *elf->getSectionHeaders())
        addChild(sections, spacedLine({s->sh_type, s->sh_flags, s->sh_addr, s->sh_offset, s->sh_size, s->sh_link,
                                       s->sh_info, s->sh_addralign, s->sh_entsize}));
}

void MdiElf::_itemClickedExplorer(QTreeWidgetItem* item, int)
{
    if (!item)
        return;
    if (item->parent()) {
        switch (treeExplorer->indexOfTopLevelItem(item->parent())) {
        case ProgramHeadersRow:
            if (elfProgram* program = modelWidgetElf->findWidgetItemProgram(item))
                _showElfProgram(program);
            break;
        case SectionHeadersRow:
            if (elfSection* section = modelWidgetElf->findWidgetItemSection(item))
                _showElfSection(section);
            break;
        default:
            break;
        }
        return;
    }
    switch (treeExplorer->indexOfTopLevelItem(item)) {
    case IdentificationRow:
        _showElfIdent(elfData->getIdentification());
        break;
    case HeaderRow:
        _showElfHeader(elfData->getHeader());
        break;
    case HardeningRow:
        dialogElfHardening->exec();
        break;
    default:
        break;
    }
}

void MdiElf::_focusFilter()
{
    filterSymbols->setFocus(Qt::ShortcutFocusReason);
    filterSymbols->selectAll();
}

// A list keeps the entries whose names, as shown or as the file has them,
// contain the text, case ignored, in their order.
void MdiElf::_filterSymbols(const QString& text)
{
    for (SymbolListModel* entries : {&functionEntries, &objectEntries, &dynamicEntries})
        entries->setFilter(text);
}

void MdiElf::_symbolActivated(const QModelIndex& entry)
{
    if (elfSymbol* symbol = functionEntries.symbolAt(entry.row()))
        _showElfSymbol(symbol);
}

// The identification and header dialogs show what they read when they were built.
void MdiElf::_showElfIdent(elfIdent*)
{
    dialogElfIdent->exec();
}

void MdiElf::_showElfHeader(elfHdr*)
{
    dialogElfHeader->exec();
}

void MdiElf::_showElfProgram(elfProgram* program)
{
    dialogElfProgram->setData(program);
    dialogElfProgram->exec();
}

void MdiElf::_showElfSection(elfSection* section)
{
    dialogElfSection->setData(section);
    dialogElfSection->exec();
}

void MdiElf::_showElfSymbol(elfSymbol* symbol)
{
    dialogElfSymbol->setData(symbol);
    dialogElfSymbol->exec();
}

// The symbol lists and the explorer each get the entry, in the context menu
// and on a key of their own; it is enabled while the current entry has code.
void MdiElf::_buildShowInDisassembly()
{
    for (QTreeView* list : std::initializer_list<QTreeView*>{treeExplorer, treeFunctions, treeGlobalObjects, treeDynSymbols}) {
        auto* action = new QAction(QStringLiteral("Show in Disassembly"), list);
        action->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_D));
        action->setShortcutContext(Qt::WidgetShortcut);
        action->setShortcutVisibleInContextMenu(true);
        action->setEnabled(false);
        connect(action, SIGNAL(triggered()), this, SLOT(_showInDisassembly()));
        list->addAction(action);
        list->setContextMenuPolicy(Qt::ActionsContextMenu);
        connect(list->selectionModel(), SIGNAL(currentChanged(QModelIndex, QModelIndex)), this,
                SLOT(_updateShowInDisassembly()));
        showCodeActions.append(action);
    }
}

// Data objects and functions alike: what refers to them is in the code.
void MdiElf::_buildReferencesTo()
{
    for (QTreeView* list : {treeGlobalObjects, treeDynSymbols}) {
        auto* action = new QAction(QStringLiteral("References to…"), list);
        action->setShortcut(QKeySequence(Qt::Key_X));
        action->setShortcutContext(Qt::WidgetShortcut);
        action->setShortcutVisibleInContextMenu(true);
        connect(action, SIGNAL(triggered()), this, SLOT(_referencesOfCurrent()));
        list->addAction(action);
    }
}

void MdiElf::_referencesOfCurrent()
{
    auto* action = qobject_cast<QAction*>(sender());
    auto* list = action ? qobject_cast<QTreeView*>(action->parent()) : nullptr;
    const elfSymbol* symbol = list ? _currentSymbol(list) : nullptr;
    if (!symbol)
        return;
    const int index = list == treeDynSymbols ? -1 : int(elfData->getSymbols()->indexOf(symbol));
    emit referencesRequested(symbol, index);
}

void MdiElf::_updateShowInDisassembly()
{
    for (QAction* action : showCodeActions) {
        auto* list = static_cast<QTreeView*>(action->parent());
        action->setEnabled(_codePlace(list, nullptr, nullptr));
    }
}

void MdiElf::_showInDisassembly()
{
    auto* action = qobject_cast<QAction*>(sender());
    auto* list = action ? qobject_cast<QTreeView*>(action->parent()) : nullptr;
    quint32 section = 0;
    uint64_t address = 0;
    if (list && _codePlace(list, &section, &address))
        emit showInDisassembly(section, address);
}

// A section entry's code starts at the section's address, a symbol's at its
// value; both only in a section whose code was decoded. Data objects, undefined
// and absolute symbols and data sections have none.
bool MdiElf::_codePlace(QAbstractItemView* list, quint32* storeSection, uint64_t* address)
{
    uint64_t sectionIndex = 0;
    uint64_t start = 0;
    if (list == treeExplorer) {
        QTreeWidgetItem* item = treeExplorer->currentItem();
        elfSection* section = item ? modelWidgetElf->findWidgetItemSection(item) : nullptr;
        if (!section)
            return false;
        sectionIndex = uint64_t(elfData->getSectionHeaders()->indexOf(section));
        start = elfData->file() ? elfData->file()->section(sectionIndex).sh_addr : 0;
    } else if (const std::optional<SymbolEntry> entry = symbolEntryOf(elfData, _currentSymbol(list))) {
        sectionIndex = entry->section;
        start = entry->value;
    } else {
        return false;
    }
    if (!_holdsStoredCode(sectionIndex))
        return false;
    if (storeSection)
        *storeSection = quint32(sectionIndex);
    if (address)
        *address = start;
    return true;
}

// Whether the section is executable and its code has a store.
bool MdiElf::_holdsStoredCode(uint64_t sectionIndex)
{
    const ElfFile* file = elfData->file();
    if (!file || sectionIndex == SHN_UNDEF || sectionIndex >= file->sectionCount())
        return false;
    const Elf64_Shdr& section = file->section(sectionIndex);
    if (section.sh_type != SHT_PROGBITS || !(section.sh_flags & SHF_EXECINSTR))
        return false;
    return elfData->getSymbolsBySection(uint32_t(sectionIndex)) != nullptr;
}

// The record that a hardening item names as its evidence, over the summary's
// dialog; an index outside its list opens nothing.
void MdiElf::_showHardeningRecord(int record, int index)
{
    _markRecordBytes(record, index);
    const auto valid = [index](const auto* list) { return index >= 0 && index < list->size(); };
    switch (record) {
    case elfHardeningItem::HeaderRecord:
        _showElfHeader(elfData->getHeader());
        break;
    case elfHardeningItem::ProgramRecord:
        if (valid(elfData->getProgramHeaders()))
            _showElfProgram(elfData->getProgramHeaders()->at(index));
        break;
    case elfHardeningItem::SectionRecord:
        if (valid(elfData->getSectionHeaders()))
            _showElfSection(elfData->getSectionHeaders()->at(index));
        break;
    case elfHardeningItem::SymbolRecord:
        if (valid(elfData->getSymbols()))
            _showElfSymbol(elfData->getSymbols()->at(index));
        break;
    case elfHardeningItem::DynSymbolRecord:
        if (valid(elfData->getDynSymbols()))
            _showElfSymbol(elfData->getDynSymbols()->at(index));
        break;
    default:
        break;
    }
}

// A header's offset.
void MdiElf::_currentItemChanged(QTreeWidgetItem* current)
{
    QString text;
    const ElfFile* file = elfData ? elfData->file() : nullptr;
    if (!file) {
        emit placeDescribed(text);
        return;
    }
    if (const elfProgram* program = current ? modelWidgetElf->findWidgetItemProgram(current) : nullptr) {
        const qsizetype index = elfData->getProgramHeaders()->indexOf(const_cast<elfProgram*>(program));
        if (index >= 0 && size_t(index) < file->programs().size())
            text = offsetText(file->programs()[size_t(index)].p_offset);
    } else if (const elfSection* section = current ? modelWidgetElf->findWidgetItemSection(current) : nullptr) {
        const qsizetype index = elfData->getSectionHeaders()->indexOf(const_cast<elfSection*>(section));
        if (index >= 0)
            text = offsetText(file->section(size_t(index)).sh_offset);
    }
    emit placeDescribed(text);
}

// A function's place: its value's distance into the section its index names,
// from that section's offset.
void MdiElf::_describeSymbol(const elfSymbol* symbol)
{
    QString text;
    const ElfFile* file = elfData ? elfData->file() : nullptr;
    const std::optional<SymbolEntry> entry = file ? symbolEntryOf(elfData, symbol) : std::nullopt;
    if (entry && entry->section > 0 && entry->section < SHN_LORESERVE && entry->section < file->sectionCount()) {
        const Elf64_Shdr& holder = file->section(entry->section);
        if (entry->value >= holder.sh_addr && entry->value - holder.sh_addr < holder.sh_size)
            text = QString::fromUtf8(symbol->name) + QStringLiteral("   ") +
                   offsetText(holder.sh_offset + entry->value - holder.sh_addr);
    }
    emit placeDescribed(text);
}

ByteViewPane* MdiElf::bytePane() const
{
    return byteViewPane;
}

void MdiElf::_makeCurrent()
{
    if (QMdiArea* area = mdiArea())
        area->setActiveSubWindow(this);
}

void MdiElf::showFileBytes(uint64_t offset, uint64_t count)
{
    _makeCurrent();
    byteViewPane->showBytes(offset, count);
}

QString MdiElf::showAddressBytes(uint64_t address)
{
    const QString why = byteViewPane->showAddress(address);
    if (why.isEmpty())
        _makeCurrent();
    return why;
}

bool MdiElf::showDataBytes(uint64_t address, QString* why)
{
    if (!byteViewPane->places().holdsData(address))
        return false;
    *why = showAddressBytes(address);
    return true;
}

bool MdiElf::showCodeBytes(quint32 section, uint64_t address, uint64_t count)
{
    if (!byteViewPane->showCodeBytes(section, address, count))
        return false;
    _makeCurrent();
    return true;
}

// The record's own bytes for the explorer's entries and the header fields'
// lines, a symbol's contents, a hash table's section; the view moves only
// when there are bytes to show.
void MdiElf::_markBytesOf(QTreeWidgetItem* item)
{
    if (!item)
        return;
    const BytePlaces& places = byteViewPane->places();
    std::optional<ByteRange> bytes;
    QTreeWidget* tree = item->treeWidget();
    if (tree == treeExplorer && !item->parent()) {
        const int row = treeExplorer->indexOfTopLevelItem(item);
        if (row == IdentificationRow)
            bytes = places.identificationBytes();
        else if (row == HeaderRow)
            bytes = places.recordBytes(BytePlace::FileHeader, 0);
    } else if (tree == treeExplorer) {
        if (elfProgram* program = modelWidgetElf->findWidgetItemProgram(item))
            bytes = places.recordBytes(BytePlace::ProgramHeader, size_t(elfData->getProgramHeaders()->indexOf(program)));
        else if (elfSection* section = modelWidgetElf->findWidgetItemSection(item))
            bytes = places.recordBytes(BytePlace::SectionHeader, size_t(elfData->getSectionHeaders()->indexOf(section)));
    } else if (tree == treeHexDump) {
        // Its groups in the explorer's order: identification, header, program and section headers.
        const QTreeWidgetItem* group = item->parent() ? item->parent() : item;
        const int row = treeHexDump->indexOfTopLevelItem(const_cast<QTreeWidgetItem*>(group));
        const int index = item->parent() ? group->indexOfChild(item) : -1;
        if (row == IdentificationRow)
            bytes = places.identificationBytes();
        else if (row == HeaderRow)
            bytes = places.recordBytes(BytePlace::FileHeader, 0);
        else if (row == ProgramHeadersRow && index >= 0)
            bytes = places.recordBytes(BytePlace::ProgramHeader, size_t(index));
        else if (row == SectionHeadersRow && index >= 0)
            bytes = places.recordBytes(BytePlace::SectionHeader, size_t(index));
    } else if (tree == treeHashTable) {
        const QTreeWidgetItem* table = item->parent() ? item->parent() : item;
        const int index = treeHashTable->indexOfTopLevelItem(const_cast<QTreeWidgetItem*>(table));
        if (index >= 0 && index < elfData->getHashes()->size()) {
            const size_t section = elfData->getHashes()->at(index)->section;
            if (section > 0)
                bytes = places.sectionBytes(section);
        }
    }
    if (bytes && bytes->size > 0)
        byteViewPane->showBytes(bytes->offset, bytes->size, false);
}

// A symbol's contents.
void MdiElf::_markSymbolBytes(const elfSymbol* symbol)
{
    const std::optional<SymbolEntry> entry = symbolEntryOf(elfData, symbol);
    if (!entry || entry->section >= SHN_LORESERVE)
        return;
    const std::optional<ByteRange> bytes =
        byteViewPane->places().symbolBytes(size_t(entry->section), entry->value, entry->size);
    if (bytes && bytes->size > 0)
        byteViewPane->showBytes(bytes->offset, bytes->size, false);
}

// The symbol of a symbol list's current entry; null for any other list.
elfSymbol* MdiElf::_currentSymbol(QAbstractItemView* list) const
{
    const auto* entries = list ? dynamic_cast<const SymbolListModel*>(list->model()) : nullptr;
    return entries ? entries->symbolAt(list->currentIndex().row()) : nullptr;
}

void MdiElf::_markRecordBytes(int record, int index)
{
    const BytePlaces& places = byteViewPane->places();
    std::optional<ByteRange> bytes;
    const auto symbolBytes = [&](ElfFile::SymbolTable table) {
        if (!elfData->file())
            return;
        const std::vector<Elf64_Sym>& entries = elfData->file()->symbols(table);
        if (index < 0 || size_t(index) >= entries.size())
            return;
        const Elf64_Sym& symbol = entries[size_t(index)];
        if (symbol.st_shndx < SHN_LORESERVE)
            bytes = places.symbolBytes(symbol.st_shndx, symbol.st_value, symbol.st_size);
    };
    switch (record) {
    case elfHardeningItem::HeaderRecord:
        bytes = places.recordBytes(BytePlace::FileHeader, 0);
        break;
    case elfHardeningItem::ProgramRecord:
        bytes = places.recordBytes(BytePlace::ProgramHeader, size_t(std::max(index, 0)));
        break;
    case elfHardeningItem::SectionRecord:
        bytes = places.recordBytes(BytePlace::SectionHeader, size_t(std::max(index, 0)));
        break;
    case elfHardeningItem::SymbolRecord:
        symbolBytes(ElfFile::SymbolTable::Static);
        break;
    case elfHardeningItem::DynSymbolRecord:
        symbolBytes(ElfFile::SymbolTable::Dynamic);
        break;
    default:
        break;
    }
    if (bytes && bytes->size > 0)
        byteViewPane->showBytes(bytes->offset, bytes->size, false);
}

// A double-click on a header's byte opens that record's dialog.
void MdiElf::_openByteRecord(int record, int index)
{
    switch (record) {
    case BytePlace::FileHeader:
        _showElfHeader(elfData->getHeader());
        break;
    case BytePlace::ProgramHeader:
        if (index >= 0 && index < elfData->getProgramHeaders()->size())
            _showElfProgram(elfData->getProgramHeaders()->at(index));
        break;
    case BytePlace::SectionHeader:
        if (index >= 0 && index < elfData->getSectionHeaders()->size())
            _showElfSection(elfData->getSectionHeaders()->at(index));
        break;
    default:
        break;
    }
}

// The bytes a section or a segment holds in the file.
void MdiElf::_showContents()
{
    QTreeWidgetItem* item = treeExplorer->currentItem();
    if (!item)
        return;
    const BytePlaces& places = byteViewPane->places();
    ByteRange bytes;
    if (elfProgram* program = modelWidgetElf->findWidgetItemProgram(item))
        bytes = places.segmentBytes(size_t(elfData->getProgramHeaders()->indexOf(program)));
    else if (elfSection* section = modelWidgetElf->findWidgetItemSection(item))
        bytes = places.sectionBytes(size_t(elfData->getSectionHeaders()->indexOf(section)));
    if (bytes.size > 0)
        byteViewPane->showBytes(bytes.offset, bytes.size);
    else
        emit placeDescribed(QStringLiteral("No bytes of the file are this entry's contents"));
}
