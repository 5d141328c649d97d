#ifndef JUMPARROWS_H
#define JUMPARROWS_H

#include <cstddef>
#include <cstdint>
#include <vector>

// A jump between two rows of a listing: from the row of the jump instruction to
// the row of its target. Either row may lie out of view.
struct Jump
{
    int64_t source = 0;
    int64_t target = 0;
    bool conditional = false;
};

// Where an end of an arrow is drawn: at its row, or as a stub to the top or
// bottom edge of the view when its row is out of view.
enum class ArrowEnd { AtRow, TopEdge, BottomEdge };

// One arrow of the gutter. top and bottom are the rows its vertical line runs
// between, cut to the view; lane 0 is the one closest to the rows, higher lanes
// lie further out. jump is the index of the arrow's jump in the input.
struct Arrow
{
    size_t jump = 0;
    int64_t source = 0;
    int64_t target = 0;
    bool conditional = false;
    ArrowEnd sourceEnd = ArrowEnd::AtRow;
    ArrowEnd targetEnd = ArrowEnd::AtRow;
    int64_t top = 0;
    int64_t bottom = 0;
    int lane = 0;
};

// The arrows of the jumps that touch the rows firstRow to lastRow (inclusive):
// one end in view, or passing through it. Lanes go to the shortest jumps first
// (by their whole length, so nested jumps take the inner lanes), each the
// innermost lane where no arrow already placed shares a row of its visible
// extent; the jumps that would need a lane at or past maxLanes share the
// outermost one. Arrows come in the order of the jumps given.
std::vector<Arrow> layoutArrows(int64_t firstRow, int64_t lastRow, const std::vector<Jump>& jumps, int maxLanes);

// The gutter's geometry, in pixels, for drawing and hit-testing: y 0 is the top
// of the first visible row, x 0 the gutter's left edge; the rows begin at its
// right edge.
struct ArrowGeometry
{
    int64_t firstRow = 0;
    int64_t lastRow = 0;
    int rowHeight = 16;
    int laneWidth = 8;
    int gutterWidth = 64;

    // The x of a lane's vertical line: lane 0 one lane width left of the rows.
    int laneX(int lane) const { return gutterWidth - laneWidth * (lane + 1); }
    // The y of the middle of a row.
    int64_t rowY(int64_t row) const { return (row - firstRow) * rowHeight + rowHeight / 2; }
    int64_t topEdgeY() const { return 0; }
    int64_t bottomEdgeY() const { return (lastRow - firstRow + 1) * rowHeight; }
    // Where the arrow's end is drawn: its row's middle, or the edge of its stub.
    int64_t endY(ArrowEnd end, int64_t row) const;
};

// The arrow under the point, or -1: a point within half a lane of an arrow's
// vertical line, or within a quarter row of the horizontal line of an end drawn
// at its row, hits it; where several are hit, the innermost lane wins.
int arrowAt(const std::vector<Arrow>& arrows, const ArrowGeometry& geometry, int x, int64_t y);

#endif // JUMPARROWS_H
