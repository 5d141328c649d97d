// Finding one's way in the disassembly: the tree linked to the list, find,
// go to address, follow with history, selection and copy, aligned rows, name
// tooltips, and the filter of the Hex dump symbol lists. Expected rows come
// from the rows' own texts, from readelf and from objdump, never from the
// look-ups under test.
#include "byteview.h"
#include "byteviewpane.h"
#include "demanglednames.h"
#include "disassemblylistmodel.h"
#include "disassemblysearch.h"
#include "elfsymbolmodel.h"
#include "hexinputs.h"
#include "inputbar.h"
#include "instructiondelegate.h"
#include "mdielf.h"
#include "mdielfdisassembled.h"
#include "referencelookup.h"
#include "referencesdialog.h"
#include "refusedallocations.h"
#include "rowview.h"
#include "windows_support.h"
#include "testshard.h"

#include <QAbstractItemModelTester>
#include <QAction>
#include <QClipboard>
#include <QFontDatabase>
#include <QLabel>
#include <QLineEdit>
#include <QPaintEngine>
#include <QPainter>
#include <QScrollBar>
#include <QSignalSpy>
#include <QTreeWidget>
#include <QtTest>

#include <memory>
#include <vector>

namespace {

// A row's name, or its instruction's text.
QString searchedText(const QAbstractItemModel* model, int row)
{
    const QString text = model->index(row, 0).data().toString();
    return text.startsWith(QLatin1Char('\t')) ? text.section(QLatin1Char('\t'), 3) : text;
}

// The parts of a row that find looks at: a name, or an instruction's text and
// its annotation (a line apart, so that no needle spans both).
QString foundText(const QAbstractItemModel* model, int row)
{
    return searchedText(model, row) + QLatin1Char('\n') +
           model->index(row, 0).data(DisassemblyListModel::AnnotationRole).toString();
}

quint64 addressOfText(const QString& rowText)
{
    return rowText.section(QLatin1Char('\t'), 1, 1).toULongLong(nullptr, 16);
}

int byteCountOfText(const QString& rowText)
{
    return int(rowText.section(QLatin1Char('\t'), 2, 2).simplified().split(QLatin1Char(' ')).size());
}

bool isInstructionText(const QString& rowText)
{
    return rowText.startsWith(QLatin1Char('\t'));
}

// The first row in list order whose instruction's bytes hold address, read
// from the row texts; -1 when none does.
int rowHolding(const QAbstractItemModel* model, quint64 address)
{
    for (int row = 0; row < model->rowCount(); ++row) {
        const QString text = model->index(row, 0).data().toString();
        if (!isInstructionText(text))
            continue;
        const quint64 start = addressOfText(text);
        if (address >= start && address - start < quint64(byteCountOfText(text)))
            return row;
    }
    return -1;
}

// The row named so as shown, or as the file has it (a symbol row's tooltip's
// first line).
int rowNamed(const QAbstractItemModel* model, const QString& name, int from = 0)
{
    for (int row = from; row < model->rowCount(); ++row) {
        const QModelIndex index = model->index(row, 0);
        if (index.data().toString() == name ||
            index.data(Qt::ToolTipRole).toString().section(QLatin1Char('\n'), 0, 0) == name)
            return row;
    }
    return -1;
}

// The first row after (or before) current, round the ends, whose searched
// text contains needle, case ignored; -1 when none does.
int nextMatch(const QAbstractItemModel* model, int current, const QString& needle, bool forward)
{
    const int count = model->rowCount();
    for (int step = 1; step <= count; ++step) {
        const int row = ((current + (forward ? step : -step)) % count + count) % count;
        if (foundText(model, row).contains(needle, Qt::CaseInsensitive))
            return row;
    }
    return -1;
}

// What the find bar says of a match in row: its rank among the rows that
// match, in list order, and their number.
QString matchStatus(const QAbstractItemModel* model, int row, const QString& needle)
{
    int rank = 0;
    int count = 0;
    for (int at = 0; at < model->rowCount(); ++at) {
        if (foundText(model, at).contains(needle, Qt::CaseInsensitive)) {
            ++count;
            if (at <= row)
                ++rank;
        }
    }
    return QStringLiteral("%1 of %2").arg(QLocale(QLocale::English).toString(rank),
                                          QLocale(QLocale::English).toString(count));
}

// objdump's view of what each instruction refers to: the address of a
// RIP-relative comment ("# 4020 <x>") or of a direct branch ("call 1139 <f>").
QHash<quint64, quint64> objdumpReferences(const QString& fixture)
{
    static const QRegularExpression line(QStringLiteral("^\\s*([0-9a-f]+):\\t(.*)$"));
    static const QRegularExpression comment(QStringLiteral("# ([0-9a-f]+)(?: <[^>]*>)?$"));
    static const QRegularExpression branch(
        QStringLiteral("^(?:[a-z0-9]+ )*?(?:j[a-z]+|call|loop[a-z]*|xbegin) +([0-9a-f]+)(?: <[^>]*>)?$"));
    QHash<quint64, quint64> references;
    const QString listing = runTool(QStringLiteral("objdump"),
                                    {QStringLiteral("-d"), QStringLiteral("-w"), QStringLiteral("--no-show-raw-insn"),
                                     fixturePath(fixture)});
    for (const QString& text : listing.split(QLatin1Char('\n'))) {
        const QRegularExpressionMatch m = line.match(text);
        if (!m.hasMatch())
            continue;
        const QString instruction = m.captured(2).simplified();
        QRegularExpressionMatch target = comment.match(instruction);
        if (!target.hasMatch())
            target = branch.match(instruction);
        if (target.hasMatch())
            references.insert(m.captured(1).toULongLong(nullptr, 16), target.captured(1).toULongLong(nullptr, 16));
    }
    return references;
}

// The disassembly window of a fixture, shown and active, as a person sees it.
struct ShownDisassembly
{
    explicit ShownDisassembly(const QString& fixture) : file(fixture), window(file.project)
    {
        window.resize(1400, 800);
        window.show();
        QApplication::setActiveWindow(&window);
        list = window.findChild<RowView*>();
        tree = window.findChild<QTreeView*>();
        model = dynamic_cast<DisassemblyListModel*>(list->model());
        for (InputBar* bar : window.findChildren<InputBar*>()) {
            if (bar->findChild<QLabel*>()->text() == QLatin1String("Find:"))
                findBar = bar;
            else
                goToBar = bar;
        }
    }

    bool active() { return QTest::qWaitForWindowActive(&window); }
    int topRow() const { return list->indexAt(QPoint(1, 1)).row(); }
    // Whether row is the top row, or as near the top as the end of the list lets it be.
    bool atTop(int row) const
    {
        if (topRow() == row)
            return true;
        const QScrollBar* bar = list->verticalScrollBar();
        return bar->value() == bar->maximum() && topRow() < row &&
               list->viewport()->rect().contains(list->visualRect(model->index(row, 0)));
    }
    int current() const { return list->currentIndex().row(); }
    QList<int> selected() const
    {
        QList<int> rows;
        for (const QModelIndex& index : list->selectionModel()->selectedIndexes())
            rows.append(index.row());
        std::sort(rows.begin(), rows.end());
        return rows;
    }
    // Makes row current by a click on it, as a person starts from a row.
    void clickRow(int row)
    {
        list->scrollTo(model->index(row, 0));
        QTest::mouseClick(list->viewport(), Qt::LeftButton, Qt::NoModifier,
                          list->visualRect(model->index(row, 0)).center());
    }
    void press(const QKeySequence& keys)
    {
        QWidget* focus = QApplication::focusWidget();
        QTest::keySequence(focus ? focus : &window, keys);
    }
    QModelIndex treeItem(const QString& section, const QString& symbol = QString()) const
    {
        const QAbstractItemModel* entries = tree->model();
        for (int i = 0; i < entries->rowCount(); ++i) {
            const QModelIndex item = entries->index(i, 0);
            if (item.data().toString() != section)
                continue;
            if (symbol.isEmpty())
                return item;
            for (int j = 0; j < entries->rowCount(item); ++j) {
                if (entries->index(j, 0, item).data().toString() == symbol)
                    return entries->index(j, 0, item);
            }
        }
        return QModelIndex();
    }

    OpenedFixture file;
    MdiElfDisassembled window;
    RowView* list = nullptr;
    QTreeView* tree = nullptr;
    DisassemblyListModel* model = nullptr;
    InputBar* findBar = nullptr;
    InputBar* goToBar = nullptr;
};

using RecordingDevice = PaintRecording<TextRecorder, 2000, 200>;

} // namespace

class TestNavigation : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void treeActivatesRow_data();
    void treeActivatesRow();
    void listMovesTree_data();
    void listMovesTree();
    void find_data();
    void find();
    void findNotFoundAndEscape();
    void findOutOfMemorySaysSo();
    void typingInTheListFinds();
    void findIsTheSameWithManyThreads_data();
    void findIsTheSameWithManyThreads();
    void findTakesTheEarliestMatch_data();
    void findTakesTheEarliestMatch();
    void foldedContains_data();
    void foldedContains();
    void goTo_data();
    void goTo();
    void goToNames_data();
    void goToNames();
    void followStaysInItsSection();
    void followsAndRefersByAnObjectsRelocations();
    void goToOffersTheOtherSections();
    void goToAndReferencesReadHexAlike_data();
    void goToAndReferencesReadHexAlike();
    void rowOfAddressAgainstRowTexts_data();
    void rowOfAddressAgainstRowTexts();
    void rowOfAddressWithOverlappingSymbols_data();
    void rowOfAddressWithOverlappingSymbols();
    void referencesAgainstObjdump_data();
    void referencesAgainstObjdump();
    void followEveryInstruction_data();
    void followEveryInstruction();
    void history();
    void referencesFollowAndGoBack_data();
    void referencesFollowAndGoBack();
    void referencesOfHexDumpSymbols_data();
    void referencesOfHexDumpSymbols();
    void copy_data();
    void copy();
    void copyAddress();
    void copyWithAnnotations();
    void followThroughRelocations();
    void copiedTextIsTheSameWithManyThreads();
    void alignedColumns();
    void tooltips_data();
    void tooltips();
    void symbolFilter_data();
    void symbolFilter();
    void statusTellsThePlace();
    void sectionsOfOneNameKeepTheirPlaces();
};

