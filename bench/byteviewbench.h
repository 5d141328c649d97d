#ifndef BYTEVIEWBENCH_H
#define BYTEVIEWBENCH_H

#include <QStringList>

// The byte view over each file (by default the machine's biggest ELF file):
// layout and first paint, a jump from the first row to the last, a page step,
// the heap it keeps of its own; then a byte pattern found over 100 MB, at 1 and
// at all CPUs. Returns 0 when every target is met, 2 otherwise.
int runByteView(const QStringList& files, int reps);

#endif // BYTEVIEWBENCH_H
