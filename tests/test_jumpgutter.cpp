// The jump arrows beside the disassembly's rows: the jumps read near the rows
// shown, the rows their targets land on (in the jump's own section, in its own
// copy of shared code), their lanes and the stubs of ends out of view; and a
// click on an arrow, which follows it as a visit that back returns from.
#include "arrowends.h"
#include "disassemblylistmodel.h"
#include "jumpgutter.h"
#include "jumpsinview.h"
#include "mdielfdisassembled.h"
#include "rowview.h"
#include "windows_support.h"

#include <QAction>
#include <QtTest>

#include <deque>

namespace {

// A list written one row a line: ".name" a section, "name:" a symbol, then
// its instructions, two bytes each, "ADDRESS OP" in hexadecimal: OP is nop,
// ret, "jmp T", "jcc T" (a conditional jump), "call T" or "jmp *" (an indirect
// jump); "ADDRESS nop*N" (N in decimal) is N nops one after the other.
class Listing
{
public:
    explicit Listing(const QStringList& lines)
    {
        for (const QString& line : lines) {
            if (line.startsWith(QLatin1Char('.'))) {
                _endSection();
                model.appendSection(line.toUtf8(), uint32_t(model.sectionCount() + 1));
            } else if (line.endsWith(QLatin1Char(':'))) {
                symbols.emplace_back();
                symbols.back().name = line.chopped(1).toUtf8();
                codes.emplace_back();
            } else {
                _addInstructions(line.split(QLatin1Char(' ')));
            }
        }
        _endSection();
    }

    DisassemblyListModel model;

private:
    void _addInstructions(const QStringList& words)
    {
        const quint64 address = words[0].toULongLong(nullptr, 16);
        const QString op = words[1];
        if (op.startsWith(QLatin1String("nop*"))) {
            for (int i = 0; i < op.mid(4).toInt(); ++i)
                codes.back().add(looseInstruction(address + 2 * quint64(i), "\x66\x90", "nop"));
            return;
        }
        elfObjectDisas* record = looseInstruction(address, "\x66\x90", words.join(QLatin1Char(' ')).toUtf8());
        const bool direct = words.size() > 2 && words[2] != QLatin1String("*");
        if (op == QLatin1String("jmp"))
            record->kind = InstructionKind::Jump;
        else if (op == QLatin1String("jcc"))
            record->kind = InstructionKind::ConditionalJump;
        else if (op == QLatin1String("call"))
            record->kind = InstructionKind::Call;
        else if (op == QLatin1String("ret"))
            record->kind = InstructionKind::Return;
        if (direct) {
            record->targetUse = TargetUse::Branch;
            record->target = words[2].toULongLong(nullptr, 16);
        }
        codes.back().add(record);
    }

    void _endSection()
    {
        QList<elfSymbol*> added;
        std::vector<const SymbolCode*> code;
        for (size_t i = sectionStart; i < symbols.size(); ++i) {
            added.append(&symbols[i]);
            code.push_back(codes[i].code());
        }
        model.appendSymbols(added, code);
        sectionStart = symbols.size();
    }

    std::deque<elfSymbol> symbols;
    std::deque<LooseCode> codes;
    size_t sectionStart = 0;
};

// "SOURCE>TARGET lane L SOURCE-END TARGET-END", "?" for a conditional jump.
QStringList rendered(const std::vector<Arrow>& arrows)
{
    QStringList lines;
    for (const Arrow& a : arrows)
        lines << QStringLiteral("%1%2%3 lane %4 %5 %6")
                     .arg(a.source)
                     .arg(a.conditional ? QLatin1Char('?') : QLatin1Char('>'))
                     .arg(a.target)
                     .arg(a.lane)
                     .arg(QLatin1String(endName(a.sourceEnd)), QLatin1String(endName(a.targetEnd)));
    return lines;
}

QAction* actionNamed(QWidget* window, const QString& text)
{
    for (QAction* action : window->findChildren<QAction*>()) {
        if (action->text() == text)
            return action;
    }
    return nullptr;
}

} // namespace

