#ifndef NAVIGATION_H
#define NAVIGATION_H

#include "openonce.h"

#include <QList>
#include <QPair>

class CentralWidget;
class QTextStream;

// What finding, going to an address, following a reference and copying rows
// cost in the disassembly window of an open file, in milliseconds unless the
// key says otherwise. Keys: find_all (a find that walks every row and matches
// none), goto_first (the first go-to, which sorts the address index), goto (a
// later go-to), follow, copy (of copy_rows rows), rows, cpus, navigation_peak_kib.
// Returns false with a reason in *error when a step does not land where it should.
bool measureNavigation(CentralWidget* area, Measures* measures, QString* error);

// One line per file, with the targets; returns whether every target was met.
bool printNavigation(QTextStream& out, const QList<QPair<QString, Measures>>& files);

#endif // NAVIGATION_H
