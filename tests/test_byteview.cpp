// The byte view linked both ways: an entry of the explorer or of a symbol list
// marks its bytes, a byte tells what it belongs to and opens its record or its
// instruction, the Disassembly's "Show bytes" and a followed data operand lead
// to the bytes. The expected places come from the file's own bytes (ElfImage)
// and from readelf.

#include "byteview.h"
#include "byteviewpane.h"
#include "centralwidget.h"
#include "hexnumber.h"
#include "disassemblylistmodel.h"
#include "inputbar.h"
#include "mdielf.h"
#include "mdielfdisassembled.h"
#include "refusedallocations.h"
#include "shownwindows.h"
#include "windows_support.h"

#include <QAbstractItemModelTester>
#include <QAction>
#include <QClipboard>
#include <QMdiSubWindow>
#include <QSignalSpy>
#include <QTreeWidget>
#include <QtTest>

#include <type_traits>

namespace {

// The pane reads the model and never changes it.
static_assert(std::is_constructible_v<ByteViewPane, const ByteReader&, const ElfData*>,
              "the byte view takes a const view of the model");

class ShownFile : public ShownWindows
{
public:
    explicit ShownFile(const QString& name) : ShownWindows(name, QSize(1400, 900)), image(readFixture(name))
    {
        // The explorer takes the focus and its first entry once the window is
        // shown, which marks that entry's bytes: that comes before the tests' steps.
        if (QTest::qWaitForWindowExposed(&area))
            QTest::qWait(50);
    }

    // The explorer, Functions, hex dump, Global objects, Dyn symbols and Hash table trees.
    QTreeView* tree(int index) const { return inspection->findChildren<QTreeView*>().value(index); }
    ByteView* view() const { return inspection->bytePane()->view(); }
    DisassemblyListModel* rows() const
    {
        auto* list = disassembly->findChild<RowView*>();
        return list ? dynamic_cast<DisassemblyListModel*>(list->model()) : nullptr;
    }
    // Where a byte's hex digits are in the view's viewport, once it is in sight.
    QPoint pointOf(uint64_t offset) const
    {
        ByteView* bytes = view();
        const int cell = QFontMetrics(bytes->font()).horizontalAdvance(QLatin1Char('0'));
        const int row = int(offset / 16) - bytes->topRow();
        return QPoint(4 + bytes->hexColumn(int(offset % 16)) * cell + cell, row * bytes->rowHeight() + bytes->rowHeight() / 2);
    }

    ElfImage image;
};

struct Symbol
{
    uint64_t value = 0;
    uint64_t size = 0;
};

// A symbol of .symtab as readelf prints it.
Symbol readelfSymbol(const QString& fixture, const QString& name)
{
    const QRegularExpression row(QStringLiteral("^\\s*\\d+: ([0-9a-f]+)\\s+(\\d+) .* %1$").arg(name));
    for (const QString& line : readelfLines(QStringLiteral("-s"), fixture)) {
        const QRegularExpressionMatch match = row.match(line);
        if (match.hasMatch())
            return Symbol{match.captured(1).toULongLong(nullptr, 16), match.captured(2).toULongLong()};
    }
    return Symbol{};
}

// The file offset of an address, through the section that holds it.
uint64_t offsetOf(const ElfImage& image, uint64_t address)
{
    for (const Elf64_Shdr& section : image.sectionHeaders()) {
        if (section.sh_type != SHT_NOBITS && (section.sh_flags & SHF_ALLOC) && address >= section.sh_addr
            && address < section.sh_addr + section.sh_size)
            return section.sh_offset + (address - section.sh_addr);
    }
    return ~uint64_t(0);
}

QAction* actionNamed(QWidget* owner, const QString& text)
{
    for (QAction* action : owner->actions()) {
        if (action->text() == text)
            return action;
    }
    return nullptr;
}

} // namespace

class TestByteView : public QObject
{
    Q_OBJECT
private slots:
    void entriesMarkTheirBytes();
    void byteTellsWhatItBelongsTo();
    void codeLeadsToItsBytes();
    void absoluteOperandsLeadToData();
    void findAndGoTo();
};