void TestNavigation::init()
{
    if (rowOfAnotherShard())
        QSKIP("run by another CTest entry of this program");
}

void TestNavigation::treeActivatesRow_data()
{
    QTest::addColumn<QString>("section");
    QTest::addColumn<QString>("symbol");
    QTest::addColumn<bool>("byEnter");
    QTest::newRow("click on a section") << ".text" << "" << false;
    QTest::newRow("click on a symbol") << ".text" << "main" << false;
    QTest::newRow("Enter on a symbol") << ".text" << "sum_squares" << true;
    QTest::newRow("Enter on a section") << ".text" << "" << true;
}

// The entry's row comes to the top of the list, current and alone selected.
void TestNavigation::treeActivatesRow()
{
    QFETCH(QString, section);
    QFETCH(QString, symbol);
    QFETCH(bool, byEnter);
    ShownDisassembly shown(QStringLiteral("static"));
    QVERIFY(shown.active());
    const QModelIndex item = shown.treeItem(section, symbol);
    QVERIFY(item.isValid());
    const int sectionRow = rowNamed(shown.model, section);
    const int expected = symbol.isEmpty() ? sectionRow : rowNamed(shown.model, symbol, sectionRow);
    QVERIFY(expected >= 0);

    shown.tree->scrollTo(item);
    if (byEnter) {
        shown.tree->setFocus();
        shown.tree->setCurrentIndex(item);
        QCOMPARE(shown.current(), -1);
        QTest::keyClick(shown.tree, Qt::Key_Return);
    } else {
        QTest::mouseClick(shown.tree->viewport(), Qt::LeftButton, Qt::NoModifier,
                          shown.tree->visualRect(item).center());
    }
    QCOMPARE(shown.current(), expected);
    QVERIFY(shown.atTop(expected));
    QCOMPARE(shown.selected(), QList<int>{expected});
}

void TestNavigation::listMovesTree_data()
{
    QTest::addColumn<QString>("anchor");
    QTest::addColumn<int>("offset");
    QTest::addColumn<bool>("byKey");
    QTest::newRow("a symbol row, clicked") << "main" << 0 << false;
    QTest::newRow("an instruction, clicked") << "main" << 3 << false;
    QTest::newRow("the last instruction of a symbol, by the Up key") << "fill_scratch" << -1 << true;
    QTest::newRow("a section row, clicked") << ".fini" << 0 << false;
}

// The tree's current entry becomes the section or symbol that holds the
// current row (the nearest name row at or above it), and the list does not move.
void TestNavigation::listMovesTree()
{
    QFETCH(QString, anchor);
    QFETCH(int, offset);
    QFETCH(bool, byKey);
    ShownDisassembly shown(QStringLiteral("static"));
    QVERIFY(shown.active());
    const QAbstractItemModel* model = shown.model;
    const int row = rowNamed(model, anchor) + offset;
    QVERIFY(row > 0);
    int holder = row;
    while (isInstructionText(model->index(holder, 0).data().toString()))
        --holder;
    const bool section = model->index(holder, 0).data(Qt::FontRole).value<QFont>().bold();
    shown.list->scrollTo(model->index(row, 0), QAbstractItemView::PositionAtCenter);
    const int scrolled = shown.list->verticalScrollBar()->value();

    if (byKey) {
        shown.clickRow(row + 1);
        QTest::keyClick(shown.list, Qt::Key_Up);
    } else {
        shown.clickRow(row);
    }
    QCOMPARE(shown.current(), row);
    QCOMPARE(shown.list->verticalScrollBar()->value(), scrolled);
    const QModelIndex current = shown.tree->currentIndex();
    QVERIFY(current.isValid());
    QCOMPARE(current.data().toString(), model->index(holder, 0).data().toString());
    QCOMPARE(!current.parent().isValid(), section);
    if (!section) {
        int sectionRow = holder;
        while (!model->index(sectionRow, 0).data(Qt::FontRole).value<QFont>().bold())
            --sectionRow;
        QCOMPARE(current.parent().data().toString(), model->index(sectionRow, 0).data().toString());
    }
}

void TestNavigation::find_data()
{
    QTest::addColumn<QString>("start");
    QTest::addColumn<QString>("needle");
    QTest::addColumn<QStringList>("keys");
    QTest::newRow("next and previous, by keys and by Enter")
        << "main" << "%RBP" << QStringList{"F3", "F3", "Shift+F3", "Return", "Shift+Return", "Shift+Return"};
    QTest::newRow("a symbol name, wrapping round the end")
        << "main" << "sum_squares" << QStringList{"F3", "F3", "Shift+F3"};
    QTest::newRow("previous wraps round the start") << ".text" << "xor" << QStringList{"Shift+F3", "Shift+F3"};
    QTest::newRow("a section name") << "main" << ".fini" << QStringList{"Return"};
    // No instruction text holds a distance written so: only annotations do.
    QTest::newRow("only in annotations") << "main" << "+0x" << QStringList{"F3", "Shift+F3", "Shift+F3"};
}

// Typing finds the first match from where the bar opened; each next or
// previous step lands where a walk over the row texts says.
void TestNavigation::find()
{
    QFETCH(QString, start);
    QFETCH(QString, needle);
    QFETCH(QStringList, keys);
    ShownDisassembly shown(QStringLiteral("static"));
    QVERIFY(shown.active());
    const int startRow = rowNamed(shown.model, start);
    QVERIFY(startRow >= 0);
    shown.clickRow(startRow);

    shown.press(QKeySequence(QStringLiteral("ctrl+F")));
    QVERIFY(shown.findBar->isVisible());
    QCOMPARE(QApplication::focusWidget(), static_cast<QWidget*>(shown.findBar->input()));
    QTest::keyClicks(shown.findBar->input(), needle);
    // The incremental match may be the start row itself.
    const int first = foundText(shown.model, startRow).contains(needle, Qt::CaseInsensitive)
                          ? startRow
                          : nextMatch(shown.model, startRow, needle, true);
    QVERIFY(first >= 0);
    // The walks run in the background; the bar's status says one has answered.
    const QString firstPosition = matchStatus(shown.model, first, needle);
    QTRY_COMPARE(shown.findBar->status(),
                 first < startRow ? firstPosition + QStringLiteral(", search wrapped") : firstPosition);
    QCOMPARE(shown.current(), first);
    QVERIFY(shown.atTop(first));

    for (const QString& key : keys) {
        const int before = shown.current();
        const bool forward = !key.startsWith(QLatin1String("Shift"));
        const int expected = nextMatch(shown.model, before, needle, forward);
        shown.findBar->setStatus(QString());
        shown.press(QKeySequence(key));
        const bool wrapped = forward ? expected <= before : expected >= before;
        const QString position = matchStatus(shown.model, expected, needle);
        QTRY_COMPARE(shown.findBar->status(), wrapped ? position + QStringLiteral(", search wrapped") : position);
        QVERIFY2(shown.current() == expected, qPrintable(key));
        QCOMPARE(shown.selected(), QList<int>{expected});
    }
}

// A needle nothing holds says so and leaves the list where it was; Escape
// closes the bar and gives the focus back to the list.
void TestNavigation::findNotFoundAndEscape()
{
    ShownDisassembly shown(QStringLiteral("pie"));
    QVERIFY(shown.active());
    const int startRow = rowNamed(shown.model, QStringLiteral("main"));
    shown.clickRow(startRow);
    shown.press(QKeySequence(QStringLiteral("ctrl+F")));
    // No row holds even its first character, so the incremental search never
    // moves the list.
    QTest::keyClicks(shown.findBar->input(), QStringLiteral("~no such text"));
    QTRY_COMPARE(shown.findBar->status(), QStringLiteral("not found"));
    QCOMPARE(shown.current(), startRow);
    shown.findBar->setStatus(QString());
    shown.press(QKeySequence(Qt::Key_F3));
    QTRY_COMPARE(shown.findBar->status(), QStringLiteral("not found"));
    QCOMPARE(shown.current(), startRow);

    QTest::keyClick(shown.findBar->input(), Qt::Key_Escape);
    QVERIFY(!shown.findBar->isVisible());
    QCOMPARE(QApplication::focusWidget(), static_cast<QWidget*>(shown.list));
    QCOMPARE(shown.current(), startRow);
}

// A step whose walk runs out of memory says so and leaves the list where it
// was; the next step finds again.
void TestNavigation::findOutOfMemorySaysSo()
{
    // No names are demangled aside, which would take the refused allocation.
    DemangledNames::choice()->setShown(false);
    ShownDisassembly shown(QStringLiteral("pie"));
    QVERIFY(shown.active());
    const int startRow = rowNamed(shown.model, QStringLiteral("main"));
    shown.clickRow(startRow);
    shown.press(QKeySequence(QStringLiteral("ctrl+F")));
    QTest::keyClicks(shown.findBar->input(), QStringLiteral("ret"));
    const int first = nextMatch(shown.model, startRow, QStringLiteral("ret"), true);
    QTRY_COMPARE(shown.current(), first);
    QTRY_VERIFY(!shown.findBar->status().isEmpty());
    {
        const RefusedAllocations refused;
        shown.press(QKeySequence(Qt::Key_F3));
        QTRY_COMPARE(shown.findBar->status(), QStringLiteral("not enough memory to search"));
        QCOMPARE(refused.refused(), 1);
    }
    QCOMPARE(shown.current(), first);
    shown.press(QKeySequence(Qt::Key_F3));
    QTRY_COMPARE(shown.current(), nextMatch(shown.model, first, QStringLiteral("ret"), true));
    QVERIFY(shown.findBar->status() != QStringLiteral("not enough memory to search"));
    DemangledNames::choice()->setShown(true);
}

