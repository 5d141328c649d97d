#ifndef NAVIGATIONHISTORY_H
#define NAVIGATIONHISTORY_H

#include <QList>

#include <optional>

// A place of the disassembly list, as it stays true when the list is built
// again: the section (its index in the file's section header table, since
// addresses repeat across the sections of an object file and names may
// repeat too) and the address of an instruction; a section or symbol name row is kept by its index among the
// name rows, which follow the file's order. topOffset is how many rows the
// place lay below the top row, so that going back shows it where it was.
struct Place
{
    enum Kind { SectionName, SymbolName, Instruction };

    Kind kind = Instruction;
    int section = -1;
    // Of an instruction; for a name row, its index among the name rows.
    quint64 address = 0;
    int topOffset = 0;

    bool isValid() const { return section >= 0; }
    // The same row, wherever it was on the screen.
    bool operator==(const Place& other) const
    {
        return kind == other.kind && section == other.section && address == other.address;
    }
    bool operator!=(const Place& other) const { return !(*this == other); }
};

// The places visited, to go back and forward through, as a browser keeps them.
class NavigationHistory
{
public:
    // Leaving from for to keeps from to come back to, unless it is already the
    // last place kept, and forgets the way forward. Nothing happens when the
    // two are the same place or from is not valid.
    void visit(const Place& from, const Place& to);
    // The place to show going back (or forward) from current, which is kept for
    // the way the other direction; none at the end of the history.
    std::optional<Place> back(const Place& current);
    std::optional<Place> forward(const Place& current);
    void clear();

private:
    static std::optional<Place> _step(QList<Place>& from, QList<Place>& to, const Place& current);

    // The latest last.
    QList<Place> backList;
    QList<Place> forwardList;
};

#endif // NAVIGATIONHISTORY_H
