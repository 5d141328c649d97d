// The disassembly window and the logical view, on compiled fixtures.
#include "elfsymbolmodel.h"
#include "mdielfdisassembled.h"
#include "rowview.h"
#include "mdielfview.h"
#include "sectiontreemodel.h"
#include "windows_support.h"

#include <QAbstractItemModelTester>
#include <QFontDatabase>
#include <QImage>
#include <QLayout>
#include <QSplitter>
#include <QPaintEngine>
#include <QPainter>
#include <QScrollArea>
#include <QScrollBar>
#include <QTreeWidget>
#include <QtTest>

namespace {

// A paint device that keeps the outlines and texts painted on it, with the
// painter state they were painted with.
class RecordingEngine : public QPaintEngine
{
public:
    struct Box
    {
        QRectF rect;
        bool antialiased;
        QColor pen;
    };
    struct Text
    {
        QPointF position;
        QString text;
    };

    // Claims every feature, so QPainter has no reason to emulate one and passes rectangles on as
    // rectangles.
    RecordingEngine() : QPaintEngine(QPaintEngine::AllFeatures) {}
    bool begin(QPaintDevice*) override { return true; }
    bool end() override { return true; }
    // Nothing is copied when the state changes, because _record reads brush, pen and hints from
    // the active painter at the moment of drawing.
    void updateState(const QPaintEngineState&) override {}
    void drawPixmap(const QRectF&, const QPixmap&, const QRectF&) override {}
    Type type() const override { return QPaintEngine::User; }

    void drawRects(const QRectF* rects, int count) override
    {
        for (int i = 0; i < count; ++i)
            _record(rects[i]);
    }
    // QPainter uses this overload for integer rectangles. Each QRect converts to QRectF on the way
    // into _record, so both overloads fill the same list in painting order.
    void drawRects(const QRect* rects, int count) override
    {
        for (int i = 0; i < count; ++i)
            _record(rects[i]);
    }
    void drawTextItem(const QPointF& position, const QTextItem& item) override
    {
        texts.append({position, item.text()});
    }

    QList<Box> boxes;
    QList<Text> texts;

private:
    // Background fills come with a brush; outlines come without.
    void _record(const QRectF& rect)
    {
        // A rectangle drawn with both a pen and a brush is left out too, so boxes holds pure
        // outlines only.
        if (painter()->brush().style() == Qt::NoBrush)
            boxes.append({rect, painter()->testRenderHint(QPainter::Antialiasing), painter()->pen().color()});
    }
};

using RecordingDevice = PaintRecording<RecordingEngine, 1000, 2000>;

// The kind is deduced from a row's font alone, so the tests see what a user sees instead of asking
// the model.
enum RowKind { SectionRow, SymbolRow, InstructionRow };

// Section and symbol rows are italic; instruction rows have the fixed-width font.
RowKind kindOf(const QModelIndex& index)
{
    const QFont font = index.data(Qt::FontRole).value<QFont>();
    // Italic is tested first because weight only separates sections from symbols; a bold row that
    // is not italic still counts as an instruction.
    if (!font.italic())
        return InstructionRow;
    return font.bold() ? SectionRow : SymbolRow;
}

quint64 addressOf(const QString& row)
{
    // An instruction row begins with a tab, so field 0 is empty and field 1 is the address:
    // "\t2f\t48 89 E5..." gives 0x2f. Text that is not hexadecimal gives 0.
    return row.section(QLatin1Char('\t'), 1, 1).toULongLong(nullptr, 16);
}

} // namespace

// Qt Test runs each private slot as a test, once per row of the slot with the same name plus _data
// where there is one. The slots share no members; each opens its own fixture and window.
class TestWindowsViews : public QObject
{
    Q_OBJECT

private slots:
    void sanitizeASMCode_data();
    void sanitizeASMCode();
    void disassemblyWindow();
    void disassemblyRows_data();
    void disassemblyRows();
    void disassemblyModelGuards();
    void logicalViewPainting_data();
    void logicalViewPainting();
    void logicalViewScrollsToTheLastBox();
};