class TestJumpGutter : public QObject
{
    Q_OBJECT

private slots:
    void arrowsOfTheRowsShown_data();
    void arrowsOfTheRowsShown();
    void clickFollowsAnArrow();
};

void TestJumpGutter::arrowsOfTheRowsShown_data()
{
    QTest::addColumn<QStringList>("listing");
    QTest::addColumn<int>("first");
    QTest::addColumn<int>("last");
    QTest::addColumn<int>("lookAround");
    QTest::addColumn<QStringList>("expected");

    QTest::newRow("a loop") << QStringList{".text", "f:", "10 nop", "12 nop", "14 jcc 10", "16 ret"} << 0 << 5
                            << jumpLookAroundRows << QStringList{"4?2 lane 0 row row"};
    // je to the else branch, jmp over it to the join: they share rows 4 and 5.
    QTest::newRow("if/else") << QStringList{".text", "f:", "10 jcc 16", "12 nop", "14 jmp 18", "16 nop", "18 ret"}
                             << 0 << 6 << jumpLookAroundRows
                             << QStringList{"2?5 lane 1 row row", "4>6 lane 0 row row"};
    // Rows 3 to 21 hold 102 to 126, row 22 the target.
    QTest::newRow("a jump out of view below")
        << QStringList{".text", "f:", "100 jmp 140", "102 nop*19", "140 ret"} << 0 << 9 << jumpLookAroundRows
        << QStringList{"2>22 lane 0 row bottom"};
    // Rows 4 to 25 hold 104 to 12e: 11e is row 17.
    QTest::newRow("a jump from above, and one passing through")
        << QStringList{".text", "f:", "100 jcc 11e", "102 jmp 150", "104 nop*22", "150 ret"} << 10 << 20
        << jumpLookAroundRows << QStringList{"2?17 lane 0 top row", "3>26 lane 1 top bottom"};
    // Rows 3 to 16 hold 102 to 11c: 114 is row 12.
    QTest::newRow("a jump from within the look-around")
        << QStringList{".text", "f:", "100 jmp 114", "102 nop*14"} << 10 << 14 << 8
        << QStringList{"2>12 lane 0 top row"};
    QTest::newRow("a jump from beyond the look-around gets no arrow")
        << QStringList{".text", "f:", "100 jmp 114", "102 nop*14"} << 10 << 14 << 7 << QStringList{};
    QTest::newRow("calls, indirect jumps and jumps to no decoded code get none")
        << QStringList{".text", "f:", "10 call 14", "12 jmp *", "14 jmp 90", "16 ret"} << 0 << 5
        << jumpLookAroundRows << QStringList{};
    QTest::newRow("a target inside an instruction is the row holding it")
        << QStringList{".text", "f:", "10 jmp 15", "12 nop", "14 ret"} << 0 << 4 << jumpLookAroundRows
        << QStringList{"2>4 lane 0 row row"};
    QTest::newRow("a jump to itself") << QStringList{".text", "f:", "10 jmp 10"} << 0 << 2 << jumpLookAroundRows
                                      << QStringList{"2>2 lane 0 row row"};
    // An object's sections all start at 0: a jump lands in its own section,
    // and an address only another section holds is no target.
    QTest::newRow("sections of the same addresses")
        << QStringList{".text", "f:", "0 nop", "2 ret", "6 nop", ".text.g", "g:", "0 nop", "2 jmp 0", "4 jmp 6"}
        << 0 << 9 << jumpLookAroundRows << QStringList{"8>7 lane 0 row row"};
    QTest::newRow("a loop in each of two symbols sharing code")
        << QStringList{".text", "f:", "10 nop", "12 jcc 10", "f_alias:", "10 nop", "12 jcc 10"} << 0 << 6
        << jumpLookAroundRows << QStringList{"3?2 lane 0 row row", "6?5 lane 0 row row"};
    // Row 5 holds 14 in the second copy only.
    QTest::newRow("a target only the other copy holds, beyond the rows read")
        << QStringList{".text", "f:", "10 jmp 14", "12 ret", "f_alias:", "10 nop", "12 nop", "14 ret"} << 0 << 3
        << 0 << QStringList{"2>7 lane 0 row bottom"};
}

