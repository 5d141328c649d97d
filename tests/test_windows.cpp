// The inspection window and its detail dialogs, built on compiled fixtures and
// checked against the file's own bytes and against readelf.
#include "demanglednames.h"
#include "dialogelfsymbol.h"
#include "mdielf.h"
#include "modelwidgetelf.h"
#include "windows_support.h"

#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QSortFilterProxyModel>
#include <QTemporaryDir>
#include <QTextEdit>
#include <QTreeWidget>
#include <QVBoxLayout>
#include <QtTest>

namespace {

// The widget below the title bar whose label reads title, found through the
// column layouts, so that a pane is checked together with its title.
QWidget* paneContent(MdiElf* window, const QString& title)
{
    // A window whose main layout is not a QHBoxLayout leaves main null, the loop does not run, and
    // the caller gets null as for an unknown title.
    auto* main = qobject_cast<QHBoxLayout*>(window->widget()->layout());
    for (int c = 0; main && c < main->count(); ++c) {
        QLayout* column = main->itemAt(c)->layout();
        // The loop stops one short of the last item, because a match returns item i + 1. An item
        // of the main layout that is not itself a layout gives a null column and is passed over.
        for (int i = 0; column && i + 1 < column->count(); ++i) {
            QWidget* bar = column->itemAt(i)->widget();
            QLabel* label = bar ? bar->findChild<QLabel*>() : nullptr;
            if (label && label->text() == title)
                return column->itemAt(i + 1)->widget();
        }
    }
    return nullptr;
}

// Null when no pane has the title and also when the pane is not a tree, as with the QTextEdit
// under "Caracteristics".
QTreeWidget* paneTree(MdiElf* window, const QString& title)
{
    return qobject_cast<QTreeWidget*>(paneContent(window, title));
}

QTreeView* paneList(MdiElf* window, const QString& title)
{
    return qobject_cast<QTreeView*>(paneContent(window, title));
}

// Column 0 of the top level only, in display order. A null tree gives an empty list, so a missing
// pane fails a comparison with expected texts instead of crashing the run.
QStringList topLevelTexts(QTreeWidget* tree)
{
    QStringList texts;
    for (int i = 0; tree && i < tree->topLevelItemCount(); ++i)
        texts.append(tree->topLevelItem(i)->text(0));
    return texts;
}

// Direct children only. A null item, such as a top-level index past the end, gives an empty list.
QStringList childTexts(QTreeWidgetItem* item)
{
    QStringList texts;
    for (int i = 0; item && i < item->childCount(); ++i)
        texts.append(item->child(i)->text(0));
    return texts;
}

QStringList programTypeNames(const QList<Elf64_Phdr>& programs)
{
    ElfData names;
    QStringList texts;
    for (const Elf64_Phdr& program : programs)
        texts.append(names.mapProgramType(program.p_type));
    return texts;
}

// Joins the digits of all values before cutting them into pairs, so the limits between fields
// vanish: 0x3 and 0x318 become "03 03 18". A zero value has no digits and leaves no trace in the
// line.
QString packed(const QList<quint64>& values)
{
    QString digits;
    for (quint64 value : values)
        digits += valueDigits(value);
    QString grouped;
    // The separator goes before each pair except the first, so the line has no blank at either
    // end.
    for (int i = 0; i < digits.size(); i += 2)
        grouped += (i ? QStringLiteral(" ") : QString()) + digits.mid(i, 2);
    return grouped;
}

// Unlike packed(), keeps one field per value even when it is empty. The values 1, 0 and 0x318 give
// "01", "" and "03 18", joined to "01  03 18" with two blanks where the zero stands.
QString spaced(const QList<quint64>& values)
{
    QStringList fields;
    for (quint64 value : values) {
        const QString digits = valueDigits(value);
        QStringList bytes;
        for (int i = 0; i < digits.size(); i += 2)
            bytes.append(digits.mid(i, 2));
        fields.append(bytes.join(QLatin1Char(' ')));
    }
    return fields.join(QLatin1Char(' '));
}

// The caption must include its colon, since the value is what follows the first colon of the line.
// Only the first word is kept, so "64 (bytes)" gives "64". Without a matching line the result is
// empty.
QString readelfHeaderValue(const QString& fixture, const QString& caption)
{
    for (const QString& line : readelfLines(QStringLiteral("-h"), fixture)) {
        if (line.trimmed().startsWith(caption))
            return line.section(QLatin1Char(':'), 1).trimmed().section(QLatin1Char(' '), 0, 0);
    }
    return QString();
}

// A window built and filled for a fixture, as the sub-window handler does.
struct FilledWindow
{
    // Members are built in the order they are declared, and window takes file.project, so file has
    // to stay declared before window. Destruction runs the other way round: the window goes while
    // the opened file still exists.
    explicit FilledWindow(const QString& fixture)
        : file(fixture), image(readFixture(fixture)), window(file.project)
    {
        window.addBinaryCodeElf();
    }
    OpenedFixture file;
    ElfImage image;
    MdiElf window;
};

} // namespace