// Letters typed in the list open the find bar with them and find as the bar
// does; the list's own search by first letters never runs.
void TestNavigation::typingInTheListFinds()
{
    ShownDisassembly shown(QStringLiteral("pie"));
    QVERIFY(shown.active());
    const int startRow = rowNamed(shown.model, QStringLiteral("_start"));
    shown.clickRow(startRow);
    QTest::keyClick(shown.list, Qt::Key_F);
    QVERIFY(shown.findBar->isVisible());
    QCOMPARE(QApplication::focusWidget(), static_cast<QWidget*>(shown.findBar->input()));
    QTest::keyClicks(shown.findBar->input(), QStringLiteral("ill_"));
    QCOMPARE(shown.findBar->text(), QStringLiteral("fill_"));
    QTRY_COMPARE(shown.current(), nextMatch(shown.model, startRow, QStringLiteral("fill_"), true));
    QCOMPARE(shown.model->index(shown.current(), 0).data().toString(), QStringLiteral("fill_scratch"));
}

void TestNavigation::findIsTheSameWithManyThreads_data()
{
    QTest::addColumn<QString>("needle");
    QTest::addColumn<bool>("forward");
    QTest::newRow("common, forward") << "mov" << true;
    QTest::newRow("rare, forward") << "cpuid" << true;
    QTest::newRow("rare, backward") << "cpuid" << false;
    QTest::newRow("a name, backward") << "_fini" << false;
    QTest::newRow("absent") << "no such text" << true;
}

// The walk shared by threads finds the row a walk over the row texts finds,
// from starts spread over the list, with one thread and with eight.
void TestNavigation::findIsTheSameWithManyThreads()
{
    QFETCH(QString, needle);
    QFETCH(bool, forward);
    OpenedFixture file(QStringLiteral("static"));
    MdiElfDisassembled window(file.project);
    auto* model = dynamic_cast<DisassemblyListModel*>(window.findChild<RowView*>()->model());
    const int count = model->rowCount();
    QVERIFY(count > 2 * 65536);
    for (int start : {0, 1, count / 3, count / 2, count - 1}) {
        const int expected = nextMatch(model, forward ? start - 1 : start + 1, needle, forward);
        const QByteArray folded = foldedNeedle(needle);
        QCOMPARE(model->findMatches(folded, start, forward, 1).row, expected);
        QCOMPARE(model->findMatches(folded, start, forward, 8).row, expected);
    }
}

void TestNavigation::findTakesTheEarliestMatch_data()
{
    QTest::addColumn<int>("start");
    QTest::addColumn<bool>("forward");
    QTest::addColumn<int>("expected");
    // Rows: 0 the section, 1 the symbol, then nops with the marked text at
    // rows 150000 and 250000, far past the part walked before the threads.
    QTest::newRow("forward from the start") << 0 << true << 150000;
    QTest::newRow("forward between the two") << 150001 << true << 250000;
    QTest::newRow("forward past both, round the end") << 250001 << true << 150000;
    QTest::newRow("backward from the end") << 299999 << false << 250000;
    QTest::newRow("backward between the two") << 249999 << false << 150000;
    QTest::newRow("backward before both, round the start") << 149999 << false << 250000;
    QTest::newRow("on a match") << 250000 << true << 250000;
}

// However the threads share the walk, the first match in walking order wins,
// not the first one some thread found.
void TestNavigation::findTakesTheEarliestMatch()
{
    QFETCH(int, start);
    QFETCH(bool, forward);
    QFETCH(int, expected);
    const int rowCount = 300000;
    LooseCode code;
    for (int row = 2; row < rowCount; ++row) {
        const bool marked = row == 150000 || row == 250000;
        code.add(quint64(row), QByteArray(1, '\x90'), marked ? "xchg %ax,%ax" : "nop");
    }
    elfSymbol symbol;
    symbol.name = "f";
    DisassemblyListModel model;
    model.appendSection(".text", 1);
    model.appendSymbols({&symbol}, {code.code()});
    for (int threads : {1, 2, 8})
        QCOMPARE(model.findMatches(foldedNeedle(QStringLiteral("XCHG")), start, forward, threads).row, expected);
}

void TestNavigation::foldedContains_data()
{
    QTest::addColumn<QByteArray>("text");
    QTest::addColumn<QString>("needle");
    QTest::addColumn<bool>("contained");
    QTest::newRow("same case") << QByteArray("mov    %rsp,%rbp") << "rsp" << true;
    QTest::newRow("needle in upper case") << QByteArray("mov    %rsp,%rbp") << "MOV" << true;
    QTest::newRow("text in upper case") << QByteArray("_IO_Flush_All") << "flush_all" << true;
    QTest::newRow("at the very end") << QByteArray("call   0x00001139") << "1139" << true;
    QTest::newRow("first byte not a letter") << QByteArray("lea    0x117(%rip),%rdi") << "%RIP" << true;
    QTest::newRow("first byte repeats before the match") << QByteArray("aaab") << "aab" << true;
    QTest::newRow("empty needle") << QByteArray("ret") << "" << true;
    QTest::newRow("longer than the text") << QByteArray("ret") << "retq" << false;
    QTest::newRow("cut at the end") << QByteArray("jne    0x0000114") << "0x00001147" << false;
    QTest::newRow("letters only fold, not punctuation") << QByteArray("a@b") << "a`b" << false;
    QTest::newRow("non-ASCII bytes as typed") << QByteArray("f\xc3\xa9te") << "f\u00e9t" << true;
    QTest::newRow("non-ASCII letters keep their case") << QByteArray("F\xc3\x89TE") << "f\u00e9te" << false;
}

void TestNavigation::foldedContains()
{
    QFETCH(QByteArray, text);
    QFETCH(QString, needle);
    QFETCH(bool, contained);
    QCOMPARE(containsFolded(text.constData(), text.size(), foldedNeedle(needle)), contained);
}

void TestNavigation::goTo_data()
{
    QTest::addColumn<QString>("input");
    QTest::addColumn<QString>("target");
    QTest::addColumn<QString>("status");
    // In the input, %1 is the address of the third instruction of main, %2 the
    // same in upper case, %3 its second byte, %4 the address of the global
    // object counter, which no code holds. A target is "third" for that
    // instruction, or the name of the symbol whose row is the one to go to.
    QTest::newRow("address with 0x") << "0x%1" << "third" << "";
    QTest::newRow("address without 0x") << "%1" << "third" << "";
    QTest::newRow("upper-case prefix and digits") << "0X%2" << "third" << "";
    QTest::newRow("inside an instruction") << "0x%3" << "third" << "";
    QTest::newRow("symbol name") << "sum_squares" << "sum_squares" << "";
    QTest::newRow("blanks around") << "  main  " << "main" << "";
    QTest::newRow("neither name nor address")
        << "no_such_symbol" << "" << "\"no_such_symbol\" is neither a symbol name nor a hexadecimal address";
    QTest::newRow("seventeen digits") << "0x10000000000000000" << ""
                                      << "\"0x10000000000000000\" is neither a symbol name nor a hexadecimal address";
    QTest::newRow("no decoded code there") << "0x%4" << "" << "No decoded code holds 0x%4";
    // What a looser reading of hex took: the references of the same text refuse it too.
    QTest::newRow("second prefix") << "0x0x%1" << ""
                                   << "\"0x0x%1\" is neither a symbol name nor a hexadecimal address";
    QTest::newRow("plus sign") << "+%1" << "" << "\"+%1\" is neither a symbol name nor a hexadecimal address";
}

// Ctrl+G, the input, Enter: the row of the instruction that holds the
// address, or the symbol's row, at the top and selected, and the bar closed;
// otherwise a message in the bar and the list where it was.
void TestNavigation::goTo()
{
    QFETCH(QString, input);
    QFETCH(QString, target);
    QFETCH(QString, status);
    ShownDisassembly shown(QStringLiteral("nopie"));
    QVERIFY(shown.active());
    const QAbstractItemModel* model = shown.model;
    const int thirdRow = rowNamed(model, QStringLiteral("main")) + 3;
    const QString third = model->index(thirdRow, 0).data().toString();
    QVERIFY(isInstructionText(third) && byteCountOfText(third) > 1);
    const quint64 address = addressOfText(third);
    quint64 counter = 0;
    for (const ReadelfSymbol& symbol : readelfSymbols(QStringLiteral("nopie"))) {
        if (symbol.name == QLatin1String("counter"))
            counter = symbol.value;
    }
    QVERIFY(counter && rowHolding(model, counter) < 0);
    const auto filledIn = [&](const QString& pattern) {
        return QString(pattern)
            .replace(QLatin1String("%1"), QString::number(address, 16))
            .replace(QLatin1String("%2"), QString::number(address, 16).toUpper())
            .replace(QLatin1String("%3"), QString::number(address + 1, 16))
            .replace(QLatin1String("%4"), QString::number(counter, 16));
    };
    const QString text = filledIn(input);
    const int expected = target == QLatin1String("third") ? thirdRow : rowNamed(model, target);
    const int startRow = rowNamed(model, QStringLiteral("fill_scratch"));
    shown.clickRow(startRow);

    shown.press(QKeySequence(QStringLiteral("ctrl+G")));
    QVERIFY(shown.goToBar->isVisible());
    QCOMPARE(QApplication::focusWidget(), static_cast<QWidget*>(shown.goToBar->input()));
    QTest::keyClicks(shown.goToBar->input(), text);
    QTest::keyClick(shown.goToBar->input(), Qt::Key_Return);
    if (status.isEmpty()) {
        QVERIFY(expected >= 0);
        QCOMPARE(shown.current(), expected);
        QVERIFY(shown.atTop(expected));
        QCOMPARE(shown.selected(), QList<int>{expected});
        QVERIFY(!shown.goToBar->isVisible());
        QCOMPARE(QApplication::focusWidget(), static_cast<QWidget*>(shown.list));
    } else {
        QCOMPARE(shown.goToBar->status(), filledIn(status));
        QVERIFY(shown.goToBar->isVisible());
        QCOMPARE(shown.current(), startRow);
    }
}