// Each kind of entry: its range selected in the view, its first row in sight.
void TestByteView::entriesMarkTheirBytes()
{
    ShownFile shown(QStringLiteral("pie"));
    QVERIFY(shown.inspection);
    ByteView* view = shown.view();
    QAbstractItemModelTester tester(view->model(), QAbstractItemModelTester::FailureReportingMode::QtTest);
    QCOMPARE(view->model()->rowCount(), int((shown.image.size() + 15) / 16));
    QTreeView* explorer = shown.tree(0);
    const auto check = [&](QTreeView* tree, const QModelIndex& entry, uint64_t offset, uint64_t size) {
        QVERIFY(entry.isValid());
        tree->setCurrentIndex(entry);
        QCOMPARE(view->selectionStart(), offset);
        QCOMPARE(view->selectionSize(), size);
        QVERIFY(int(offset / 16) >= view->topRow() && int(offset / 16) < view->topRow() + view->pageRows());
    };
    const auto top = [](QTreeView* tree, int row) { return tree->model()->index(row, 0); };
    const auto child = [](QTreeView* tree, int row, int childRow) {
        return tree->model()->index(childRow, 0, tree->model()->index(row, 0));
    };
    check(explorer, top(explorer, 1), 0, sizeof(Elf64_Ehdr));
    check(explorer, top(explorer, 0), 0, EI_NIDENT);
    check(explorer, child(explorer, 2, 3), shown.image.phoff() + 3 * sizeof(Elf64_Phdr), sizeof(Elf64_Phdr));
    const int last = shown.image.shnum() - 1;
    check(explorer, child(explorer, 3, last), shown.image.sectionEntry(last), sizeof(Elf64_Shdr));
    // "Show contents in Bytes" on a section's entry: the section's bytes.
    int text = -1;
    for (int i = 0; i < shown.image.shnum(); ++i) {
        if (shown.image.section(i, &Elf64_Shdr::sh_type) == SHT_PROGBITS
            && (shown.image.section(i, &Elf64_Shdr::sh_flags) & SHF_EXECINSTR) && text < 0)
            text = i;
    }
    QVERIFY(text > 0);
    explorer->setCurrentIndex(child(explorer, 3, text));
    actionNamed(explorer, QStringLiteral("Show contents in Bytes"))->trigger();
    QCOMPARE(view->selectionStart(), shown.image.section(text, &Elf64_Shdr::sh_offset));
    QCOMPARE(view->selectionSize(), shown.image.section(text, &Elf64_Shdr::sh_size));

    // The header fields' lines lead to the same records.
    QTreeView* fields = shown.tree(2);
    check(fields, child(fields, 2, 3), shown.image.phoff() + 3 * sizeof(Elf64_Phdr), sizeof(Elf64_Phdr));
    check(fields, child(fields, 3, last), shown.image.sectionEntry(last), sizeof(Elf64_Shdr));

    QTreeView* functions = shown.tree(1);
    const Symbol main = readelfSymbol(QStringLiteral("pie"), QStringLiteral("main"));
    QVERIFY(main.size > 0);
    QCOMPARE(columnTexts(functions).count(QStringLiteral("main")), 1);
    check(functions, entryWith(functions, QStringLiteral("main")), offsetOf(shown.image, main.value), main.size);

    QTreeView* objects = shown.tree(3);
    const Symbol greeting = readelfSymbol(QStringLiteral("pie"), QStringLiteral("greeting"));
    QCOMPARE(columnTexts(objects).count(QStringLiteral("greeting")), 1);
    check(objects, entryWith(objects, QStringLiteral("greeting")), offsetOf(shown.image, greeting.value), greeting.size);

    // A hash table's entry: its section's contents.
    QTreeView* hashes = shown.tree(5);
    QVERIFY(hashes->model()->rowCount() > 0);
    int hashSection = -1;
    const QList<Elf64_Shdr> sections = shown.image.sectionHeaders();
    for (int i = 0; i < sections.size(); ++i) {
        if (sections[i].sh_type == SHT_GNU_HASH)
            hashSection = i;
    }
    QVERIFY(hashSection > 0);
    check(hashes, top(hashes, 0), sections[hashSection].sh_offset, sections[hashSection].sh_size);
}