class TestWindows : public QObject
{
    Q_OBJECT

private slots:
    void panes_data();
    void panes();
    void explorer_data();
    void explorer();
    void symbolLists_data();
    void symbolLists();
    void listsFollowTheDemangledChoice();
    void windowGoneBeforeFilled();
    void hashTableList_data();
    void hashTableList();
    void characteristics_data();
    void characteristics();
    void hexDump_data();
    void hexDump();
    void explorerDialogs();
    void programDialogShowsTheLastHeader();
    void explorerEntriesWithoutDialog_data();
    void explorerEntriesWithoutDialog();
    void functionsDialog_data();
    void functionsDialog();
    void symbolDialogCodes_data();
    void symbolDialogCodes();
    void registryKeepsKindsApart();
    void dynamicSymbolsWithoutSectionHeaders_data();
    void dynamicSymbolsWithoutSectionHeaders();
};

void TestWindows::panes_data()
{
    QTest::addColumn<QString>("title");
    QTest::addColumn<QString>("contentClass");
    QTest::addColumn<int>("columnIndex");
    QTest::newRow("explorer") << "pie" << "QTreeWidget" << 0;
    QTest::newRow("characteristics") << "Caracteristics" << "QTextEdit" << 0;
    QTest::newRow("functions") << "Functions" << "QTreeView" << 0;
    QTest::newRow("hex dump") << "Hex dump" << "QTreeWidget" << 1;
    QTest::newRow("global objects") << "Global objects" << "QTreeView" << 2;
    QTest::newRow("dyn symbols") << "Dyn symbols" << "QTreeView" << 2;
    QTest::newRow("hash table") << "Hash table" << "QTreeWidget" << 2;
    QTest::newRow("strings") << "Strings" << "StringsView" << 2;
}

// Each titled pane sits in its column with its bar's look; the hex dump alone
// is unbounded in width.
void TestWindows::panes()
{
    QFETCH(QString, title);
    QFETCH(QString, contentClass);
    QFETCH(int, columnIndex);
    FilledWindow filled(QStringLiteral("pie"));
    MdiElf* window = &filled.window;
    QCOMPARE(window->windowTitle(), QStringLiteral("Hex dump"));
    QCOMPARE(window->windowFlags() & ~Qt::WindowType_Mask, Qt::WindowFlags(Qt::FramelessWindowHint));

    QWidget* content = paneContent(window, title);
    QVERIFY(content);
    QCOMPARE(QString::fromLatin1(content->metaObject()->className()), contentClass);
    QCOMPARE(content->styleSheet(), QStringLiteral("border:none; border-left:1 px solid #000;"));
    auto* main = qobject_cast<QHBoxLayout*>(window->widget()->layout());
    QVERIFY(main->itemAt(columnIndex)->layout()->indexOf(content) >= 0);

    const bool hexDump = title == QLatin1String("Hex dump");
    QCOMPARE(content->maximumWidth(), hexDump ? QWIDGETSIZE_MAX : 250);
    QWidget* bar = main->itemAt(columnIndex)->layout()->itemAt(
        main->itemAt(columnIndex)->layout()->indexOf(content) - 1)->widget();
    auto* label = bar->findChild<QLabel*>();
    QCOMPARE(label->styleSheet(), labelBar);
    QCOMPARE(label->font(), fontBar);
    // Tall enough for the font's descenders ("p" of "Hex dump", "_" of a file name).
    QCOMPARE(label->width(), 250);
    QVERIFY(label->contentsRect().height() >= QFontMetrics(fontBar).height());
    QCOMPARE(bar->styleSheet(), hexDump ? QStringLiteral("border-bottom:1px solid #000;background-color:#656565;")
                                        : styleBar);
    QCOMPARE(bar->maximumHeight(), hexDump ? QWIDGETSIZE_MAX : label->height());
    if (auto* tree = qobject_cast<QTreeView*>(content))
        QVERIFY(tree->header()->isHidden());
}