void TestNavigation::goToNames_data()
{
    QTest::addColumn<QString>("fixture");
    QTest::addColumn<QString>("input");
    QTest::addColumn<QString>("target");
    QTest::addColumn<int>("offset");
    QTest::addColumn<QString>("status");
    // target is the symbol row to land on, or with offset the instruction
    // that far past the symbol's first instruction; none when status is said.
    QTest::newRow("a name found as its PLT entry") << "pie" << "printf" << "printf@plt" << -1 << "";
    QTest::newRow("a demangled name without parameters")
        << "names.o" << "quarnel::total" << "_ZN7quarnel5totalERKNS_7CounterEl" << -1 << "";
    QTest::newRow("a demangled name with parameters")
        << "names.o" << "quarnel::Counter::add(int)" << "_ZN7quarnel7Counter3addEi" << -1 << "";
    QTest::newRow("a template, after its return type")
        << "names.o" << "quarnel::twice<int>" << "_ZN7quarnel5twiceIiEET_S1_" << -1 << "";
    QTest::newRow("an ambiguous name lists its candidates")
        << "sections.o" << "quarnel::scale" << "" << -1
        << "\"quarnel::scale\" is ambiguous: quarnel::scale(int); quarnel::scale(double)";
    QTest::newRow("a name and an offset, in the symbol's own section")
        << "sections.o" << "count_bits+0x12" << "count_bits" << 0x12
        << "0x12 is in 3 sections, here in .text.count_bits: F3 for the next";
    // %1: the offset of main's third instruction.
    QTest::newRow("a name and an offset in a program") << "pie" << "main + %1" << "main" << 0 << "";
    QTest::newRow("an offset past the symbol's code") << "sections.o" << "count_bits+0x1000" << "" << -1
                                                      << "No decoded code holds 0x1000";
    QTest::newRow("an offset after an unknown name")
        << "pie" << "no_such_name+0x10" << "" << -1 << "No symbol is named \"no_such_name\"";
    QTest::newRow("garbage") << "pie" << "main+zz" << "" << -1
                             << "\"main+zz\" is neither a symbol name nor a hexadecimal address";
}

// The go-to bar's names: the row it lands on, or what it says instead.
void TestNavigation::goToNames()
{
    QFETCH(QString, fixture);
    QFETCH(QString, input);
    QFETCH(QString, target);
    QFETCH(int, offset);
    QFETCH(QString, status);
    ShownDisassembly shown(fixture);
    const QAbstractItemModel* model = shown.model;
    int expected = target.isEmpty() ? -1 : rowNamed(model, target);
    if (offset >= 0) {
        QVERIFY(expected >= 0);
        const quint64 start = addressOfText(model->index(expected + 1, 0).data().toString());
        if (input.contains(QLatin1String("%1"))) {
            offset = int(addressOfText(model->index(expected + 3, 0).data().toString()) - start);
            input = input.arg(QString::number(offset, 16));
        }
        const int symbol = expected;
        do
            ++expected;
        while (expected < symbol + 100 &&
               addressOfText(model->index(expected, 0).data().toString()) != start + quint64(offset));
    }
    shown.clickRow(1);
    QCOMPARE(shown.window.goTo(input), expected >= 0);
    QCOMPARE(shown.goToBar->status(), status);
    QCOMPARE(shown.current(), expected >= 0 ? expected : 1);
}

// In an object file of one section per function, every section starts at 0:
// a jump lands in its own section, on the instruction objdump names.
void TestNavigation::followStaysInItsSection()
{
    ShownDisassembly shown(QStringLiteral("sections.o"));
    const QHash<quint64, quint64> anyReferences = objdumpReferences(QStringLiteral("sections.o"));
    QVERIFY(!anyReferences.isEmpty());
    int followed = 0;
    for (int row = 0; row < shown.model->rowCount(); ++row) {
        const std::optional<quint64> target = shown.model->followTarget(row);
        if (!target)
            continue;
        shown.list->setCurrentIndex(shown.model->index(row, 0));
        QVERIFY(shown.window.follow(row));
        QCOMPARE(shown.model->sectionOfRow(shown.current()), shown.model->sectionOfRow(row));
        QCOMPARE(addressOfText(shown.model->index(shown.current(), 0).data().toString()), *target);
        ++followed;
    }
    QVERIFY(followed >= 6);

    // The place the Hex dump's lists will lead to: a section named, an address in it.
    const int countBits = rowNamed(shown.model, QStringLiteral("count_bits"));
    const int section = shown.model->sectionOfRow(countBits);
    shown.clickRow(1);
    QVERIFY(shown.window.showAddress(shown.model->fileSection(section), 0x12));
    QCOMPARE(shown.model->sectionOfRow(shown.current()), section);
    QCOMPARE(addressOfText(shown.model->index(shown.current(), 0).data().toString()), quint64(0x12));
    QVERIFY(!shown.window.showAddress(shown.model->fileSection(section), 0x5000));
}

// In an object, a relocated call leads where its relocation says: Enter goes
// to the callee in its own section without offering the others that hold its
// address, says so of a symbol the object does not define, and X lists the
// relocations that name the callee rather than the unrelocated field's place.
void TestNavigation::followsAndRefersByAnObjectsRelocations()
{
    ShownDisassembly shown(QStringLiteral("naming.o"));
    QVERIFY(shown.active());
    DisassemblyListModel* model = shown.model;
    QList<int> printfCalls;
    int otherCall = -1;
    for (int row = rowNamed(model, QStringLiteral("large")); row < model->rowCount(); ++row) {
        if (model->annotation(row).startsWith(QLatin1String("<printf>")))
            printfCalls.append(row);
        else if (model->annotation(row).startsWith(QLatin1String("<.text.other>")))
            otherCall = row;
    }
    QCOMPARE(printfCalls.size(), 2);
    QVERIFY(otherCall >= 0);
    QVERIFY(model->rowsOfAddress(0).size() >= 2);

    shown.clickRow(otherCall);
    shown.press(QKeySequence(Qt::Key_Return));
    QCOMPARE(shown.current(), rowNamed(model, QStringLiteral("other")) + 1);
    QCOMPARE(shown.goToBar->status(), QString());
    QVERIFY(!shown.goToBar->isVisible());

    shown.clickRow(printfCalls.first());
    shown.press(QKeySequence(Qt::Key_Return));
    QCOMPARE(shown.current(), printfCalls.first());
    QVERIFY(shown.goToBar->isVisible());
    QCOMPARE(shown.goToBar->status(), QStringLiteral("printf is not defined in this file"));

    shown.list->setFocus();
    QTest::keyClick(shown.list, Qt::Key_X);
    ReferencesDialog* dialog = shown.window.referencesDialog();
    QVERIFY(dialog && dialog->isVisible());
    auto* list = dialog->findChild<QTreeWidget*>();
    QList<quint64> sources;
    for (int i = 0; i < list->topLevelItemCount(); ++i) {
        QCOMPARE(list->topLevelItem(i)->text(3), QStringLiteral("reloc"));
        sources.append(list->topLevelItem(i)->text(0).toULongLong(nullptr, 16));
    }
    std::sort(sources.begin(), sources.end());
    QList<quint64> fields;
    for (int row : printfCalls)
        fields.append(addressOfText(model->index(row, 0).data().toString()) + 1);
    QCOMPARE(sources, fields);
}

// The texts of the table of typed hex numbers that have no blanks around them
// (both trim what the user typed): go-to takes as an address what the
// references of a typed target take, as the same value. No code of the fixture
// lies at the table's addresses, which go-to says of an address it took.
void TestNavigation::goToAndReferencesReadHexAlike_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<bool>("taken");
    QTest::addColumn<quint64>("value");
    for (const HexInput& input : hexInputs()) {
        const QString text = QString::fromUtf8(input.text);
        if (text == text.trimmed())
            QTest::newRow(input.name) << text << input.value.has_value() << quint64(input.value.value_or(0));
    }
}

void TestNavigation::goToAndReferencesReadHexAlike()
{
    QFETCH(QString, text);
    QFETCH(bool, taken);
    QFETCH(quint64, value);
    ShownDisassembly shown(QStringLiteral("nopie"));
    QVERIFY(!shown.window.goTo(text));
    const QString noCode = QStringLiteral("No decoded code holds 0x%1").arg(value, 0, 16);
    if (taken)
        QCOMPARE(shown.goToBar->status(), noCode);
    else // refused as an address, or read as NAME+0xN
        QVERIFY2(!shown.goToBar->status().startsWith(QLatin1String("No decoded code")),
                 qPrintable(shown.goToBar->status()));

    const ReferenceLookup references(shown.model, shown.file.elfData);
    ReferenceTarget target;
    QCOMPARE(references.targetOfText(text, &target), taken);
    if (taken)
        QCOMPARE(target.address, value);
}

