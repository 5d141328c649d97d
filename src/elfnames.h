#ifndef ELFNAMES_H
#define ELFNAMES_H

#include "bytereader.h"
#include "elfsections.h"

#include <QByteArray>

#include <atomic>
#include <cstdint>

// Real symbol names stay far below this (the longest C++ names run to about a
// kilobyte); a hostile table whose entries start at every byte of one long string
// would otherwise cost the string's length once per entry.
constexpr uint64_t longestName = 4096;

// The bytes of names one reading of a file may copy, all its tables together:
// real files copy a small part of their size, while entries at distinct
// offsets of a long string without a NUL would copy longestName bytes each.
// Once spent, names are cut to what is left of it, then empty. Shared by the
// threads of one reading.
class NameBudget
{
public:
    explicit NameBudget(const ByteReader& file) : left(2 * file.size() + (1u << 20)) {}
    NameBudget(const NameBudget&) = delete;
    NameBudget& operator=(const NameBudget&) = delete;

    // Takes up to wanted bytes; returns how many were granted.
    uint64_t take(uint64_t wanted);
    // text, or as much of it as the budget still grants.
    QByteArray charged(const QByteArray& text);

private:
    std::atomic<uint64_t> left;
};

// The names of one string table, every reader's way to them. Entries that
// share a name offset share one copy of the name, so that many entries over
// one long string cost its length once, not once per entry. The names of the
// offsets seen last are kept in a few slots, each for the offsets that fall
// to it: real tables seldom repeat an offset, so a table of every offset would
// cost more than the names. Each name read anew is paid from the budget; one
// table's reader is used by one thread.
class NameTable
{
public:
    NameTable(const ByteReader& file, const FileRange& table, NameBudget* budget);
    // The same over a table given as its own reader, whose offsets count from
    // its start (a slice of the file).
    NameTable(const ByteReader& strings, NameBudget* budget);

    // A name starting outside its string table is empty; one without a
    // terminator inside the table is cut at the table's end (the table itself
    // ends at the file's), and one longer than longestName is cut there.
    QByteArray name(uint64_t offset);

private:
    static constexpr int slotBits = 6;

    struct Slot
    {
        uint64_t offset = 0;
        QByteArray name;
        bool used = false;
    };

    const ByteReader file;
    FileRange range;
    NameBudget* budget;
    Slot recent[1 << slotBits];
};

#endif // ELFNAMES_H
