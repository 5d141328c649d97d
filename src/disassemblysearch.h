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

// The address an instruction text refers to, as the opcodes library prints it:
// the comment of a RIP-relative operand ("lea 0x2f58(%rip),%rdi  # 0x000040c0")
// or the operand of a direct call or jump ("call 0x00001139", "bnd jmp 0x...").
// False for every other instruction, indirect branches through a register
// included.
bool referencedAddress(const QByteArray& code, quint64* address);

#endif // DISASSEMBLYSEARCH_H