void TestWindows::explorer_data()
{
    QTest::addColumn<QString>("fixture");
    QTest::newRow("pie") << "pie";
    QTest::newRow("nopie") << "nopie";
    QTest::newRow("static") << "static";
    // Without program headers the third group must still be there, with no children under it.
    QTest::newRow("object without program headers") << "object.o";
    QTest::newRow("library") << "libshared.so";
}

// Program headers by type name, sections by name with "NULL" for section 0,
// in file order, each registered with its own record.
void TestWindows::explorer()
{
    QFETCH(QString, fixture);
    FilledWindow filled(fixture);
    QCOMPARE(filled.file.result, OpenedElf::Opened);
    // The explorer is looked up by the fixture's name, which also checks that the file name is
    // shown as its title.
    QTreeWidget* tree = paneTree(&filled.window, fixture);
    QVERIFY(tree);
    QCOMPARE(topLevelTexts(tree), (QStringList{"Identification", "ELF Header", "ELF Program headers",
                                               "ELF Section headers", "Hardening"}));

    QCOMPARE(childTexts(tree->topLevelItem(2)), programTypeNames(filled.image.programHeaders()));
    QStringList sections = readelfSectionNames(fixture);
    // Must come before the write to sections[0], which would be out of range on an empty list.
    QVERIFY(!sections.isEmpty());
    sections[0] = QStringLiteral("NULL");
    QCOMPARE(childTexts(tree->topLevelItem(3)), sections);
}

// The rows do not say where the functions come from; symbolLists() decides that from the tables
// readelf reports.
void TestWindows::symbolLists_data()
{
    QTest::addColumn<QString>("fixture");
    QTest::newRow("pie") << "pie";
    QTest::newRow("static") << "static";
    QTest::newRow("object") << "object.o";
    QTest::newRow("stripped") << "stripped";
    QTest::newRow("library") << "libshared.so";
    QTest::newRow("stripped library") << "libstripped.so";
}

// Functions are the FUNC symbols of .symtab, or without one the code entries
// the Disassembly names, marked by source; objects, files and untyped symbols go
// together; sections, TLS, IFUNC and the rest are in neither list; every
// dynamic symbol is listed, the unnamed first one too.
void TestWindows::symbolLists()
{
    QFETCH(QString, fixture);
    FilledWindow filled(fixture);
    QStringList functions, objects, dynamic, dynamicFunctions;
    bool hasSymtab = false;
    for (const ReadelfSymbol& symbol : readelfSymbols(fixture)) {
        hasSymtab = hasSymtab || symbol.table == QLatin1String(".symtab");
        if (symbol.table == QLatin1String(".dynsym")) {
            dynamic.append(symbol.name);
            if (QStringList{"FUNC", "IFUNC"}.contains(symbol.type) && symbol.index != QLatin1String("UND"))
                dynamicFunctions.append(symbol.name);
        } else if (symbol.type == QLatin1String("FUNC"))
            functions.append(symbol.name);
        else if (QStringList{"NOTYPE", "OBJECT", "FILE"}.contains(symbol.type))
            objects.append(symbol.name);
    }
    auto names = [](QTreeView* list) {
        QStringList texts;
        for (const QString& text : columnTexts(list))
            texts.append(withoutVersion(text));
        return texts;
    };
    if (hasSymtab) {
        QCOMPARE(names(paneList(&filled.window, "Functions")), functions);
        QCOMPARE(names(paneList(&filled.window, "Global objects")), objects);
    } else {
        // What the Disassembly names: the defined dynamic functions, and PLT
        // entries and the unwind table's functions, each marked by its source;
        // the defined dynamic objects.
        QStringList listed;
        QTreeView* list = paneList(&filled.window, "Functions");
        const QStringList shown = columnTexts(list);
        const QStringList sources = columnTexts(list, 1);
        QCOMPARE(sources.size(), shown.size());
        for (int i = 0; i < shown.size(); ++i) {
            const QString name = withoutVersion(shown[i]);
            const QString& source = sources[i];
            if (source == QLatin1String("dynamic symbols"))
                listed.append(name);
            else if (source == QLatin1String("PLT"))
                QVERIFY2(shown[i].endsWith(QLatin1String("@plt")), qPrintable(name));
            else
                QVERIFY2(source == QLatin1String("unwind table") && name.startsWith(QLatin1String("sub_")),
                         qPrintable(name + QLatin1Char(' ') + source));
        }
        std::sort(listed.begin(), listed.end());
        std::sort(dynamicFunctions.begin(), dynamicFunctions.end());
        QCOMPARE(listed, dynamicFunctions);
        QStringList dynamicObjects;
        for (const ReadelfSymbol& symbol : readelfSymbols(fixture)) {
            if (symbol.table == QLatin1String(".dynsym") && QStringList{"OBJECT", "TLS"}.contains(symbol.type) &&
                symbol.index != QLatin1String("UND"))
                dynamicObjects.append(symbol.name);
        }
        QCOMPARE(names(paneList(&filled.window, "Global objects")), dynamicObjects);
        functions = dynamicFunctions;
    }
    QCOMPARE(names(paneList(&filled.window, "Dyn symbols")), dynamic);
    if (fixture == QLatin1String("pie")) {
        QVERIFY(functions.contains("sum_squares"));
        QVERIFY(objects.contains("counter") && objects.contains("program.c"));
        QCOMPARE(dynamic.value(0), QString());
    }
    if (fixture == QLatin1String("libstripped.so"))
        QCOMPARE(functions, QStringList({"lib_add", "lib_call", "lib_mul"}));
}

