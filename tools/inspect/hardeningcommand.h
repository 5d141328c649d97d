#ifndef HARDENINGCOMMAND_H
#define HARDENINGCOMMAND_H

#include "inspectcommon.h"

// The hardening summary of each file (and of every 64-bit ELF file under
// options.directory, recursively, in path order), read through the light
// path: the headers, the dynamic section, the notes and the symbol tables,
// mapped rather than read whole. One file's lines are NAME<TAB>VALUE<TAB>
// EVIDENCE; with several files each line starts with the file's path. With
// options.json, one JSON object per file. Returns the worst exit code over
// the files.
int runHardening(const QStringList& files, const Inspect::Options& options);

#endif // HARDENINGCOMMAND_H
