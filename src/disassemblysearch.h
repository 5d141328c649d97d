#ifndef DISASSEMBLYSEARCH_H
#define DISASSEMBLYSEARCH_H

#include <QByteArray>
#include <QString>

// Finding text in the disassembly list without formatting its rows: the rows'
// own bytes (names, instruction texts) are compared with a needle folded once.
// Folding is ASCII only: instruction texts are ASCII, and a name's other bytes
// must match as typed.

// The needle as the comparisons below expect it: UTF-8, ASCII letters in lower case.
QByteArray foldedNeedle(const QString& text);

// Whether the size bytes at text contain the folded needle, ASCII case ignored.
// An empty needle is contained in everything.
bool containsFolded(const char* text, qsizetype size, const QByteArray& needle);

#endif // DISASSEMBLYSEARCH_H