// Toggling demangled names tells the lists' views that every name changed: a
// view sorted by name sorts again in the order of the names now shown, and
// the filter keeps the rows whose names, as now shown, hold its text.
void TestWindows::listsFollowTheDemangledChoice()
{
    FilledWindow filled(QStringLiteral("names.o"));
    QTreeView* functions = paneList(&filled.window, "Functions");
    QSortFilterProxyModel byName;
    byName.setSourceModel(functions->model());
    byName.sort(0);
    const auto sortedTexts = [&] {
        QStringList texts;
        for (int row = 0; row < byName.rowCount(); ++row)
            texts.append(byName.index(row, 0).data().toString());
        return texts;
    };
    QStringList orders[2];
    for (bool demangled : {false, true}) {
        DemangledNames::choice()->setShown(demangled);
        QStringList shown = columnTexts(functions);
        QCOMPARE(shown.contains(QStringLiteral("quarnel::Counter::add(int)")), demangled);
        std::sort(shown.begin(), shown.end());
        QCOMPARE(sortedTexts(), shown);
        for (int row = 0; row < byName.rowCount(); ++row)
            orders[demangled].append(byName.mapToSource(byName.index(row, 0)).data(Qt::ToolTipRole).toString());
    }
    // The fixture's names sort otherwise once demangled ("int quarnel::twice<int>(int)" first).
    QVERIFY(orders[0] != orders[1]);

    QLineEdit* filter = nullptr;
    for (QLineEdit* edit : filled.window.findChildren<QLineEdit*>())
        if (edit->placeholderText().startsWith(QLatin1String("Filter symbols")))
            filter = edit;
    QVERIFY(filter);
    filter->setText(QStringLiteral("quarnel::total"));
    QCOMPARE(columnTexts(functions), QStringList{QStringLiteral("quarnel::total(quarnel::Counter const&, long)")});
    DemangledNames::choice()->setShown(false);
    QCOMPARE(columnTexts(functions), QStringList());
    DemangledNames::choice()->setShown(true);
    QCOMPARE(columnTexts(functions).size(), 1);
}

// The symbol entries are made beside the other windows from the moment the
// window exists; a window that goes before it is filled waits for them and
// frees them, and the records stay untouched for the next window.
void TestWindows::windowGoneBeforeFilled()
{
    OpenedFixture file(QStringLiteral("pie"));
    delete new MdiElf(file.project);
    MdiElf window(file.project);
    window.addBinaryCodeElf();
    QVERIFY(columnTexts(paneList(&window, "Functions")).contains(QStringLiteral("sum_squares")));
}

void TestWindows::hashTableList_data()
{
    QTest::addColumn<QString>("fixture");
    QTest::addColumn<QStringList>("expected");
    // The count in the heading is the sum of the names below it: 2 + 1 + 2 = 5. The two leading
    // blanks are not in the tree; hashTableList() adds them to mark a child.
    const QStringList gnu = {".gnu.hash (3 buckets, 5 symbols)", "  Bucket 0: lib_call, lib_add",
                             "  Bucket 1: lib_counter", "  Bucket 2: lib_mul, lib_table"};
    QTest::newRow("gnu only") << "libshared.so" << gnu;
    // The .hash table counts the unnamed symbol 0 too: 2 + 2 + 5 names are listed, and the heading
    // says 10. Its entries come before those of .gnu.hash, which are the same as in the first row.
    QTest::newRow("both styles")
        << "libhashboth.so"
        << QStringList{".hash (3 buckets, 10 symbols)", "  Bucket 0: __gmon_start__, lib_add",
                       "  Bucket 1: _ITM_deregisterTMCloneTable, _ITM_registerTMCloneTable",
                       "  Bucket 2: lib_table, lib_mul, __cxa_finalize, lib_call, lib_counter"} + gnu;
    QTest::newRow("no table") << "object.o" << QStringList{};
}

