/*
 * Reads a window of rows in one pass, noting each instruction's address and each direct jump, and
 * resolves the jumps only afterwards, since a target may lie below its jump. The addresses are
 * sorted so that targets are found by binary search; the model's own address lookup serves only
 * when that search yields no row in the jump's section. The resulting row pairs go to layoutArrows
 * for their lanes. Nothing is kept between calls.
 */
#include "jumpsinview.h"

#include "disassemblylistmodel.h"

#include <algorithm>
#include <cstdlib>

namespace {

bool isDirectJump(const DisassemblyListModel::Instruction& instruction)
{
    return (instruction.kind == InstructionKind::Jump || instruction.kind == InstructionKind::ConditionalJump) &&
           instruction.targetUse == TargetUse::Branch;
}

// An instruction row read near the view, by the address it starts at.
struct ReadRow
{
    quint64 address;
    int row;
};

bool byAddress(const ReadRow& a, const ReadRow& b)
{
    return a.address < b.address;
}

// A jump read near the view, its target not yet a row.
struct JumpFrom
{
    int row;
    quint64 target;
    bool conditional;
};

// The row of the read instruction that starts at address in section nearest
// to row; -1 when none of them does.
int nearestRead(const DisassemblyListModel& model, const std::vector<ReadRow>& read, quint64 address, int section,
                int row)
{
    // The 0 is filler: byAddress ignores rows, so the range holds every row read at this address.
    const auto range = std::equal_range(read.begin(), read.end(), ReadRow{address, 0}, byAddress);
    int nearest = -1;
    for (auto at = range.first; at != range.second; ++at) {
        // For a jump in row 50, row 70 (distance 20) beats row 10 (distance 40). On a tie the
        // earlier candidate stays.
        const bool closer = nearest < 0 || std::abs(qint64(at->row) - row) < std::abs(qint64(nearest) - row);
        if (closer && model.sectionOfRow(at->row) == section)
            nearest = at->row;
    }
    return nearest;
}

int targetRow(DisassemblyListModel& model, const std::vector<ReadRow>& read, const JumpFrom& jump)
{
    const int section = model.sectionOfRow(jump.row);
    const int near = nearestRead(model, read, jump.target, section, jump.row);
    if (near >= 0)
        return near;
    const int found = model.rowOfAddressIn(jump.target, section);
    // A row found in another section counts as no target.
    return found >= 0 && model.sectionOfRow(found) == section ? found : -1;
}

} // namespace

std::vector<Jump> jumpsAround(DisassemblyListModel& model, int firstRow, int lastRow, int lookAround)
{
    std::vector<Jump> jumps;
    const qint64 count = model.rowCount();
    if (count == 0 || lastRow < firstRow)
        return jumps;
    // Widened before subtracting so that extreme rows can't overflow; row 100 less 2048 gives
    // -1948, clamped to 0. A negative lookAround counts as 0.
    const int from = int(std::clamp<qint64>(qint64(firstRow) - std::max(lookAround, 0), 0, count - 1));
    const int to = int(std::clamp<qint64>(qint64(lastRow) + std::max(lookAround, 0), 0, count - 1));
    std::vector<ReadRow> read;
    std::vector<JumpFrom> found;
    read.reserve(size_t(to - from + 1));
    for (int row = from; row <= to; ++row) {
        const std::optional<DisassemblyListModel::Instruction> instruction = model.instructionAt(row);
        if (!instruction)
            continue;
        read.push_back({instruction->address, row});
        if (isDirectJump(*instruction))
            found.push_back({row, instruction->target, instruction->kind == InstructionKind::ConditionalJump});
    }
    // Needed by equal_range; being stable, it leaves rows with equal addresses in ascending order.
    std::stable_sort(read.begin(), read.end(), byAddress);
    for (const JumpFrom& jump : found) {
        const int target = targetRow(model, read, jump);
        if (target >= 0)
            jumps.push_back(Jump{jump.row, target, jump.conditional});
    }
    return jumps;
}

std::vector<Arrow> arrowsInView(DisassemblyListModel& model, int firstRow, int lastRow, int maxLanes, int lookAround)
{
    return layoutArrows(firstRow, lastRow, jumpsAround(model, firstRow, lastRow, lookAround), maxLanes);
}