void TestWindowsViews::sanitizeASMCode_data()
{
    // Column names and types must match the QFETCH lines of the test that reads them.
    QTest::addColumn<quint64>("address");
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<QByteArray>("code");
    QTest::addColumn<QString>("expected");
    // The byte column is padded to 60 characters: three bytes take 3 * 3 - 1 = 8, which leaves 52
    // spaces.
    QTest::newRow("mov") << quint64(0x2f) << QByteArray("\x48\x89\xe5") << QByteArray("mov    %rsp,%rbp")
                         << "\t2f\t48 89 E5" + QString(52, ' ') + "\tmov    %rsp,%rbp";
    QTest::newRow("one byte") << quint64(0x4a) << QByteArray("\x90") << QByteArray("nop")
                              << "\t4a\t90" + QString(58, ' ') + "\tnop";
    QTest::newRow("address without leading zeros, bytes upper case")
        << quint64(0x0a) << QByteArray("\x0a\xff", 2) << QByteArray("or     %bh,%bh")
        << "\ta\t0A FF" + QString(55, ' ') + "\tor     %bh,%bh";
    QTest::newRow("64-bit address") << quint64(0xffffffff81000000ULL) << QByteArray("\xc3") << QByteArray("ret")
                                    << "\tffffffff81000000\tC3" + QString(58, ' ') + "\tret";
    // The explicit length is needed because the bytes contain zeros; without it the array would
    // end after the first six. Fifteen bytes is the longest x86 instruction and takes 44
    // characters, so 16 spaces of padding still remain.
    QTest::newRow("fifteen bytes")
        << quint64(0x1000) << QByteArray("\x66\x66\x2e\x0f\x1f\x84\x00\x00\x00\x00\x00\x66\x66\x66\x90", 15)
        << QByteArray("data16 cs nopw 0x0(%rax,%rax,1)")
        << "\t1000\t66 66 2E 0F 1F 84 00 00 00 00 00 66 66 66 90" + QString(16, ' ') +
               "\tdata16 cs nopw 0x0(%rax,%rax,1)";
}

void TestWindowsViews::sanitizeASMCode()
{
    QFETCH(quint64, address);
    QFETCH(QByteArray, bytes);
    QFETCH(QByteArray, code);
    QFETCH(QString, expected);
    // The caller owns the record, hence the scoped pointer. The bytes its views refer to are kept
    // by looseInstruction for the whole run, so they outlive it.
    QScopedPointer<elfObjectDisas> record(looseInstruction(address, bytes, code));
    QCOMPARE(MdiElfDisassembled::sanitizeASMCode(record.data()), expected);
}

void TestWindowsViews::disassemblyWindow()
{
    OpenedFixture file(QStringLiteral("nopie"));
    MdiElfDisassembled window(file.project);
    QCOMPARE(window.windowTitle(), QStringLiteral("Disassembly"));
    QCOMPARE(window.windowFlags() & ~Qt::WindowType_Mask, Qt::WindowFlags(Qt::FramelessWindowHint));
    auto* list = window.findChild<RowView*>();
    auto* tree = window.findChild<QTreeView*>();
    QVERIFY(list && tree);
    QCOMPARE(list->selectionMode(), QAbstractItemView::ExtendedSelection);
    QVERIFY(tree->isHeaderHidden());
    // The tree starts at 250 pixels, on the left of a splitter, and either pane may grow.
    auto* splitter = window.findChild<QSplitter*>();
    QVERIFY(splitter);
    QCOMPARE(splitter->indexOf(tree), 0);
    QVERIFY(splitter->widget(1)->isAncestorOf(list));
    QCOMPARE(tree->maximumWidth(), QWIDGETSIZE_MAX);
    window.resize(1400, 700);
    window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&window));
    QCOMPARE(splitter->sizes().value(0), 250);
    splitter->setSizes({600, 800});
    QCOMPARE(splitter->sizes().value(0), 600);
    QAbstractItemModelTester tester(list->model(), QAbstractItemModelTester::FailureReportingMode::QtTest);
}

void TestWindowsViews::disassemblyRows_data()
{
    // The symbol column has the form section/name, the same form in which the test collects symbol
    // rows.
    QTest::addColumn<QString>("fixture");
    QTest::addColumn<QString>("symbol");
    QTest::newRow("pie") << "pie" << ".text/main";
    QTest::newRow("nopie") << "nopie" << ".text/main";
    QTest::newRow("object") << "object.o" << ".text/main";
    QTest::newRow("static") << "static" << ".text/main";
    QTest::newRow("library") << "libshared.so" << ".text/lib_add";
}