// An address that several sections hold: the current section's first, the bar
// says how many hold it, and F3 goes on to the next.
void TestNavigation::goToOffersTheOtherSections()
{
    ShownDisassembly shown(QStringLiteral("sections.o"));
    QVERIFY(shown.active());
    const int countBits = rowNamed(shown.model, QStringLiteral("count_bits"));
    shown.clickRow(countBits + 2);
    const int section = shown.model->sectionOfRow(countBits);
    QVERIFY(shown.window.goTo(QStringLiteral("0x0")));
    QCOMPARE(shown.current(), countBits + 1);
    const int holders = int(shown.model->rowsOfAddress(0).size());
    QCOMPARE(holders, 4);
    QVERIFY(shown.goToBar->isVisible());
    QCOMPARE(shown.goToBar->status(),
             QStringLiteral("0x0 is in 4 sections, here in %1: F3 for the next")
                 .arg(QString::fromUtf8(shown.model->sectionName(section))));
    QList<int> seen{shown.model->sectionOfRow(shown.current())};
    for (int step = 1; step < holders; ++step) {
        shown.press(QKeySequence(Qt::Key_F3));
        QCOMPARE(addressOfText(shown.model->index(shown.current(), 0).data().toString()), quint64(0));
        QVERIFY(!seen.contains(shown.model->sectionOfRow(shown.current())));
        seen.append(shown.model->sectionOfRow(shown.current()));
    }
    shown.press(QKeySequence(Qt::Key_F3));
    QCOMPARE(shown.model->sectionOfRow(shown.current()), section);
    // Back goes through the sections visited.
    shown.press(QKeySequence(QStringLiteral("alt+left")));
    QCOMPARE(shown.model->sectionOfRow(shown.current()), seen.last());
}

void TestNavigation::rowOfAddressAgainstRowTexts_data()
{
    QTest::addColumn<QString>("fixture");
    QTest::newRow("pie") << "pie";
    QTest::newRow("object, every symbol from 0") << "object.o";
    QTest::newRow("static") << "static";
}

// Every instruction's first and last byte, and the byte after it, against
// the first row in list order whose instruction holds the byte, as the row
// texts say.
void TestNavigation::rowOfAddressAgainstRowTexts()
{
    QFETCH(QString, fixture);
    OpenedFixture file(fixture);
    MdiElfDisassembled window(file.project);
    auto* model = dynamic_cast<DisassemblyListModel*>(window.findChild<RowView*>()->model());
    QHash<quint64, int> firstRowHolding;
    QList<QPair<quint64, quint64>> instructions;
    for (int row = 0; row < model->rowCount(); ++row) {
        const QString text = model->index(row, 0).data().toString();
        if (!isInstructionText(text))
            continue;
        const quint64 start = addressOfText(text);
        const quint64 end = start + quint64(byteCountOfText(text));
        for (quint64 byte = start; byte < end; ++byte) {
            if (!firstRowHolding.contains(byte))
                firstRowHolding.insert(byte, row);
        }
        instructions.append({start, end});
    }
    QVERIFY(!instructions.isEmpty());
    for (const QPair<quint64, quint64>& instruction : instructions) {
        for (quint64 address : {instruction.first, instruction.second - 1, instruction.second}) {
            QVERIFY2(model->rowOfAddress(address) == firstRowHolding.value(address, -1),
                     qPrintable(QString::number(address, 16)));
        }
    }
}

void TestNavigation::rowOfAddressWithOverlappingSymbols_data()
{
    QTest::addColumn<quint64>("address");
    QTest::addColumn<int>("expected");
    // Rows: 0 .text; 1 outer; 2-4 outer at 0x10, 0x12, 0x15; 5 alias; 6-8 alias
    // at 0x10, 0x12, 0x15; 9 inner; 10 inner at 0x12; 11 far; 12 far at 0x40.
    QTest::newRow("before everything") << quint64(0x0f) << -1;
    QTest::newRow("an alias's first byte: the first symbol's row") << quint64(0x10) << 2;
    QTest::newRow("inside an instruction") << quint64(0x13) << 3;
    QTest::newRow("a nested symbol's instruction: the outer row") << quint64(0x12) << 3;
    QTest::newRow("last byte") << quint64(0x17) << 4;
    QTest::newRow("the gap after") << quint64(0x18) << -1;
    QTest::newRow("a later symbol") << quint64(0x41) << 12;
    QTest::newRow("past the end") << quint64(0x43) << -1;
    QTest::newRow("the highest address") << ~quint64(0) << -1;
}

// Aliases and nested symbols show the same bytes more than once; the first
// row in list order is the one to go to.
void TestNavigation::rowOfAddressWithOverlappingSymbols()
{
    QFETCH(quint64, address);
    QFETCH(int, expected);
    std::vector<std::unique_ptr<elfSymbol>> symbols;
    std::vector<std::unique_ptr<LooseCode>> lists;
    QList<elfSymbol*> shown;
    std::vector<const SymbolCode*> code;
    // A symbol and its instructions, each an address and a size.
    const auto symbol = [&](const char* name, const QList<QPair<quint64, int>>& instructions) {
        symbols.push_back(std::make_unique<elfSymbol>());
        symbols.back()->name = name;
        shown.append(symbols.back().get());
        lists.push_back(std::make_unique<LooseCode>());
        for (const auto& [at, size] : instructions)
            lists.back()->add(at, QByteArray(size, '\x90'), "nop");
        code.push_back(lists.back()->code());
    };
    symbol("outer", {{0x10, 2}, {0x12, 3}, {0x15, 3}});
    symbol("alias", {{0x10, 2}, {0x12, 3}, {0x15, 3}});
    symbol("inner", {{0x12, 3}});
    symbol("far", {{0x40, 3}});
    DisassemblyListModel model;
    model.appendSection(".text", 1);
    model.appendSymbols(shown, code);
    QCOMPARE(model.rowOfAddress(address), expected);
}

void TestNavigation::referencesAgainstObjdump_data()
{
    QTest::addColumn<QString>("fixture");
    QTest::newRow("pie") << "pie";
    QTest::newRow("static") << "static";
}

// Every instruction of the list leads, by the decoder's target, where objdump
// says it refers to.
void TestNavigation::referencesAgainstObjdump()
{
    QFETCH(QString, fixture);
    OpenedFixture file(fixture);
    MdiElfDisassembled window(file.project);
    auto* model = dynamic_cast<DisassemblyListModel*>(window.findChild<RowView*>()->model());
    const QHash<quint64, quint64> expected = objdumpReferences(fixture);
    QVERIFY(expected.size() > 10);
    int compared = 0;
    for (int row = 0; row < model->rowCount(); ++row) {
        const std::optional<DisassemblyListModel::Instruction> instruction = model->instructionAt(row);
        if (!instruction)
            continue;
        const std::optional<quint64> address = model->followTarget(row);
        QVERIFY2(address.has_value() == expected.contains(instruction->address),
                 instruction->text.toByteArray().constData());
        if (address)
            QCOMPARE(*address, expected.value(instruction->address));
        ++compared;
    }
    QVERIFY(compared > 0);
}

void TestNavigation::followEveryInstruction_data()
{
    QTest::addColumn<QString>("fixture");
    QTest::newRow("pie") << "pie";
    QTest::newRow("nopie") << "nopie";
}

// Following every instruction: the row objdump's target lands on, or no move
// and a message when no decoded code holds the target.
void TestNavigation::followEveryInstruction()
{
    QFETCH(QString, fixture);
    ShownDisassembly shown(fixture);
    const QHash<quint64, quint64> references = objdumpReferences(fixture);
    int followed = 0;
    for (int row = 0; row < shown.model->rowCount(); ++row) {
        const QString text = shown.model->index(row, 0).data().toString();
        if (!isInstructionText(text))
            continue;
        shown.list->setCurrentIndex(shown.model->index(row, 0));
        const quint64 address = addressOfText(text);
        const int expected = references.contains(address) ? rowHolding(shown.model, references.value(address)) : -1;
        shown.goToBar->setStatus(QString());
        QCOMPARE(shown.window.follow(row), expected >= 0);
        QCOMPARE(shown.current(), expected >= 0 ? expected : row);
        if (expected >= 0)
            ++followed;
        else if (references.contains(address))
            QCOMPARE(shown.goToBar->status(),
                     QStringLiteral("No decoded code holds 0x") + QString::number(references.value(address), 16));
        else
            QCOMPARE(shown.goToBar->status(), QString());
    }
    QVERIFY(followed > 3);
}

// Enter and double-click follow; Alt+Left and Alt+Right, and the mouse's back
// and forward buttons, go through the places visited by the tree, find, go-to
// and follow; a new visit forgets the way forward.
void TestNavigation::history()
{
    ShownDisassembly shown(QStringLiteral("pie"));
    QVERIFY(shown.active());
    const QAbstractItemModel* model = shown.model;
    const int mainRow = rowNamed(model, QStringLiteral("main"));
    const int sumRow = rowNamed(model, QStringLiteral("sum_squares"));
    // main's first direct call, and the row of its callee.
    int callRow = mainRow + 1;
    while (callRow < model->rowCount() && !searchedText(model, callRow).startsWith(QLatin1String("call   0x")))
        ++callRow;
    QVERIFY(callRow < model->rowCount());
    const int calleeRow =
        rowHolding(model, searchedText(model, callRow).section(QLatin1String("0x"), 1).toULongLong(nullptr, 16));
    QVERIFY(calleeRow >= 0);
    const auto back = [&] { shown.press(QKeySequence(QStringLiteral("alt+left"))); };
    const auto forward = [&] { shown.press(QKeySequence(QStringLiteral("alt+right"))); };

    // With no row current, the tree's visit leaves the top row.
    const QModelIndex mainItem = shown.treeItem(QStringLiteral(".text"), QStringLiteral("main"));
    shown.tree->scrollTo(mainItem);
    QTest::mouseClick(shown.tree->viewport(), Qt::LeftButton, Qt::NoModifier,
                      shown.tree->visualRect(mainItem).center());
    QCOMPARE(shown.current(), mainRow);
    // A click is no visit; Enter on the call follows it.
    shown.clickRow(callRow);
    QTest::keyClick(shown.list, Qt::Key_Return);
    QCOMPARE(shown.current(), calleeRow);
    QVERIFY(shown.atTop(calleeRow));

    back();
    QCOMPARE(shown.current(), callRow);
    back();
    QCOMPARE(shown.current(), 0);
    back();
    QCOMPARE(shown.current(), 0);
    forward();
    QCOMPARE(shown.current(), callRow);
    forward();
    QCOMPARE(shown.current(), calleeRow);
    forward();
    QCOMPARE(shown.current(), calleeRow);

    QTest::mouseClick(shown.list->viewport(), Qt::BackButton, Qt::NoModifier, QPoint(5, 5));
    QCOMPARE(shown.current(), callRow);
    QTest::mouseClick(shown.tree->viewport(), Qt::ForwardButton, Qt::NoModifier, QPoint(5, 5));
    QCOMPARE(shown.current(), calleeRow);

    // A double-click on the call follows it too.
    back();
    QTest::mouseDClick(shown.list->viewport(), Qt::LeftButton, Qt::NoModifier,
                       shown.list->visualRect(model->index(callRow, 0)).center());
    QCOMPARE(shown.current(), calleeRow);

    // Go-to and find are visits: back returns through them in turn.
    QVERIFY(shown.window.goTo(QStringLiteral("sum_squares")));
    QCOMPARE(shown.current(), sumRow);
    QVERIFY(shown.window.findNext(QStringLiteral("fill_scratch"), true));
    const int found = shown.current();
    QVERIFY(found != sumRow);
    back();
    QCOMPARE(shown.current(), sumRow);
    back();
    QCOMPARE(shown.current(), calleeRow);
    forward();
    QCOMPARE(shown.current(), sumRow);

    // Visiting from here forgets the way forward to the find's row.
    QVERIFY(shown.window.goTo(QStringLiteral("main")));
    forward();
    QCOMPARE(shown.current(), mainRow);
    back();
    QCOMPARE(shown.current(), sumRow);
}