// A click on a byte: the status bar names its field, or its section, symbol and
// instruction; a double-click opens the header record's dialog or the
// Disassembly at the instruction.
void TestByteView::byteTellsWhatItBelongsTo()
{
    ShownFile shown(QStringLiteral("pie"));
    QVERIFY(shown.inspection);
    ByteView* view = shown.view();
    QSignalSpy described(shown.inspection, SIGNAL(placeDescribed(QString)));

    QTest::mouseClick(view->viewport(), Qt::LeftButton, {}, shown.pointOf(0x18));
    QCOMPARE(view->cursor(), uint64_t(0x18));
    QVERIFY(!described.isEmpty());
    QVERIFY2(described.last().at(0).toString().endsWith(QStringLiteral("file header  ›  e_entry")),
             qPrintable(described.last().at(0).toString()));

    const Symbol main = readelfSymbol(QStringLiteral("pie"), QStringLiteral("main"));
    const uint64_t mainOffset = offsetOf(shown.image, main.value);
    view->selectBytes(mainOffset + 1, 1);
    QTest::mouseClick(view->viewport(), Qt::LeftButton, {}, shown.pointOf(mainOffset + 1));
    const QString text = described.last().at(0).toString();
    QVERIFY2(text.contains(QStringLiteral("(.text)")) && text.contains(QStringLiteral("main+0x1")), qPrintable(text));
    QVERIFY2(text.contains(QStringLiteral("0x%1: mov").arg(main.value + 1, 0, 16)), qPrintable(text));

    // The instruction's row becomes current in the Disassembly.
    QTest::mouseDClick(view->viewport(), Qt::LeftButton, {}, shown.pointOf(mainOffset + 1));
    QCOMPARE(shown.area.activeSubWindow(), shown.disassembly);
    DisassemblyListModel* rows = shown.rows();
    QVERIFY(rows);
    const std::optional<DisassemblyListModel::Instruction> current = rows->instructionAt(shown.disassembly->currentRow());
    QVERIFY(current);
    QCOMPARE(current->address, quint64(main.value + 1));

    // A byte of program header 3 opens that header's dialog.
    shown.area.setActiveSubWindow(shown.inspection);
    const uint64_t flags = shown.image.phoff() + 3 * sizeof(Elf64_Phdr) + offsetof(Elf64_Phdr, p_flags);
    view->selectBytes(flags, 1);
    QList<QStringList> dialogs;
    {
        ModalScript answers([&dialogs](QWidget* dialog) {
            dialogs.append(dialogRows(dialog));
            dialog->close();
        });
        QTest::mouseDClick(view->viewport(), Qt::LeftButton, {}, shown.pointOf(flags));
    }
    QCOMPARE(dialogs.size(), 1);
    const Elf64_Phdr header = shown.image.programHeaders().at(3);
    QVERIFY(header.p_offset != 0);
    QVERIFY2(dialogs.first().join(QLatin1Char('\n')).contains(hexShown(header.p_offset)),
             qPrintable(dialogs.first().join(QLatin1Char('\n'))));
}