void TestJumpGutter::arrowsOfTheRowsShown()
{
    QFETCH(QStringList, listing);
    QFETCH(int, first);
    QFETCH(int, last);
    QFETCH(int, lookAround);
    QFETCH(QStringList, expected);
    Listing list(listing);
    QCOMPARE(rendered(arrowsInView(list.model, first, last, 8, lookAround)), expected);
}

// A conditional jump of the pie fixture shown at the top of the list, its
// target a few rows below: a click on its arrow makes the target current, as
// a visit, and back returns to the jump; from the target, the arrow leads back
// to the jump. The cursor over the arrow says it can be clicked.
void TestJumpGutter::clickFollowsAnArrow()
{
    OpenedFixture file(QStringLiteral("pie"));
    MdiElfDisassembled window(file.project);
    window.resize(1400, 800);
    window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&window));
    auto* list = window.findChild<RowView*>();
    auto* model = dynamic_cast<DisassemblyListModel*>(list->model());
    auto* gutter = window.findChild<JumpGutter*>();
    QVERIFY(gutter && gutter->isVisible() && gutter->width() > 0);

    int source = -1;
    int target = -1;
    for (int row = 0; row < model->rowCount() && source < 0; ++row) {
        const std::optional<DisassemblyListModel::Instruction> jump = model->instructionAt(row);
        if (!jump || jump->kind != InstructionKind::ConditionalJump || jump->targetUse != TargetUse::Branch)
            continue;
        const int landing = model->rowOfAddress(jump->target);
        if (landing > row + 1 && landing < row + 10) {
            source = row;
            target = landing;
        }
    }
    QVERIFY2(source >= 0, "no conditional jump forward a few rows in the fixture");
    QVERIFY(window.goTo(QString::number(model->instructionAt(source)->address, 16)));
    QCOMPARE(window.currentRow(), source);

    const std::vector<Arrow>& arrows = gutter->arrows();
    const auto arrow = std::find_if(arrows.begin(), arrows.end(),
                                    [&](const Arrow& a) { return a.source == source && a.target == target; });
    QVERIFY(arrow != arrows.end());
    QVERIFY(arrow->conditional);
    const ArrowGeometry where = gutter->arrowGeometry();
    const QPoint onLine(where.laneX(arrow->lane), int((where.rowY(source) + where.rowY(target)) / 2));
    QTest::mouseMove(gutter, onLine);
    QCOMPARE(gutter->cursor().shape(), Qt::PointingHandCursor);
    QTest::mouseMove(gutter, QPoint(1, onLine.y()));
    QCOMPARE(gutter->cursor().shape(), Qt::ArrowCursor);

    QTest::mouseClick(gutter, Qt::LeftButton, Qt::NoModifier, onLine);
    QCOMPARE(window.currentRow(), target);
    QAction* back = actionNamed(&window, QStringLiteral("Back"));
    QVERIFY(back);
    back->trigger();
    QCOMPARE(window.currentRow(), source);

    // From the target, the arrow leads back to the jump.
    QTest::mouseClick(gutter, Qt::LeftButton, Qt::NoModifier, onLine);
    QCOMPARE(window.currentRow(), target);
    const std::vector<Arrow>& fromTarget = gutter->arrows();
    const auto same = std::find_if(fromTarget.begin(), fromTarget.end(),
                                   [&](const Arrow& a) { return a.source == source && a.target == target; });
    QVERIFY(same != fromTarget.end());
    const ArrowGeometry moved = gutter->arrowGeometry();
    const qint64 top = moved.endY(same->sourceEnd, source);
    const qint64 bottom = moved.endY(same->targetEnd, target);
    QTest::mouseClick(gutter, Qt::LeftButton, Qt::NoModifier, QPoint(moved.laneX(same->lane), int((top + bottom) / 2)));
    QCOMPARE(window.currentRow(), source);
}

QTEST_MAIN(TestJumpGutter)
#include "test_jumpgutter.moc"