void TestNavigation::copy_data()
{
    QTest::addColumn<QString>("how");
    QTest::newRow("one row") << "click";
    QTest::newRow("a range over a symbol's start, with Shift") << "shift";
    QTest::newRow("rows apart, with Ctrl") << "ctrl";
    QTest::newRow("everything, with Ctrl+A") << "all";
}

// Ctrl+C puts the selected rows on the clipboard, one line each, as the list
// shows them and in list order, whatever order they were selected in.
void TestNavigation::copy()
{
    QFETCH(QString, how);
    ShownDisassembly shown(QStringLiteral("pie"));
    QVERIFY(shown.active());
    const QAbstractItemModel* model = shown.model;
    const int mainRow = rowNamed(model, QStringLiteral("main"));
    QList<int> rows;
    if (how == QLatin1String("click")) {
        shown.clickRow(mainRow + 2);
        rows = {mainRow + 2};
    } else if (how == QLatin1String("shift")) {
        shown.clickRow(mainRow + 3);
        QTest::mouseClick(shown.list->viewport(), Qt::LeftButton, Qt::ShiftModifier,
                          shown.list->visualRect(model->index(mainRow - 2, 0)).center());
        rows = {mainRow - 2, mainRow - 1, mainRow, mainRow + 1, mainRow + 2, mainRow + 3};
    } else if (how == QLatin1String("ctrl")) {
        shown.clickRow(mainRow + 4);
        QTest::mouseClick(shown.list->viewport(), Qt::LeftButton, Qt::ControlModifier,
                          shown.list->visualRect(model->index(mainRow, 0)).center());
        QTest::mouseClick(shown.list->viewport(), Qt::LeftButton, Qt::ControlModifier,
                          shown.list->visualRect(model->index(mainRow + 1, 0)).center());
        rows = {mainRow, mainRow + 1, mainRow + 4};
    } else {
        shown.clickRow(mainRow);
        QTest::keySequence(shown.list, QKeySequence::SelectAll);
        for (int row = 0; row < model->rowCount(); ++row)
            rows.append(row);
    }
    QCOMPARE(shown.selected(), rows);
    QApplication::clipboard()->clear();
    QTest::keySequence(shown.list, QKeySequence::Copy);
    QString expected;
    for (int row : rows)
        expected += model->index(row, 0).data().toString() + QLatin1Char('\n');
    QCOMPARE(QApplication::clipboard()->text(), expected);
}

// The context menu's "Copy address": each selected instruction's address, and
// a symbol row's first instruction's.
void TestNavigation::referencesFollowAndGoBack_data()
{
    QTest::addColumn<QString>("asked");
    QTest::newRow("key X on the symbol row") << "list";
    QTest::newRow("the tree entry's context menu") << "tree";
    QTest::newRow("key X on the call") << "call";
}

// "References to…" sum_squares lists main's call to it, with its entry, text
// and kind; Enter on it goes there, and back returns to where it was asked.
// The symbol row's tooltip counts the call.
void TestNavigation::referencesFollowAndGoBack()
{
    QFETCH(QString, asked);
    ShownDisassembly shown(QStringLiteral("pie"));
    QVERIFY(shown.active());
    const QAbstractItemModel* model = shown.model;
    const int sumRow = rowNamed(model, QStringLiteral("sum_squares"));
    const quint64 sumAddress = model->index(sumRow, 0).data(DisassemblyListModel::AddressRole).toULongLong();
    int callRow = rowNamed(model, QStringLiteral("main"));
    while (callRow < model->rowCount()
           && searchedText(model, callRow) != QStringLiteral("call   0x%1").arg(sumAddress, 8, 16, QLatin1Char('0')))
        ++callRow;
    QVERIFY(callRow < model->rowCount());
    QVERIFY(model->index(sumRow, 0).data(Qt::ToolTipRole).toString().contains(QLatin1String("\n1 caller, ")));

    const int askedRow = asked == QLatin1String("call") ? callRow : sumRow;
    if (asked == QLatin1String("tree")) {
        const QModelIndex item = shown.treeItem(QStringLiteral(".text"), QStringLiteral("sum_squares"));
        QVERIFY(item.isValid());
        shown.tree->setCurrentIndex(item);
        const QList<QAction*> actions = shown.tree->actions();
        const auto found = std::find_if(actions.begin(), actions.end(),
                                        [](QAction* a) { return a->text() == QStringLiteral("References to…"); });
        QVERIFY(found != actions.end());
        (*found)->trigger();
    } else {
        shown.clickRow(askedRow);
        QTest::keyClick(shown.list, Qt::Key_X);
    }
    ReferencesDialog* dialog = shown.window.referencesDialog();
    QVERIFY(dialog);
    QVERIFY(dialog->isVisible());
    auto* list = dialog->findChild<QTreeWidget*>();
    int callItem = -1;
    for (int i = 0; i < list->topLevelItemCount(); ++i) {
        const QTreeWidgetItem* item = list->topLevelItem(i);
        if (item->text(3) == QLatin1String("call")) {
            QCOMPARE(item->text(1), QStringLiteral("main"));
            QCOMPARE(item->text(2), searchedText(model, callRow));
            QCOMPARE(item->text(0).toULongLong(nullptr, 16), addressOfText(model->index(callRow, 0).data().toString()));
            callItem = i;
        }
    }
    QVERIFY(callItem >= 0);
    const int before = shown.current();
    list->setCurrentItem(list->topLevelItem(callItem));
    list->setFocus();
    QTest::keyClick(list, Qt::Key_Return);
    QCOMPARE(shown.current(), callRow);
    shown.window.activateWindow();
    shown.list->setFocus();
    shown.press(QKeySequence(QStringLiteral("alt+left")));
    QCOMPARE(shown.current(), before < 0 ? 0 : before);
}

void TestNavigation::referencesOfHexDumpSymbols_data()
{
    QTest::addColumn<QString>("entry");
    QTest::addColumn<QString>("title");
    QTest::newRow("a data object") << "counter" << "References to counter";
    QTest::newRow("an imported function, through its PLT entry") << "printf" << "References to printf@plt";
}

// Global objects and Dyn symbols ask for the references of their entries,
// data objects and functions alike; the Disassembly lists them.
void TestNavigation::referencesOfHexDumpSymbols()
{
    QFETCH(QString, entry);
    QFETCH(QString, title);
    OpenedFixture file(QStringLiteral("pie"));
    QCOMPARE(file.result, 0);
    MdiElf hexDump(file.project);
    hexDump.addBinaryCodeElf();
    MdiElfDisassembled code(file.project);
    connect(&hexDump, &MdiElf::referencesRequested, &code, &MdiElfDisassembled::showReferencesOfSymbol);
    QTreeView* list = nullptr;
    QModelIndex found;
    for (QTreeView* tree : hexDump.findChildren<QTreeView*>()) {
        const QList<QAction*> actions = tree->actions();
        if (found.isValid() || std::none_of(actions.begin(), actions.end(),
                                            [](QAction* a) { return a->text() == QStringLiteral("References to…"); }))
            continue;
        found = entryWith(tree, entry);
        list = tree;
    }
    QVERIFY(found.isValid());
    list->setCurrentIndex(found);
    QAction* references = nullptr;
    for (QAction* action : list->actions()) {
        if (action->text() == QStringLiteral("References to…"))
            references = action;
    }
    QVERIFY(references);
    references->trigger();
    QVERIFY(code.referencesDialog());
    QVERIFY(code.referencesDialog()->referenceCount() > 0);
    QCOMPARE(code.referencesDialog()->windowTitle(), title);
}

void TestNavigation::copyAddress()
{
    ShownDisassembly shown(QStringLiteral("pie"));
    const QAbstractItemModel* model = shown.model;
    const int mainRow = rowNamed(model, QStringLiteral("main"));
    shown.list->selectionModel()->select(QItemSelection(model->index(mainRow, 0), model->index(mainRow + 2, 0)),
                                         QItemSelectionModel::ClearAndSelect);
    QStringList actions;
    QAction* copyAddress = nullptr;
    for (QAction* action : shown.list->actions()) {
        actions.append(action->text());
        if (action->text() == QLatin1String("Copy address"))
            copyAddress = action;
    }
    QCOMPARE(shown.list->contextMenuPolicy(), Qt::ActionsContextMenu);
    QCOMPARE(actions, (QStringList{"Copy", "Copy with annotations", "Copy address", "Show bytes", "References to…",
                                   "Demangled names"}));
    copyAddress->trigger();
    const auto address = [&](int row) {
        return QStringLiteral("0x") + QString::number(addressOfText(model->index(row, 0).data().toString()), 16);
    };
    QCOMPARE(QApplication::clipboard()->text(),
             address(mainRow + 1) + "\n" + address(mainRow + 1) + "\n" + address(mainRow + 2) + "\n");
}