// The bucket contents were taken from the tables with pyelftools.
void TestWindows::hashTableList()
{
    QFETCH(QString, fixture);
    QFETCH(QStringList, expected);
    FilledWindow filled(fixture);
    QTreeWidget* tree = paneTree(&filled.window, "Hash table");
    QStringList lines;
    // Flattens the two levels into one list. The indent keeps the level in the text, so a bucket
    // placed at the top level would not match.
    for (int i = 0; i < tree->topLevelItemCount(); ++i) {
        lines.append(tree->topLevelItem(i)->text(0));
        for (const QString& child : childTexts(tree->topLevelItem(i)))
            lines.append(QStringLiteral("  ") + child);
    }
    QCOMPARE(lines, expected);
}

void TestWindows::characteristics_data()
{
    QTest::addColumn<QString>("fixture");
    QTest::newRow("pie") << "pie";
    QTest::newRow("static") << "static";
    QTest::newRow("object: no program headers") << "object.o";
    QTest::newRow("library") << "libshared.so";
}

void TestWindows::characteristics()
{
    QFETCH(QString, fixture);
    FilledWindow filled(fixture);
    quint64 bssSize = 0;
    const int bss = int(readelfSectionNames(fixture).indexOf(".bss"));
    if (bss >= 0)
        bssSize = filled.image.section(bss, &Elf64_Shdr::sh_size);
    const QString expected =
        QStringLiteral("Filename: %1\nELF architecture: 64 bits\nELF Header size: %2\nELF number programs: %3\n"
                       "ELF programs offset: %4\nELF number sections: %5\nELF sections offset: %6\n"
                       "String table: %7\nBss size: %8 bytes\n")
            .arg(fixture, readelfHeaderValue(fixture, "Size of this header:"),
                 readelfHeaderValue(fixture, "Number of program headers:"),
                 readelfHeaderValue(fixture, "Start of program headers:"),
                 readelfHeaderValue(fixture, "Number of section headers:"),
                 readelfHeaderValue(fixture, "Start of section headers:"),
                 readelfHeaderValue(fixture, "Section header string table index:"))
            .arg(bssSize);
    auto* text = qobject_cast<QTextEdit*>(paneContent(&filled.window, "Caracteristics"));
    QVERIFY(text->isReadOnly());
    // The hardening lines that follow are checked with the summary.
    const QString shown = text->toPlainText();
    QCOMPARE(shown.left(shown.indexOf(QStringLiteral("Hardening:\n"))), expected);
}

void TestWindows::hexDump_data()
{
    QTest::addColumn<QString>("fixture");
    QTest::newRow("pie") << "pie";
    QTest::newRow("nopie") << "nopie";
    QTest::newRow("object") << "object.o";
}

// Stored values, most significant byte first: packed lines with p_flags
// moved to seventh, spaced section lines where a zero field leaves two blanks.
void TestWindows::hexDump()
{
    QFETCH(QString, fixture);
    FilledWindow filled(fixture);
    const Elf64_Ehdr h = filled.image.fileHeader();
    QTreeWidget* tree = paneTree(&filled.window, "Hex dump");
    QCOMPARE(topLevelTexts(tree),
             (QStringList{"Identification", "ELF Header", "ELF Programs header", "ELF Sections header"}));
    // The first nine identification bytes, one by one. Here zero bytes are shown as 00, unlike the
    // zero fields in the lines below.
    QCOMPARE(childTexts(tree->topLevelItem(0)), QStringList{"7f 45 4c 46 02 01 01 00 00"});
    // The fields follow the order of the header structure. One that is zero, as e_flags is in
    // "pie", adds nothing to the line.
    QCOMPARE(childTexts(tree->topLevelItem(1)),
             QStringList{packed({h.e_type, h.e_machine, h.e_version, h.e_entry, h.e_phoff, h.e_shoff, h.e_flags,
                                 h.e_ehsize, h.e_phentsize, h.e_phnum, h.e_shentsize, h.e_shnum, h.e_shstrndx})});

    QStringList programs;
    // In the 64-bit structure p_flags comes second; the dump shows it after p_memsz, so the list
    // here is not in structure order.
    for (const Elf64_Phdr& p : filled.image.programHeaders())
        programs.append(packed({p.p_type, p.p_offset, p.p_vaddr, p.p_paddr, p.p_filesz, p.p_memsz, p.p_flags, p.p_align}));
    QCOMPARE(childTexts(tree->topLevelItem(2)), programs);
    QStringList sections;
    for (const Elf64_Shdr& s : filled.image.sectionHeaders())
        sections.append(spaced({s.sh_type, s.sh_flags, s.sh_addr, s.sh_offset, s.sh_size, s.sh_link, s.sh_info,
                                s.sh_addralign, s.sh_entsize}));
    QCOMPARE(childTexts(tree->topLevelItem(3)), sections);
    // Section 0 has nine zero fields: nine empty texts joined by eight blanks.
    QCOMPARE(childTexts(tree->topLevelItem(3)).value(0), QString(8, QLatin1Char(' ')));
    // Type 3 gives 03, the offset and both addresses 0x318 give 03 18 three times, the two sizes
    // 1c each, then flags 04 and alignment 01.
    if (fixture == QLatin1String("pie")) // the interpreter segment
        QCOMPARE(childTexts(tree->topLevelItem(2)).value(1), QStringLiteral("03 03 18 03 18 03 18 1c 1c 04 01"));
}

