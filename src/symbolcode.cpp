#include "symbolcode.h"

#include <algorithm>

const SymbolCode::Piece& SymbolCode::_pieceOf(qsizetype index) const
{
    if (pieces.size() == 1)
        return pieces.front();
    const auto after = std::upper_bound(pieces.begin(), pieces.end(), index,
                                        [](qsizetype at, const Piece& piece) { return at < piece.begin; });
    return *(after - 1);
}

elfObjectDisas SymbolCode::at(qsizetype index) const
{
    const Piece& piece = _pieceOf(index);
    return piece.block->instruction(piece.block->part(piece.part), piece.first + uint32_t(index - piece.begin));
}

uint64_t SymbolCode::addressAt(qsizetype index) const
{
    const Piece& piece = _pieceOf(index);
    return piece.block->addressOf(piece.block->part(piece.part), piece.first + uint32_t(index - piece.begin));
}

// Slices that continue the last piece in the same part extend it, so a long
// run decoded in chunks is one piece per chunk at most.
void SymbolCode::_append(const CodeBlock* block, uint32_t part, uint32_t first, uint32_t records)
{
    if (records == 0)
        return;
    const CodeBlock::Part& placed = block->part(part);
    if (count == 0)
        firstStart = block->addressOf(placed, first);
    lastStart = block->addressOf(placed, first + records - 1);
    lastLength = block->sizeOf(first + records - 1);
    if (!pieces.empty()) {
        const Piece& last = pieces.back();
        if (last.block == block && last.part == part && last.first + uint32_t(count - last.begin) == first) {
            count += records;
            return;
        }
    }
    pieces.push_back({block, part, first, count});
    count += records;
}