// Sections in section order, symbols by address, each symbol's instructions by
// address, with the tree showing the same sections and symbols; rows carry the
// fonts of their kind and the instruction format.
void TestWindowsViews::disassemblyRows()
{
    QFETCH(QString, fixture);
    QFETCH(QString, symbol);
    OpenedFixture file(fixture);
    QCOMPARE(file.result, OpenedElf::Opened);
    MdiElfDisassembled window(file.project);
    QAbstractItemModel* model = window.findChild<RowView*>()->model();
    QAbstractItemModel* entries = window.findChild<QTreeView*>()->model();
    QAbstractItemModelTester tester(entries, QAbstractItemModelTester::FailureReportingMode::QtTest);

    QStringList expectedSections;
    for (const QString& name : readelfSectionNames(fixture)) {
        if (file.elfData->getStoreNamed(name.toUtf8()))
            expectedSections.append(name);
    }
    QVERIFY(expectedSections.contains(".text"));

    static const QRegularExpression format(QStringLiteral("^\t[0-9a-f]+\t[0-9A-F]{2}( [0-9A-F]{2})* +\t.+$"));
    QStringList sections, treeSections, symbols, treeSymbols;
    quint64 lastSymbolAddress = 0;
    quint64 lastAddress = 0;
    for (int row = 0; row < model->rowCount(); ++row) {
        const QModelIndex index = model->index(row, 0);
        const QString text = index.data().toString();
        const QFont font = index.data(Qt::FontRole).value<QFont>();
        switch (kindOf(index)) {
        case SectionRow:
            QVERIFY(font.italic() && font.pointSize() == 12 && font.weight() == QFont::Bold);
            sections.append(text);
            lastSymbolAddress = 0;
            break;
        case SymbolRow:
            QVERIFY(font.italic() && font.pointSize() == 12 && font.weight() == QFont::Normal);
            symbols.append(sections.last() + QLatin1Char('/') + text);
            QCOMPARE(kindOf(model->index(row + 1, 0)), InstructionRow);
            lastAddress = addressOf(model->index(row + 1, 0).data().toString());
            QVERIFY2(lastAddress >= lastSymbolAddress, qPrintable(text));
            lastSymbolAddress = lastAddress;
            break;
        case InstructionRow:
            QCOMPARE(font, QFontDatabase::systemFont(QFontDatabase::FixedFont));
            QVERIFY2(format.match(text).hasMatch(), qPrintable(text));
            QCOMPARE(text.section(QLatin1Char('\t'), 2, 2).size(), 60);
            QVERIFY(addressOf(text) >= lastAddress);
            lastAddress = addressOf(text);
            break;
        }
    }
    for (int i = 0; i < entries->rowCount(); ++i) {
        const QModelIndex section = entries->index(i, 0);
        treeSections.append(section.data().toString());
        for (int j = 0; j < entries->rowCount(section); ++j)
            treeSymbols.append(section.data().toString() + QLatin1Char('/') + entries->index(j, 0, section).data().toString());
    }
    QCOMPARE(sections, expectedSections);
    QCOMPARE(treeSections, sections);
    QCOMPARE(treeSymbols, symbols);
    QVERIFY(symbols.contains(symbol));
    // Each section and symbol row has its entry, which leads back to it.
    const auto* list = dynamic_cast<const DisassemblyListModel*>(model);
    const auto* tree = dynamic_cast<const SectionTreeModel*>(entries);
    QVERIFY(list && tree);
    for (int row = 0; row < model->rowCount(); ++row) {
        if (kindOf(model->index(row, 0)) == InstructionRow)
            continue;
        const QModelIndex entry = tree->indexOfHeader(list->headerOf(row));
        QCOMPARE(tree->listRow(entry), row);
        QCOMPARE(entry.data().toString(), model->index(row, 0).data().toString());
        QCOMPARE(entry.parent().isValid(), kindOf(model->index(row, 0)) == SymbolRow);
    }
    QVERIFY(!tree->indexOfHeader(-1).isValid());
    QVERIFY(!tree->indexOfHeader(list->headerOf(model->rowCount() - 1) + 1).isValid());
    QCOMPARE(tree->listRow(QModelIndex()), -1);
}