// Each explorer entry with a dialog opens it with the record's values.
void TestWindows::explorerDialogs()
{
    FilledWindow filled(QStringLiteral("pie"));
    const Elf64_Ehdr h = filled.image.fileHeader();
    QTreeWidget* tree = paneTree(&filled.window, "pie");

    QCOMPARE(doubleClick(tree, tree->topLevelItem(0)),
             (QList<QStringList>{{"ELF Identification", "Signature: |7f 45 4c 46 (.ELF)", "Architecture: |64 bits (0x02)",
                                  "Endianness: |LSB (0x01)", "Version: |01", "ABI: |UNIX System V (0x00)",
                                  "Version ABI: |00"}}));

    const QStringList header = {
        "ELF Header",
        "Type: |Shared object (0x03)",
        "Machine: | (0x3e)",
        "Version: |0x01",
        "Entry address: |" + hexShown(h.e_entry),
        "Program Header offset: |0x40",
        "Section Header Offset: |" + hexShown(h.e_shoff),
        "Flags: |0x",
        "ELF Header size: |0x40",
        "Program entry size: |0x38",
        "Number of program entry: |" + hexShown(h.e_phnum),
        "Section Header size: |0x40",
        "Number of section entry: |" + hexShown(h.e_shnum),
        "Section string index: |" + hexShown(h.e_shstrndx),
    };
    QCOMPARE(doubleClick(tree, tree->topLevelItem(1)), QList<QStringList>{header});

    const Elf64_Phdr interp = filled.image.programHeaders()[1];
    QCOMPARE(doubleClick(tree, tree->topLevelItem(2)->child(1)),
             (QList<QStringList>{{"ELF Program", "Program type: |0x03", "Flags: |0x04",
                                  "Offset: |" + hexShown(interp.p_offset),
                                  "Virtual Address: |" + hexShown(interp.p_vaddr),
                                  "Physical Address: |" + hexShown(interp.p_paddr),
                                  "Program size: |" + hexShown(interp.p_filesz),
                                  "Memory size: |" + hexShown(interp.p_memsz), "Align: |0x01"}}));

    QCOMPARE(doubleClick(tree, tree->topLevelItem(3)->child(0)),
             (QList<QStringList>{{"ELF Section", "Section name: |", "Type: |0x", "Flags: |", "Address: |0x",
                                  "Offset: |0x", "Section size: |0x", "Link: |0x", "Info: |0x", "Address Align: |0x",
                                  "Entry size: |0x"}}));

    const int textIndex = int(readelfSectionNames("pie").indexOf(".text"));
    const Elf64_Shdr text = filled.image.sectionHeaders()[textIndex];
    QCOMPARE(doubleClick(tree, tree->topLevelItem(3)->child(textIndex)),
             (QList<QStringList>{{"ELF Section", "Section name: |.text", "Type: |0x01", "Flags: |06",
                                  "Address: |" + hexShown(text.sh_addr), "Offset: |" + hexShown(text.sh_offset),
                                  "Section size: |" + hexShown(text.sh_size), "Link: |0x", "Info: |0x",
                                  "Address Align: |" + hexShown(text.sh_addralign), "Entry size: |0x"}}));
}