// "Show bytes" on an instruction row, and operands followed to data: to
// .rodata in the byte view, to .bss in the Disassembly's bar.
void TestByteView::codeLeadsToItsBytes()
{
    ShownFile shown(QStringLiteral("pie"));
    QVERIFY(shown.disassembly);
    DisassemblyListModel* rows = shown.rows();
    QVERIFY(rows);
    const Symbol main = readelfSymbol(QStringLiteral("pie"), QStringLiteral("main"));
    const int row = rows->rowOfAddress(main.value);
    QVERIFY(row >= 0);
    auto* list = shown.disassembly->findChild<RowView*>();
    shown.area.setActiveSubWindow(shown.disassembly);
    list->setCurrentIndex(rows->index(row));
    QAction* showBytes = actionNamed(list, QStringLiteral("Show bytes"));
    QVERIFY(showBytes);
    showBytes->trigger();
    QCOMPARE(shown.area.activeSubWindow(), shown.inspection);
    QCOMPARE(shown.view()->selectionStart(), offsetOf(shown.image, main.value));
    QCOMPARE(shown.view()->selectionSize(), uint64_t(rows->instructionAt(row)->size));

    // main's operands: greeting in .rodata, scratch in .bss.
    const Symbol greeting = readelfSymbol(QStringLiteral("pie"), QStringLiteral("greeting"));
    const Symbol scratch = readelfSymbol(QStringLiteral("pie"), QStringLiteral("scratch"));
    int toGreeting = -1;
    int toScratch = -1;
    for (int at = row; at < rows->rowCount() && rows->rowKind(at) == DisassemblyListModel::InstructionRow; ++at) {
        const std::optional<quint64> target = rows->followTarget(at);
        if (target && *target == greeting.value)
            toGreeting = at;
        if (target && *target >= scratch.value && *target < scratch.value + scratch.size)
            toScratch = at;
    }
    QVERIFY(toGreeting > 0 && toScratch > 0);
    shown.area.setActiveSubWindow(shown.disassembly);
    QVERIFY(!shown.disassembly->follow(toGreeting));
    QCOMPARE(shown.area.activeSubWindow(), shown.inspection);
    QCOMPARE(shown.view()->selectionStart(), offsetOf(shown.image, greeting.value));

    shown.area.setActiveSubWindow(shown.disassembly);
    QVERIFY(!shown.disassembly->follow(toScratch));
    QCOMPARE(shown.area.activeSubWindow(), shown.disassembly);
    InputBar* goTo = nullptr;
    for (InputBar* bar : shown.disassembly->findChildren<InputBar*>()) {
        if (bar->status().contains(QLatin1String(".bss")))
            goTo = bar;
    }
    QVERIFY(goTo);
    QVERIFY2(goTo->status().contains(QLatin1String("scratch+0xa")), qPrintable(goTo->status()));
}

// In a program at a fixed address, an immediate that is the address of data
// leads to its bytes; a small number leads nowhere.
void TestByteView::absoluteOperandsLeadToData()
{
    ShownFile shown(QStringLiteral("nopie"));
    QVERIFY(shown.disassembly);
    DisassemblyListModel* rows = shown.rows();
    QVERIFY(rows);
    const Symbol main = readelfSymbol(QStringLiteral("nopie"), QStringLiteral("main"));
    const Symbol greeting = readelfSymbol(QStringLiteral("nopie"), QStringLiteral("greeting"));
    const QByteArray immediate = "$0x" + QByteArray::number(qulonglong(greeting.value), 16) + ',';
    int toGreeting = -1;
    int small = -1;
    for (int at = rows->rowOfAddress(main.value); at >= 0 && at < rows->rowCount()
                                                  && rows->rowKind(at) == DisassemblyListModel::InstructionRow;
         ++at) {
        const QByteArrayView text = rows->instructionAt(at)->text;
        if (text.contains(immediate))
            toGreeting = at;
        if (text.contains(QByteArrayView("$0x61,")))
            small = at;
    }
    QVERIFY(toGreeting > 0 && small > 0);
    shown.area.setActiveSubWindow(shown.disassembly);
    shown.disassembly->follow(small);
    QCOMPARE(shown.area.activeSubWindow(), shown.disassembly);
    shown.disassembly->follow(toGreeting);
    QCOMPARE(shown.area.activeSubWindow(), shown.inspection);
    QCOMPARE(shown.view()->selectionStart(), offsetOf(shown.image, greeting.value));
}

