// Jump arrows of the disassembly's gutter: which jumps get an arrow, the lanes
// they take, the ends drawn as stubs, and which arrow a point hits.
#include "arrowends.h"
#include "jumparrows.h"

#include <QtTest>

namespace {

// "s>t" for an unconditional jump from row s to row t, "s?t" for a conditional one.
std::vector<Jump> jumpsOf(const QStringList& texts)
{
    // The separator found decides the kind of jump and where the text is split: "7?2" becomes a
    // conditional jump from row 7 to row 2. A minus sign is part of the number, so negative rows
    // can be written too.
    std::vector<Jump> jumps;
    for (const QString& text : texts) {
        const bool conditional = text.contains('?');
        const QStringList rows = text.split(conditional ? '?' : '>');
        jumps.push_back(Jump{rows[0].toLongLong(), rows[1].toLongLong(), conditional});
    }
    return jumps;
}

// "#JUMP lane L SOURCE-END TARGET-END TOP-BOTTOM", with "cond" for a conditional jump.
QStringList rendered(const std::vector<Arrow>& arrows)
{
    // The number after "#" is the arrow's jump index in the input list, which shows which jumps
    // were dropped.
    QStringList lines;
    for (const Arrow& a : arrows)
        lines << QStringLiteral("#%1 lane %2 %3 %4 %5-%6%7")
                     .arg(a.jump)
                     .arg(a.lane)
                     .arg(QLatin1String(endName(a.sourceEnd)), QLatin1String(endName(a.targetEnd)))
                     .arg(a.top)
                     .arg(a.bottom)
                     .arg(a.conditional ? QStringLiteral(" cond") : QString());
    return lines;
}

} // namespace

class TestJumpArrows : public QObject
{
    Q_OBJECT

private slots:
    void lanes_data();
    void lanes();
    void hits_data();
    void hits();
};

void TestJumpArrows::lanes_data()
{
    QTest::addColumn<qint64>("first");
    QTest::addColumn<qint64>("last");
    QTest::addColumn<QStringList>("jumps");
    QTest::addColumn<int>("maxLanes");
    QTest::addColumn<QStringList>("expected");

    // The jump goes upward, yet the span is written 2-7: top and bottom are ordered by row, not by
    // direction.
    QTest::newRow("a loop") << qint64(0) << qint64(9) << QStringList{"7?2"} << 8
                            << QStringList{"#0 lane 0 row row 2-7 cond"};
    // je to the else branch, jmp over it to the join: they share rows 4 and 5.
    QTest::newRow("if/else") << qint64(0) << qint64(9) << QStringList{"1?5", "4>8"} << 8
                             << QStringList{"#0 lane 0 row row 1-5 cond", "#1 lane 1 row row 4-8"};
    // The inner jump takes lane 0 though it comes second in the input, while the arrows are still
    // returned in input order.
    QTest::newRow("nested loops: the inner one inside")
        << qint64(0) << qint64(9) << QStringList{"9?1", "7?3"} << 8
        << QStringList{"#0 lane 1 row row 1-9 cond", "#1 lane 0 row row 3-7 cond"};
    QTest::newRow("disjoint jumps share a lane")
        << qint64(0) << qint64(9) << QStringList{"1>3", "5>7"} << 8
        << QStringList{"#0 lane 0 row row 1-3", "#1 lane 0 row row 5-7"};
    // Spans include their end rows, so 1-3 and 3-5 overlap at row 3 and cannot share a lane.
    QTest::newRow("jumps meeting at a row take two lanes")
        << qint64(0) << qint64(9) << QStringList{"1>3", "3>5"} << 8
        << QStringList{"#0 lane 0 row row 1-3", "#1 lane 1 row row 3-5"};
    QTest::newRow("a jump out of view below") << qint64(10) << qint64(19) << QStringList{"12>40"} << 8
                                              << QStringList{"#0 lane 0 row bottom 12-19"};
    // Ends out of view are clipped to the rows shown: the jump from 30 to 5 covers 10-19, with its
    // source at the bottom and its target at the top.
    QTest::newRow("a jump from above, and one passing through")
        << qint64(10) << qint64(19) << QStringList{"3?15", "30>5"} << 8
        << QStringList{"#0 lane 0 top row 10-15 cond", "#1 lane 1 bottom top 10-19"};
    // The arrow left keeps the number 2, its place among the jumps given, and not its place among
    // the arrows.
    QTest::newRow("jumps wholly out of view get no arrow")
        << qint64(10) << qint64(19) << QStringList{"0>5", "25>30", "11>13"} << 8
        << QStringList{"#2 lane 0 row row 11-13"};
    // Three nested jumps would need lanes 0, 1 and 2. With two lanes allowed, the outermost is
    // held to lane 1 and shares it with the middle one.
    QTest::newRow("lanes past the limit share the outermost")
        << qint64(0) << qint64(9) << QStringList{"0>9", "1>8", "2>7"} << 2
        << QStringList{"#0 lane 1 row row 0-9", "#1 lane 1 row row 1-8", "#2 lane 0 row row 2-7"};
    QTest::newRow("a jump to itself") << qint64(0) << qint64(9) << QStringList{"4>4"} << 8
                                      << QStringList{"#0 lane 0 row row 4-4"};
    // The two rows lie 2^64 - 1 apart, more than a qint64 can hold, so a signed subtraction of one
    // from the other would overflow.
    QTest::newRow("rows at the ends of the range")
        << qint64(0) << qint64(9) << QStringList{"-9223372036854775808>9223372036854775807"} << 8
        << QStringList{"#0 lane 0 top bottom 0-9"};
    // A last row before the first means an empty view, which gives no arrows even though the jump
    // touches both row numbers.
    QTest::newRow("no rows in view") << qint64(5) << qint64(4) << QStringList{"4>5"} << 8 << QStringList{};
}