// The program dialog is reused: a second opening shows the second header only.
void TestWindows::programDialogShowsTheLastHeader()
{
    FilledWindow filled(QStringLiteral("nopie"));
    QTreeWidget* tree = paneTree(&filled.window, "nopie");
    QTreeWidgetItem* programs = tree->topLevelItem(2);
    // Keeps child(3) and programHeaders()[3] below within range.
    QVERIFY(programs->childCount() > 3);
    // The result is dropped; this opening only fills the dialog with another header's values
    // first.
    doubleClick(tree, programs->child(0));
    const QList<QStringList> second = doubleClick(tree, programs->child(3));
    const Elf64_Phdr load = filled.image.programHeaders()[3];
    QCOMPARE(second.size(), 1);
    // Row 0 is the title, so type, offset and program size are rows 1, 3 and 6.
    QCOMPARE(second[0].value(1), "Program type: |" + hexShown(load.p_type));
    QCOMPARE(second[0].value(3), "Offset: |" + hexShown(load.p_offset));
    QCOMPARE(second[0].value(6), "Program size: |" + hexShown(load.p_filesz));
}

// The numbers fit both trees: entries 2 and 3 are the program and section groups in the explorer
// and in the hex dump alike.
void TestWindows::explorerEntriesWithoutDialog_data()
{
    QTest::addColumn<int>("topLevel");
    QTest::newRow("ELF Program headers") << 2;
    QTest::newRow("ELF Section headers") << 3;
}

void TestWindows::explorerEntriesWithoutDialog()
{
    QFETCH(int, topLevel);
    FilledWindow filled(QStringLiteral("pie"));
    QTreeWidget* tree = paneTree(&filled.window, "pie");
    // An empty list means that no dialog opened. The group headings stand for no single record, so
    // they have nothing to show.
    QCOMPARE(doubleClick(tree, tree->topLevelItem(topLevel)), QList<QStringList>{});
    QCOMPARE(doubleClick(tree, nullptr), QList<QStringList>{});
    QTreeWidget* hexDump = paneTree(&filled.window, "Hex dump");
    // The lines of the hex dump open nothing, though they show the same headers as the explorer
    // entries that do.
    QCOMPARE(doubleClick(hexDump, hexDump->topLevelItem(topLevel)->child(0)), QList<QStringList>{});
}

void TestWindows::functionsDialog_data()
{
    QTest::addColumn<QString>("name");
    QTest::newRow("global function") << "main";
    // Covers the local binding and a size without digits.
    QTest::newRow("local function of size zero") << "frame_dummy";
}

// A Functions entry opens the symbol dialog with that symbol's fields, as
// readelf names them.
void TestWindows::functionsDialog()
{
    QFETCH(QString, name);
    FilledWindow filled(QStringLiteral("nopie"));
    ReadelfSymbol expected;
    for (const ReadelfSymbol& symbol : readelfSymbols("nopie")) {
        if (symbol.table == QLatin1String(".symtab") && symbol.name == name)
            expected = symbol;
    }
    QCOMPARE(expected.name, name);
    QTreeView* functions = paneList(&filled.window, "Functions");
    QCOMPARE(columnTexts(functions).count(name), 1);
    QCOMPARE(doubleClick(functions, entryWith(functions, name)),
             (QList<QStringList>{{"ELF Symbol", "Name: |" + name, "Value: |" + hexShown(expected.value),
                                  "Size: |" + hexShown(expected.size), "Type: |" + expected.type,
                                  "Bind: |" + expected.bind, "Visibility: |" + expected.visibility,
                                  "Section index: |" + hexShown(expected.index.toULongLong())}}));
}

// The high four bits of info are the binding and the low four the type: 0x21 is binding 2, WEAK,
// and type 1, OBJECT. Codes without a name are shown as decimal numbers, so 0x57 gives type 7 and
// binding 5. Of other, only the low two bits count: 0xfe & 3 is 2, HIDDEN.
void TestWindows::symbolDialogCodes_data()
{
    QTest::addColumn<int>("info");
    QTest::addColumn<int>("other");
    QTest::addColumn<QStringList>("expected");
    QTest::newRow("object, weak, hidden") << 0x21 << 2 << QStringList{"Type: |OBJECT", "Bind: |WEAK", "Visibility: |HIDDEN"};
    QTest::newRow("ifunc, global, protected")
        << 0x1a << 3 << QStringList{"Type: |GNU_IFUNC", "Bind: |GLOBAL", "Visibility: |PROTECTED"};
    QTest::newRow("tls, unique, internal")
        << 0xa6 << 1 << QStringList{"Type: |TLS", "Bind: |GNU_UNIQUE", "Visibility: |INTERNAL"};
    QTest::newRow("unnamed codes as numbers")
        << 0x57 << 0 << QStringList{"Type: |7", "Bind: |5", "Visibility: |DEFAULT"};
    QTest::newRow("visibility from the low two bits only")
        << 0x05 << 0xfe << QStringList{"Type: |COMMON", "Bind: |LOCAL", "Visibility: |HIDDEN"};
}