void TestWindowsViews::disassemblyModelGuards()
{
    OpenedFixture file(QStringLiteral("pie"));
    MdiElfDisassembled window(file.project);
    QAbstractItemModel* model = window.findChild<RowView*>()->model();
    // The checks on row 0 below mean something only if the list has rows.
    QVERIFY(model->rowCount() > 0);
    QVERIFY(!model->data(QModelIndex()).isValid());
    // Valid rows run from 0 to rowCount() - 1, so this is the first one past the end.
    QVERIFY(!model->index(model->rowCount(), 0).isValid());
    QVERIFY(!model->index(-1, 0).isValid());
    QVERIFY(!model->index(0, 1).isValid());
    // The list is flat: a row has no rows beneath it.
    QCOMPARE(model->rowCount(model->index(0, 0)), 0);
    QVERIFY(!model->index(0, 0).data(Qt::ToolTipRole).isValid());
    QVERIFY(!model->index(0, 0).data(Qt::DecorationRole).isValid());
    QVERIFY(!model->index(0, 0).data(Qt::UserRole + 7).isValid());
}

void TestWindowsViews::logicalViewPainting_data()
{
    QTest::addColumn<QString>("fixture");
    QTest::newRow("pie: more boxes than the first screen") << "pie";
    QTest::newRow("static") << "static";
    QTest::newRow("no program headers") << "object.o";
}

// The header box and one box per program header, outlined in black with
// antialiasing, and their texts beside them.
void TestWindowsViews::logicalViewPainting()
{
    QFETCH(QString, fixture);
    OpenedFixture file(fixture);
    const QList<Elf64_Phdr> programs = ElfImage(readFixture(fixture)).programHeaders();
    MdiElfView view(file.project);
    QCOMPARE(view.windowTitle(), QStringLiteral("Logical view"));
    auto* scroll = view.findChild<QScrollArea*>();
    QCOMPARE(scroll->size(), QSize(1000, 500));
    QWidget* area = scroll->widget();

    RecordingDevice device;
    area->render(&device, QPoint(), QRegion(), QWidget::RenderFlags());
    QList<QRectF> rects{QRectF(50, 0, 300, 50)};
    QStringList texts{"70,30 ELF Header", "360,20 Offset: 0x0 bytes", "360,40 Size: 64 bytes"};
    ElfData names;
    int y = 70;
    for (const Elf64_Phdr& program : programs) {
        rects.append(QRectF(50, y - 20, 300, 50));
        texts.append(QStringLiteral("70,%1 Prog Header: %2").arg(y + 10).arg(names.mapProgramType(program.p_type)));
        texts.append(QStringLiteral("360,%1 Offset: 0x%2 bytes").arg(y).arg(valueDigits(program.p_offset)));
        texts.append(QStringLiteral("360,%1 Size: 0x%2 bytes").arg(y + 20).arg(valueDigits(program.p_filesz)));
        y += 50;
    }
    QList<QRectF> painted;
    for (const RecordingEngine::Box& box : device.engine.boxes) {
        painted.append(box.rect);
        QVERIFY(box.antialiased);
        QCOMPARE(box.pen, QColor(Qt::black));
    }
    QCOMPARE(painted, rects);
    QStringList paintedTexts;
    for (const RecordingEngine::Text& text : device.engine.texts)
        paintedTexts.append(QStringLiteral("%1,%2 %3").arg(text.position.x()).arg(text.position.y()).arg(text.text));
    QCOMPARE(paintedTexts, texts);
    QCOMPARE(area->minimumWidth(), 1000);
    QCOMPARE(area->minimumHeight(), qMax(500, 50 * (1 + int(programs.size())) + 1));
}

// With more program headers than the first 500 rows hold, the surface grows
// and the scroll area reaches the outline of the last box.
void TestWindowsViews::logicalViewScrollsToTheLastBox()
{
    OpenedFixture file(QStringLiteral("pie"));
    const int programs = int(file.elfData->getProgramHeaders()->size());
    QVERIFY(programs >= 10);
    MdiElfView view(file.project);
    view.show();
    auto* scroll = view.findChild<QScrollArea*>();
    QWidget* area = scroll->widget();
    const int lastEdge = 50 * (1 + programs);
    QVERIFY(area->height() > lastEdge);
    QCOMPARE(scroll->verticalScrollBar()->maximum(), area->height() - scroll->viewport()->height());

    QImage image(area->size(), QImage::Format_RGB32);
    image.fill(Qt::white);
    area->render(&image);
    QVERIFY(qGray(image.pixel(200, lastEdge)) < 200);
    QVERIFY(qGray(image.pixel(200, lastEdge - 50)) < 200);
    QCOMPARE(qGray(image.pixel(200, lastEdge - 25)), 255);
}

QTEST_MAIN(TestWindowsViews)
#include "test_windows_views.moc"