// "Copy with annotations": the rows' texts as the plain copy gives them, each
// annotated instruction's annotation after a tab; main's calls name their
// callees.
void TestNavigation::copyWithAnnotations()
{
    ShownDisassembly shown(QStringLiteral("pie"));
    const QAbstractItemModel* model = shown.model;
    const int mainRow = rowNamed(model, QStringLiteral("main"));
    const int last = rowNamed(model, QStringLiteral("_fini")) - 1;
    QVERIFY(mainRow >= 0 && last > mainRow);
    shown.list->selectionModel()->select(QItemSelection(model->index(mainRow, 0), model->index(last, 0)),
                                         QItemSelectionModel::ClearAndSelect);
    for (QAction* action : shown.list->actions()) {
        if (action->text() == QLatin1String("Copy with annotations"))
            action->trigger();
    }
    QString expected;
    for (int row = mainRow; row <= last; ++row) {
        const QString annotation = model->index(row, 0).data(DisassemblyListModel::AnnotationRole).toString();
        expected += model->index(row, 0).data().toString() + (annotation.isEmpty() ? "" : "\t" + annotation) + '\n';
    }
    QCOMPARE(QApplication::clipboard()->text(), expected);
    QVERIFY2(expected.contains(QLatin1String("\t<sum_squares>\n")), qPrintable(expected));
    QVERIFY2(expected.contains(QLatin1String("\t<printf@plt>\n")), qPrintable(expected));
}

// In an object, an instruction whose operand a relocation fills in leads
// where the relocation makes it lead: main's call of fill_scratch to
// fill_scratch; its read of counter, data, to no row.
void TestNavigation::followThroughRelocations()
{
    ShownDisassembly shown(QStringLiteral("object.o"));
    const QAbstractItemModel* model = shown.model;
    const auto rowAnnotated = [&](const QString& annotation) {
        for (int row = rowNamed(model, QStringLiteral("main")); row >= 0 && row < model->rowCount(); ++row) {
            if (model->index(row, 0).data(DisassemblyListModel::AnnotationRole).toString().startsWith(annotation))
                return row;
        }
        return -1;
    };
    const int call = rowAnnotated(QStringLiteral("<fill_scratch>  R_X86_64_PLT32"));
    const int read = rowAnnotated(QStringLiteral("<counter>  R_X86_64_PC32"));
    QVERIFY(call >= 0 && read >= 0);
    shown.list->setCurrentIndex(model->index(call, 0));
    QVERIFY(shown.window.follow(call));
    QCOMPARE(shown.current(), rowNamed(model, QStringLiteral("fill_scratch")) + 1);
    shown.list->setCurrentIndex(model->index(read, 0));
    QVERIFY(!shown.window.follow(read));
    QCOMPARE(shown.current(), read);
}

// The copy is formatted by threads piece by piece; the text is the same with
// one thread and with eight, and is the rows' texts.
void TestNavigation::copiedTextIsTheSameWithManyThreads()
{
    OpenedFixture file(QStringLiteral("static"));
    MdiElfDisassembled window(file.project);
    auto* model = dynamic_cast<DisassemblyListModel*>(window.findChild<RowView*>()->model());
    const int count = model->rowCount();
    const QList<QPair<int, int>> ranges = {{0, 10}, {20000, 40000}, {count - 5, count + 3}};
    QByteArray expected;
    for (const QPair<int, int>& range : ranges) {
        for (int row = range.first; row <= std::min(range.second, count - 1); ++row)
            expected += model->index(row, 0).data().toString().toUtf8() + '\n';
    }
    QCOMPARE(model->rowsText(ranges, 1), expected);
    QCOMPARE(model->rowsText(ranges, 8), expected);
    const QByteArray whole = model->rowsText({{0, count - 1}}, 8);
    QCOMPARE(whole, model->rowsText({{0, count - 1}}, 1));
    QCOMPARE(whole.count('\n'), qsizetype(count));
}

// The address, the bytes and the instruction text start at the same place on
// every instruction row, however long the address and the bytes.
void TestNavigation::alignedColumns()
{
    LooseCode code;
    code.add(0xa, QByteArray("\x90", 1), "nop");
    code.add(0x401136, QByteArray("\x48\x89\xe5", 3), "mov    %rsp,%rbp");
    code.add(0xffffffff81000000, QByteArray(15, '\x66'), "data16 nop");
    elfSymbol symbol;
    symbol.name = "f";
    DisassemblyListModel model;
    model.appendSection(".text", 1);
    model.appendSymbols({&symbol}, {code.code()});
    RowView view;
    InstructionDelegate delegate;
    delegate.setAddressDigits(model.addressDigits());

    QList<QList<qreal>> starts;
    for (int row = 2; row < model.rowCount(); ++row) {
        RecordingDevice device;
        QPainter painter(&device);
        QStyleOptionViewItem option;
        option.rect = QRect(0, 0, 1900, 20);
        option.widget = &view;
        delegate.paint(&painter, option, model.index(row, 0));
        painter.end();
        const QString text = model.index(row, 0).data().toString();
        QStringList parts;
        QList<qreal> xs;
        for (const auto& drawn : device.engine.texts) {
            parts.append(drawn.second);
            xs.append(drawn.first);
        }
        QCOMPARE(parts, (QStringList{text.section('\t', 1, 1), text.section('\t', 2, 2).trimmed(), text.section('\t', 3)}));
        starts.append(xs);
    }
    QCOMPARE(starts.at(1), starts.at(0));
    QCOMPARE(starts.at(2), starts.at(0));
    // The widest address ends before the bytes begin.
    const QFontMetricsF metrics(QFontDatabase::systemFont(QFontDatabase::FixedFont));
    QVERIFY(starts.at(0).at(0) + metrics.horizontalAdvance(QStringLiteral("ffffffff81000000")) < starts.at(0).at(1));
    QVERIFY(starts.at(0).at(1) + metrics.horizontalAdvance(QString(44, QLatin1Char('0'))) < starts.at(0).at(2));
}

void TestNavigation::tooltips_data()
{
    QTest::addColumn<QString>("place");
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("toolTip");
    const struct
    {
        const char* name;
        const char* toolTip;
    } names[] = {
        {"_ZN7quarnel7Counter3addEi", "_ZN7quarnel7Counter3addEi\nquarnel::Counter::add(int)"},
        {"_ZN7quarnel5totalERKNS_7CounterEl",
         "_ZN7quarnel5totalERKNS_7CounterEl\nquarnel::total(quarnel::Counter const&, long)"},
        {"plain_function", "plain_function"},
    };
    // The list's symbol rows also count what refers to them; nothing calls
    // these.
    for (const char* place : {"tree", "list", "Functions"}) {
        const QString note = place == QLatin1String("list") ? QStringLiteral("\n0 callers, 0 references") : QString();
        for (const auto& name : names)
            QTest::addRow("%s: %s", place, name.name) << place << name.name << QString(name.toolTip + note);
    }
    QTest::newRow("Functions: a template") << "Functions" << "_ZN7quarnel5twiceIiEET_S1_"
                                           << "_ZN7quarnel5twiceIiEET_S1_\nint quarnel::twice<int>(int)";
}

// Tree entries, symbol rows and the Functions list give the full and the
// demangled name in their tooltips, whichever form they show.
void TestNavigation::tooltips()
{
    QFETCH(QString, place);
    QFETCH(QString, name);
    QFETCH(QString, toolTip);
    OpenedFixture file(QStringLiteral("names.o"));
    QCOMPARE(file.result, 0);
    QString shown;
    QString tip;
    if (place == QLatin1String("Functions")) {
        MdiElf window(file.project);
        window.addBinaryCodeElf();
        QTreeView* functions = window.findChildren<QTreeView*>().value(1);
        for (const QString& entryTip : columnTextsOf(functions, Qt::ToolTipRole)) {
            if (entryTip.section(QLatin1Char('\n'), 0, 0) == name) {
                shown = name;
                tip = entryTip;
            }
        }
    } else {
        MdiElfDisassembled window(file.project);
        if (place == QLatin1String("tree")) {
            const QAbstractItemModel* entries = window.findChild<QTreeView*>()->model();
            QModelIndex text;
            for (int i = 0; i < entries->rowCount(); ++i) {
                if (entries->index(i, 0).data().toString() == QLatin1String(".text"))
                    text = entries->index(i, 0);
            }
            QVERIFY(text.isValid());
            QCOMPARE(text.data(Qt::ToolTipRole).toString(), QStringLiteral(".text"));
            for (int i = 0; i < entries->rowCount(text); ++i) {
                const QString entryTip = entries->index(i, 0, text).data(Qt::ToolTipRole).toString();
                if (entryTip.section(QLatin1Char('\n'), 0, 0) == name) {
                    shown = name;
                    tip = entryTip;
                }
            }
        } else {
            const QAbstractItemModel* model = window.findChild<RowView*>()->model();
            const int row = rowNamed(model, name);
            QVERIFY(row >= 0);
            shown = name;
            tip = model->index(row, 0).data(Qt::ToolTipRole).toString();
        }
    }
    QCOMPARE(shown, name);
    QCOMPARE(tip, toolTip);
}

