#ifndef ROWSCOMMAND_H
#define ROWSCOMMAND_H

#include "inspectcommon.h"

class DisassemblyListModel;

// The Disassembly's rows of the list, or the part that options.section and
// options.entry name: SECTION<TAB>ENTRY<TAB>ADDRESS<TAB>BYTES<TAB>TEXT<TAB>
// ANNOTATION per row, the entry's name on its own row only (on every one of its
// instructions with options.repeatEntry), or one JSON object per row with
// options.json. Pieces of rows are formatted on every CPU and written in order
// through standard output's buffer. Returns exitRefused, with the reason on
// standard error, when the section or entry asked for is not in the list.
int printRows(const DisassemblyListModel& list, const Inspect::Options& options);

#endif // ROWSCOMMAND_H