// The go-to bar's forms and a find run in the background.
void TestByteView::findAndGoTo()
{
    ShownFile shown(QStringLiteral("pie"));
    QVERIFY(shown.inspection);
    ByteViewPane* pane = shown.inspection->bytePane();
    const Symbol main = readelfSymbol(QStringLiteral("pie"), QStringLiteral("main"));
    QVERIFY(pane->goTo(QStringLiteral("main+0x3")));
    QCOMPARE(shown.view()->selectionStart(), offsetOf(shown.image, main.value) + 3);
    QVERIFY(pane->goTo(QStringLiteral("@%1").arg(main.value, 0, 16)));
    QCOMPARE(shown.view()->selectionStart(), offsetOf(shown.image, main.value));
    QVERIFY(pane->goTo(QStringLiteral("0x40")));
    QCOMPARE(shown.view()->selectionStart(), uint64_t(0x40));
    QVERIFY(pane->goTo(QStringLiteral("printf")));
    QVERIFY(!pane->goTo(QStringLiteral("no_such_name")));
    QVERIFY(!pane->goToBar()->status().isEmpty());

    // A demangled C++ name, with or without its parameters, in an object file.
    {
        ShownFile object(QStringLiteral("names.o"));
        QVERIFY(object.inspection);
        ByteViewPane* names = object.inspection->bytePane();
        const Symbol total = readelfSymbol(QStringLiteral("names.o"), QStringLiteral("_ZN7quarnel5totalERKNS_7CounterEl"));
        const Elf64_Shdr text = object.image.sectionHeaders().at(2);
        for (const QString& name : {QStringLiteral("quarnel::total"), QStringLiteral("quarnel::total(quarnel::Counter const&, long)")}) {
            QVERIFY2(names->goTo(name), qPrintable(names->goToBar()->status()));
            QCOMPARE(object.view()->selectionStart(), text.sh_offset + total.value);
            QCOMPARE(object.view()->selectionSize(), total.size);
        }
    }

    // The greeting's text, found from the start, then not again past it but round the end.
    QSignalSpy finished(pane, SIGNAL(findFinished(bool)));
    QSignalSpy counted(pane, SIGNAL(matchesCounted()));
    const Symbol greeting = readelfSymbol(QStringLiteral("pie"), QStringLiteral("greeting"));
    shown.view()->selectBytes(0, 1);
    pane->find(QStringLiteral("\"hello\""), true);
    QVERIFY(finished.wait(5000));
    QCOMPARE(finished.last().at(0).toBool(), true);
    QCOMPARE(shown.view()->selectionStart(), offsetOf(shown.image, greeting.value));
    QCOMPARE(shown.view()->selectionSize(), uint64_t(5));
    QVERIFY(!counted.isEmpty() || counted.wait(5000));
    QCOMPARE(pane->findBar()->status(), QStringLiteral("1 of 1: the text at %1").arg(HexNumber::format(offsetOf(shown.image, greeting.value))));
    // The same bytes in hex with a wildcard, backward from the end of the file.
    shown.view()->selectBytes(shown.image.size() - 1, 1);
    pane->find(QStringLiteral("68 65 ?? 6c 6f 00"), false);
    QVERIFY(finished.wait(5000));
    QCOMPARE(shown.view()->selectionStart(), offsetOf(shown.image, greeting.value));
    // A find that runs out of memory says so and leaves the selection; the next one finds.
    {
        const RefusedAllocations refused;
        pane->find(QStringLiteral("\"hello\""), true);
        QVERIFY(finished.wait(5000));
        QCOMPARE(finished.last().at(0).toBool(), false);
        QCOMPARE(pane->findBar()->status(), QStringLiteral("Not enough memory to find the text"));
        QCOMPARE(refused.refused(), 1);
    }
    QCOMPARE(shown.view()->selectionStart(), offsetOf(shown.image, greeting.value));
    counted.clear();
    shown.view()->selectBytes(0, 1);
    pane->find(QStringLiteral("68 65 ?? 6c 6f 00"), true);
    QVERIFY(finished.wait(5000));
    QCOMPARE(finished.last().at(0).toBool(), true);
    QVERIFY(!counted.isEmpty() || counted.wait(5000));
    // Ctrl+C copies the match as hex.
    QApplication::clipboard()->clear();
    QApplication::setActiveWindow(&shown.area);
    shown.view()->setFocus();
    QTest::keySequence(shown.view(), QKeySequence::Copy);
    QCOMPARE(QApplication::clipboard()->text(), QStringLiteral("68 65 6c 6c 6f 00"));
}

QTEST_MAIN(TestByteView)
#include "test_byteview.moc"