void TestJumpArrows::lanes()
{
    QFETCH(qint64, first);
    QFETCH(qint64, last);
    QFETCH(QStringList, jumps);
    QFETCH(int, maxLanes);
    QFETCH(QStringList, expected);
    QCOMPARE(rendered(layoutArrows(first, last, jumpsOf(jumps), maxLanes)), expected);
}

void TestJumpArrows::hits_data()
{
    QTest::addColumn<int>("x");
    QTest::addColumn<int>("y");
    QTest::addColumn<int>("expected");
    // Rows 0 to 9 of 10 pixels, lanes 8 pixels wide in a gutter of 40: the
    // if/else arrows, #0 (rows 1 to 5) on lane 0 at x 32, #1 (rows 4 to 8) on
    // lane 1 at x 24.
    QTest::newRow("on lane 0's line") << 32 << 30 << 0;
    QTest::newRow("on lane 1's line") << 24 << 75 << 1;
    // x 28 is 4 pixels from lane 0 at 32, just half a lane. Lane 1 at 24 is as near, but its arrow
    // only starts at row 4, below y 25.
    QTest::newRow("beside a line, within half a lane") << 28 << 25 << 0;
    // Row 4 has its middle at y 45, where both arrows run, and x 28 is 4 pixels from each line.
    // The tie goes to lane 0.
    QTest::newRow("both lines near: the inner one") << 28 << 45 << 0;
    // Row 8 has its middle at y 85. The point is right of both lanes, on the stretch that leads
    // from lane 1 to the rows.
    QTest::newRow("the target's horizontal line") << 38 << 85 << 1;
    // -1 stands for no arrow: y 5 is in row 0, while the upper arrow starts at row 1.
    QTest::newRow("above both arrows") << 32 << 5 << -1;
    QTest::newRow("left of every lane") << 5 << 45 << -1;
}

void TestJumpArrows::hits()
{
    QFETCH(int, x);
    QFETCH(int, y);
    QFETCH(int, expected);
    const std::vector<Arrow> arrows = layoutArrows(0, 9, jumpsOf({"1?5", "4>8"}), 8);
    // These numbers must agree with the pixel positions in hits_data: lane 0 lies at 40 - 8 = 32
    // and lane 1 at 40 - 16 = 24.
    ArrowGeometry geometry;
    geometry.firstRow = 0;
    geometry.lastRow = 9;
    geometry.rowHeight = 10;
    geometry.laneWidth = 8;
    geometry.gutterWidth = 40;
    QCOMPARE(arrowAt(arrows, geometry, x, y), expected);
}

QTEST_GUILESS_MAIN(TestJumpArrows)
#include "test_jumparrows.moc"
