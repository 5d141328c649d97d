#ifndef MACHINEFILES_H
#define MACHINEFILES_H

#include <QString>
#include <QStringList>

// Files of this machine worth measuring, found by walking its system
// directories: the biggest 64-bit ELF file, and a Go program of a size that
// shows how a program of one big code entry opens. Empty where none is found.
struct MachineFiles
{
    QString biggestElf;
    QString goProgram;
};

// Go programs between these sizes (bytes) count; kubectl is preferred, as
// the figures it gives are the ones most often compared.
constexpr qint64 smallestGoProgram = 20 * 1000 * 1000;
constexpr qint64 largestGoProgram = 150 * 1000 * 1000;

MachineFiles findMachineFiles(const QStringList& roots = {QStringLiteral("/usr"), QStringLiteral("/opt")});

#endif // MACHINEFILES_H