void TestNavigation::symbolFilter_data()
{
    QTest::addColumn<QString>("text");
    QTest::newRow("part of a name, other case") << "SUM_";
    QTest::newRow("in more than one list") << "e";
    QTest::newRow("matches nothing") << "no such symbol";
    QTest::newRow("cleared again") << "";
}

// Ctrl+F on "Hex dump" puts the focus in the filter; the three symbol lists
// keep the entries whose names contain the text, case ignored, in their order.
void TestNavigation::symbolFilter()
{
    QFETCH(QString, text);
    OpenedFixture file(QStringLiteral("pie"));
    MdiElf window(file.project);
    window.addBinaryCodeElf();
    window.show();
    QApplication::setActiveWindow(&window);
    QVERIFY(QTest::qWaitForWindowActive(&window));
    const QList<QTreeView*> trees = window.findChildren<QTreeView*>();
    const QList<QTreeView*> lists = {trees.value(1), trees.value(3), trees.value(4)};
    QList<QStringList> unfiltered;
    std::vector<std::unique_ptr<QAbstractItemModelTester>> testers;
    for (QTreeView* list : lists) {
        testers.push_back(std::make_unique<QAbstractItemModelTester>(
            list->model(), QAbstractItemModelTester::FailureReportingMode::QtTest));
        const QStringList names = columnTexts(list);
        QVERIFY(!names.isEmpty());
        unfiltered.append(names);
    }

    QWidget* focus = QApplication::focusWidget();
    QTest::keySequence(focus ? focus : &window, QKeySequence(QStringLiteral("ctrl+F")));
    auto* filter = qobject_cast<QLineEdit*>(QApplication::focusWidget());
    QVERIFY(filter);
    QTest::keyClicks(filter, QStringLiteral("sum_"));
    filter->selectAll();
    if (text.isEmpty())
        QTest::keyClick(filter, Qt::Key_Delete);
    else
        QTest::keyClicks(filter, text);
    for (qsizetype i = 0; i < lists.size(); ++i) {
        const QStringList shown = columnTexts(lists[i]);
        QStringList expected;
        for (const QString& name : unfiltered[i]) {
            if (name.contains(text, Qt::CaseInsensitive))
                expected.append(name);
        }
        QCOMPARE(shown, expected);
    }
}

// The status bar's line for a Disassembly row and for the Hex dump's
// selected section header and function: file offsets as readelf's section
// headers give them.
void TestNavigation::statusTellsThePlace()
{
    struct Header
    {
        quint64 address;
        quint64 offset;
    };
    QHash<QString, Header> headers;
    static const QRegularExpression row(QStringLiteral("\\[\\s*\\d+\\]\\s+(\\S+)\\s+\\S+\\s+([0-9a-f]+)\\s+([0-9a-f]+)"));
    for (const QString& line : readelfLines(QStringLiteral("-S"), QStringLiteral("pie"))) {
        const QRegularExpressionMatch m = row.match(line);
        if (m.hasMatch())
            headers.insert(m.captured(1),
                           {m.captured(2).toULongLong(nullptr, 16), m.captured(3).toULongLong(nullptr, 16)});
    }
    QVERIFY(headers.contains(QStringLiteral(".text")));
    const Header text = headers.value(QStringLiteral(".text"));
    const auto hex = [](quint64 value) { return QStringLiteral("0x") + QString::number(value, 16); };

    ShownDisassembly shown(QStringLiteral("pie"));
    QVERIFY(shown.active());
    QSignalSpy described(&shown.window, SIGNAL(placeDescribed(QString)));
    const int mainRow = rowNamed(shown.model, QStringLiteral("main"));
    const quint64 mainAddress = addressOfText(shown.model->index(mainRow + 1, 0).data().toString());
    const quint64 address = addressOfText(shown.model->index(mainRow + 2, 0).data().toString());
    shown.clickRow(mainRow + 2);
    QVERIFY(!described.isEmpty());
    QCOMPARE(described.last().at(0).toString(),
             QStringLiteral("Section .text   Address %1   File offset %2   main+%3")
                 .arg(hex(address), hex(address - text.address + text.offset), hex(address - mainAddress)));

    OpenedFixture file(QStringLiteral("pie"));
    MdiElf inspection(file.project);
    inspection.addBinaryCodeElf();
    QSignalSpy inspected(&inspection, SIGNAL(placeDescribed(QString)));
    const QList<QTreeView*> trees = inspection.findChildren<QTreeView*>();
    auto* explorer = qobject_cast<QTreeWidget*>(trees.value(0));
    QVERIFY(explorer);
    QTreeWidgetItem* sections = explorer->topLevelItem(3);
    for (int i = 0; i < sections->childCount(); ++i) {
        if (sections->child(i)->text(0) == QLatin1String(".text"))
            explorer->setCurrentItem(sections->child(i));
    }
    QVERIFY(!inspected.isEmpty());
    QCOMPARE(inspected.last().at(0).toString(), QStringLiteral("File offset ") + hex(text.offset));
    QTreeView* functions = trees.value(1);
    functions->setCurrentIndex(entryWith(functions, QStringLiteral("main")));
    QCOMPARE(inspected.last().at(0).toString(),
             QStringLiteral("main   File offset ") + hex(mainAddress - text.address + text.offset));
}

// An object's three sections named .text (two of them COMDAT groups) are
// three list sections, each with its own section header: the status bar gives
// each row the file offset of its own section, go-to, the history and the Hex
// dump's way in come back to the section they left, and the references to a
// helper count those of its section alone, though the other helper lies at
// the same address.
void TestNavigation::sectionsOfOneNameKeepTheirPlaces()
{
    const QString fixture = QStringLiteral("twotext.o");
    QHash<uint32_t, quint64> offsets;
    static const QRegularExpression header(QStringLiteral("\\[\\s*(\\d+)\\]\\s+\\.text\\s+PROGBITS\\s+[0-9a-f]+\\s+([0-9a-f]+)"));
    for (const QString& line : readelfLines(QStringLiteral("-S"), fixture)) {
        const QRegularExpressionMatch m = header.match(line);
        if (m.hasMatch())
            offsets.insert(m.captured(1).toUInt(), m.captured(2).toULongLong(nullptr, 16));
    }
    QCOMPARE(offsets.size(), 3);

    ShownDisassembly shown(fixture);
    QVERIFY(shown.active());
    QHash<QString, uint32_t> sectionOf;
    for (const QString& helper : {QStringLiteral("main"), QStringLiteral("helper_a"), QStringLiteral("helper_b")}) {
        const int row = rowNamed(shown.model, helper);
        QVERIFY2(row >= 0, qPrintable(helper));
        const int section = shown.model->sectionOfRow(row);
        QCOMPARE(shown.model->sectionName(section), QByteArray(".text"));
        sectionOf.insert(helper, shown.model->fileSection(section));
    }
    QCOMPARE(QSet<uint32_t>(sectionOf.cbegin(), sectionOf.cend()), QSet<uint32_t>(offsets.keyBegin(), offsets.keyEnd()));

    QSignalSpy described(&shown.window, SIGNAL(placeDescribed(QString)));
    for (const QString& helper : {QStringLiteral("helper_a"), QStringLiteral("helper_b")}) {
        shown.clickRow(rowNamed(shown.model, helper) + 1);
        QVERIFY(!described.isEmpty());
        QCOMPARE(described.last().at(0).toString(),
                 QStringLiteral("Section .text   Address 0xb   File offset 0x%1   %2+0x0")
                     .arg(QString::number(offsets.value(sectionOf.value(helper)) + 0xb, 16), helper));
    }

    const auto currentText = [&] { return shown.model->rowText(shown.current()); };
    const int helperB = rowNamed(shown.model, QStringLiteral("helper_b")) + 1;
    const int helperA = rowNamed(shown.model, QStringLiteral("helper_a")) + 1;
    QVERIFY(shown.window.goTo(QStringLiteral("second+0xb")));
    QCOMPARE(shown.current(), helperB);
    // The address alone stays in the current section.
    QVERIFY(shown.window.goTo(QStringLiteral("0xb")));
    QCOMPARE(shown.current(), helperB);
    QVERIFY(shown.window.goTo(QStringLiteral("first+0xb")));
    QCOMPARE(shown.current(), helperA);
    QVERIFY(shown.window.goTo(QStringLiteral("main")));
    shown.press(QKeySequence(QStringLiteral("alt+left")));
    QCOMPARE(shown.current(), helperA);
    shown.press(QKeySequence(QStringLiteral("alt+left")));
    QCOMPARE(shown.current(), helperB);
    QVERIFY2(currentText().contains(QLatin1String("$0x2")), qPrintable(currentText()));
    QVERIFY(shown.window.showAddress(sectionOf.value(QStringLiteral("helper_a")), 0xb));
    QCOMPARE(shown.current(), helperA);
    QVERIFY(shown.window.showAddress(sectionOf.value(QStringLiteral("helper_b")), 0xb));
    QCOMPARE(shown.current(), helperB);

    const ReferenceLookup lookup(shown.model, shown.file.elfData);
    for (const auto& [helper, callers] : {std::pair{QStringLiteral("helper_a"), size_t(2)},
                                          std::pair{QStringLiteral("helper_b"), size_t(1)}}) {
        size_t calls = 0;
        size_t all = 0;
        lookup.countsOfRow(rowNamed(shown.model, helper), &calls, &all);
        QCOMPARE(calls, callers);
        QCOMPARE(all, callers);
    }

    // Show bytes from each section's helper selects that section's bytes.
    MdiElf inspection(shown.file.project);
    inspection.addBinaryCodeElf();
    for (const QString& helper : {QStringLiteral("helper_a"), QStringLiteral("helper_b")}) {
        QVERIFY(inspection.showCodeBytes(sectionOf.value(helper), 0xb, 5));
        QCOMPARE(inspection.bytePane()->view()->selectionStart(), offsets.value(sectionOf.value(helper)) + 0xb);
    }
}

QTEST_MAIN(TestNavigation)
#include "test_navigation.moc"