void TestWindows::symbolDialogCodes()
{
    QFETCH(int, info);
    QFETCH(int, other);
    QFETCH(QStringList, expected);
    // The size is left unset, so its row must show "0x" with no digits. The value's bytes are
    // stored most significant first and shown in that order, leading zero included.
    elfSymbol symbol;
    symbol.name = "x";
    symbol.st_info = static_cast<unsigned char>(info);
    symbol.st_other = static_cast<unsigned char>(other);
    symbol.st_value = QByteArray::fromHex("0400");
    DialogElfSymbol dialog;
    dialog.setData(&symbol);
    const QStringList rows = dialogRows(&dialog);
    // After the title, name, value and size, rows 4 to 6 hold type, binding and visibility.
    QCOMPARE(rows.mid(4, 3), expected);
    QCOMPARE(rows.value(2), QStringLiteral("Value: |0x0400"));
    QCOMPARE(rows.value(3), QStringLiteral("Size: |0x"));
    QCOMPARE(dialog.size(), QSize(350, 250));
}

void TestWindows::registryKeepsKindsApart()
{
    // The items belong to no tree and the records stay empty, as the registry is tested by
    // addresses alone.
    ModelWidgetELF registry;
    QTreeWidgetItem item;
    QTreeWidgetItem other;
    elfProgram first, second;
    elfSection section;
    QCOMPARE(registry.findWidgetItemProgram(&item), nullptr);
    registry.addWidgetItem(&item, &first);
    // Registering an item again replaces its record, so the lookup below must give second.
    registry.addWidgetItem(&item, &second);
    registry.addWidgetItem(&other, &section);
    QCOMPARE(registry.findWidgetItemProgram(&item), &second);
    // An item known for one kind of record is not found under another, so a lookup by the wrong
    // kind gives null and not a pointer of the wrong type.
    QCOMPARE(registry.findWidgetItemSection(&item), nullptr);
    QCOMPARE(registry.findWidgetItemProgram(&other), nullptr);
    QCOMPARE(registry.findWidgetItemSection(&other), &section);
    QCOMPARE(registry.findWidgetItemProgram(nullptr), nullptr);
}

void TestWindows::dynamicSymbolsWithoutSectionHeaders_data()
{
    QTest::addColumn<QString>("fixture");
    QTest::newRow("pie") << "pie";
    QTest::newRow("library") << "libshared.so";
}

// Without section headers the lists hold the dynamic symbols the loader finds
// through the dynamic section: those of the fixture's .dynsym, its defined
// objects among the Global objects.
void TestWindows::dynamicSymbolsWithoutSectionHeaders()
{
    QFETCH(QString, fixture);
    ElfImage image(readFixture(fixture));
    image.setHeader(&Elf64_Ehdr::e_shoff, 0);
    image.setHeader(&Elf64_Ehdr::e_shnum, 0);
    image.setHeader(&Elf64_Ehdr::e_shstrndx, 0);
    QTemporaryDir dir;
    QFile file(dir.filePath(fixture));
    QVERIFY(file.open(QIODevice::WriteOnly) && file.write(image.bytes) == image.bytes.size());
    file.close();
    OpenedElf opened;
    QCOMPARE(opened.open(file), OpenedElf::Opened);
    MdiElf window(opened.getProjectElf());
    window.addBinaryCodeElf();

    QStringList dynamic, objects;
    for (const ReadelfSymbol& symbol : readelfSymbols(fixture)) {
        if (symbol.table != QLatin1String(".dynsym"))
            continue;
        dynamic.append(symbol.name);
        if (QStringList{"OBJECT", "TLS"}.contains(symbol.type) && symbol.index != QLatin1String("UND"))
            objects.append(symbol.name);
    }
    QVERIFY(dynamic.size() > 1);
    const auto names = [&](const char* title) {
        QStringList texts;
        for (const QString& text : columnTexts(paneList(&window, QString::fromLatin1(title))))
            texts.append(withoutVersion(text));
        return texts;
    };
    QCOMPARE(names("Dyn symbols"), dynamic);
    QCOMPARE(names("Global objects"), objects);
}

// Creates the application object that widgets need before they can be built. The moc output is
// included after it because the test class is declared in this source file and not in a header.
QTEST_MAIN(TestWindows)
#include "test_windows.moc"
