#ifndef INSPECTBENCH_H
#define INSPECTBENCH_H

#include <QString>
#include <QStringList>

// The companion tool against the tools its users compare it with, each run a
// child process of its own (output to /dev/null): quarnel-inspect hardening on
// the machine's biggest ELF file (time and peak memory), hardening --dir over
// the program directories (those of PATH) and the library directory of this
// program's own libraries against checksec --dir on the same, and rows of
// node, libjvm, libLLVM-15 and kubectl (or of files) against objdump -d -w.
// Prints the figures with the CPU count; returns 0 when every target is met,
// 2 when one is missed, 1 when a tool cannot be run.
int runInspectBench(const QString& inspectTool, int reps, const QStringList& rowsFiles);

#endif // INSPECTBENCH_H
