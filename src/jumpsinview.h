#ifndef JUMPSINVIEW_H
#define JUMPSINVIEW_H

#include "jumparrows.h"

#include <vector>

class DisassemblyListModel;

// The jumps the gutter beside the disassembly list draws for the rows shown,
// read from the rows near them and never from the whole list.
//
// A jump is a direct jump or conditional jump whose target is decoded code of
// its own section. The jumps taken are those of the instructions from
// lookAround rows above the first row shown to lookAround rows below the
// last: a jump from farther away that lands in the view or passes through it
// gets no arrow. A target is the row, among those read, of the instruction
// starting at its address nearest the jump, so that a loop in one of two
// symbols sharing code stays in its own; failing that, the row the list finds
// for the address in the jump's section.
const int jumpLookAroundRows = 2048;

std::vector<Jump> jumpsAround(DisassemblyListModel& model, int firstRow, int lastRow,
                              int lookAround = jumpLookAroundRows);

// The arrows of those jumps for the rows firstRow to lastRow, in lanes (see layoutArrows).
std::vector<Arrow> arrowsInView(DisassemblyListModel& model, int firstRow, int lastRow, int maxLanes,
                                int lookAround = jumpLookAroundRows);

#endif // JUMPSINVIEW_H
