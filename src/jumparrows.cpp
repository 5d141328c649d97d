/*
 * Lays out jump arrows beside a range of rows and finds the arrow under a point, without drawing
 * anything. The layout works in rows: it drops the jumps that miss the view, cuts the others to it
 * and then hands out lanes. Hit-testing works in pixels through ArrowGeometry, whose first and
 * last rows must be those of the layout for the ends to fall in the right place.
 */
#include "jumparrows.h"

#include <algorithm>
#include <cstdlib>

namespace {

ArrowEnd endOf(int64_t row, int64_t firstRow, int64_t lastRow)
{
    if (row < firstRow)
        return ArrowEnd::TopEdge;
    if (row > lastRow)
        return ArrowEnd::BottomEdge;
    return ArrowEnd::AtRow;
}

bool touchesView(const Jump& jump, int64_t firstRow, int64_t lastRow)
{
    // Tests for overlap, not for an end in view: with rows 10 to 20 shown, a jump from 5 to 30
    // counts, one from 5 to 8 does not.
    return std::min(jump.source, jump.target) <= lastRow && std::max(jump.source, jump.target) >= firstRow;
}

// The length of a jump's whole extent, taken unsigned so that no row numbers
// wrap it.
uint64_t lengthOf(const Jump& jump)
{
    return jump.source < jump.target ? uint64_t(jump.target) - uint64_t(jump.source)
                                     : uint64_t(jump.source) - uint64_t(jump.target);
}

// The visible extents already placed on one lane.
using Lane = std::vector<std::pair<int64_t, int64_t>>;

bool fitsOn(const Lane& lane, int64_t top, int64_t bottom)
{
    // Both ends are inclusive, so extents 3 to 7 and 7 to 9 clash on row 7.
    return std::none_of(lane.begin(), lane.end(),
                        [&](const std::pair<int64_t, int64_t>& e) { return e.first <= bottom && top <= e.second; });
}

} // namespace

std::vector<Arrow> layoutArrows(int64_t firstRow, int64_t lastRow, const std::vector<Jump>& jumps, int maxLanes)
{
    std::vector<Arrow> arrows;
    if (lastRow < firstRow || maxLanes <= 0)
        return arrows;
    for (size_t i = 0; i < jumps.size(); ++i) {
        const Jump& jump = jumps[i];
        if (!touchesView(jump, firstRow, lastRow))
            continue;
        Arrow arrow;
        arrow.jump = i;
        arrow.source = jump.source;
        arrow.target = jump.target;
        arrow.conditional = jump.conditional;
        arrow.sourceEnd = endOf(jump.source, firstRow, lastRow);
        arrow.targetEnd = endOf(jump.target, firstRow, lastRow);
        // For rows 10 to 20, a jump from 30 to 15 gets top 15 and bottom 20. The check above
        // ensures that top never passes bottom.
        arrow.top = std::max(firstRow, std::min(jump.source, jump.target));
        arrow.bottom = std::min(lastRow, std::max(jump.source, jump.target));
        arrows.push_back(arrow);
    }
    // Indices are sorted instead of the arrows, which stay in the order of the jumps.
    std::vector<size_t> order(arrows.size());
    for (size_t i = 0; i < order.size(); ++i)
        order[i] = i;
    // Equal lengths go by the upper visible row, and full ties keep the input order, so the same
    // input gives the same lanes.
    std::stable_sort(order.begin(), order.end(), [&](size_t a, size_t b) {
        const uint64_t la = lengthOf(jumps[arrows[a].jump]);
        const uint64_t lb = lengthOf(jumps[arrows[b].jump]);
        return la != lb ? la < lb : arrows[a].top < arrows[b].top;
    });
    std::vector<Lane> lanes;
    for (size_t index : order) {
        Arrow& arrow = arrows[index];
        int lane = 0;
        // Ends on the first lane with room, or one past the last when none has any.
        while (lane < int(lanes.size()) && !fitsOn(lanes[size_t(lane)], arrow.top, arrow.bottom))
            ++lane;
        // With maxLanes 3 and three full lanes, 3 becomes 2: the arrow joins the outermost lane
        // despite the overlap, and no lane is added below.
        lane = std::min(lane, maxLanes - 1);
        if (lane == int(lanes.size()))
            lanes.emplace_back();
        lanes[size_t(lane)].emplace_back(arrow.top, arrow.bottom);
        arrow.lane = lane;
    }
    return arrows;
}

int64_t ArrowGeometry::endY(ArrowEnd end, int64_t row) const
{
    switch (end) {
    case ArrowEnd::TopEdge:
        return topEdgeY();
    case ArrowEnd::BottomEdge:
        return bottomEdgeY();
    case ArrowEnd::AtRow:
        break;
    }
    // With firstRow 10 and a row height of 16, row 12 gives 2 * 16 + 8 = 40.
    return rowY(row);
}

namespace {

bool hitsVertical(const Arrow& arrow, const ArrowGeometry& g, int x, int64_t y)
{
    // A jump may run up or down, so the two ends are put in order first.
    const int64_t top = std::min(g.endY(arrow.sourceEnd, arrow.source), g.endY(arrow.targetEnd, arrow.target));
    const int64_t bottom = std::max(g.endY(arrow.sourceEnd, arrow.source), g.endY(arrow.targetEnd, arrow.target));
    // Lanes 8 pixels wide give a reach of 4 to each side, so a point midway between two lanes hits
    // both and arrowAt has to choose.
    const int half = std::max(1, g.laneWidth / 2);
    return std::abs(x - g.laneX(arrow.lane)) <= half && y >= top && y <= bottom;
}

// The horizontal line from the lane to the rows at an end drawn at its row.
bool hitsEnd(const Arrow& arrow, const ArrowGeometry& g, ArrowEnd end, int64_t row, int x, int64_t y)
{
    if (end != ArrowEnd::AtRow)
        return false;
    // At least one pixel, as rows under 4 pixels high would otherwise give zero.
    const int64_t quarter = std::max(1, g.rowHeight / 4);
    return x >= g.laneX(arrow.lane) && x <= g.gutterWidth && std::abs(y - g.rowY(row)) <= quarter;
}

} // namespace

int arrowAt(const std::vector<Arrow>& arrows, const ArrowGeometry& geometry, int x, int64_t y)
{
    int found = -1;
    for (size_t i = 0; i < arrows.size(); ++i) {
        const Arrow& arrow = arrows[i];
        const bool hit = hitsVertical(arrow, geometry, x, y)
            || hitsEnd(arrow, geometry, arrow.sourceEnd, arrow.source, x, y)
            || hitsEnd(arrow, geometry, arrow.targetEnd, arrow.target, x, y);
        // The strict comparison keeps the earlier arrow when two in the same lane are hit, as can
        // happen in the shared outermost lane.
        if (hit && (found < 0 || arrow.lane < arrows[size_t(found)].lane))
            found = int(i);
    }
    return found;
}
