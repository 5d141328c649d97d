#ifndef BYTECOMMANDS_H
#define BYTECOMMANDS_H

#include <QStringList>

#include <cstdio>

// The commands on single bytes of a file: "where FILE OFFSET" and "bytes FILE
// OFFSET COUNT". Runs the command that arguments (the command's name first)
// name and returns its exit status; -1 when they name neither.
int runByteCommand(const QStringList& arguments);
// Their lines of the usage text.
void printByteCommandsUsage(FILE* to);

#endif // BYTECOMMANDS_H
