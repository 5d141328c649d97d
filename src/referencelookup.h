#ifndef REFERENCELOOKUP_H
#define REFERENCELOOKUP_H

#include "codeannotations.h"
#include "codereferences.h"

#include <QByteArray>
#include <QString>

#include <cstdint>
#include <optional>
#include <vector>

class DisassemblyListModel;
class ElfData;
class elfSymbol;

// A place references are asked for: size bytes from address in a section as
// the reference index numbers them (0 outside relocatable objects), and what
// to call it.
struct ReferenceTarget
{
    uint64_t address = 0;
    uint64_t size = 1;
    uint32_t section = 0;
    QString name;
};

// One reference as "References to…" lists it: its source's row in the list
// (-1 when no decoded instruction holds it), the entry that holds it and the
// instruction's text.
struct ReferenceRow
{
    Reference reference;
    int row = -1;
    QString entry;
    QString text;
};

// "call", "jump", "cjump", "read", "write", "addr", "reloc".
QString referenceKindName(ReferenceKind kind);

// Looks up the references of a file's code for the Disassembly list: what a
// row refers to, and each reference as a row of the list. Reads the list's
// model and the index, both of which must outlive it.
class ReferenceLookup
{
public:
    ReferenceLookup(DisassemblyListModel* model, ElfData* data);

    bool hasIndex() const { return index != nullptr; }

    // What a row stands for: an instruction's target when the decoder gave it
    // one, else the instruction itself; a symbol row's whole entry; a
    // section row nothing (false).
    bool targetOfRow(int row, ReferenceTarget* target) const;
    // A symbol row's entry, whatever its instructions refer to.
    bool entryOfRow(int row, ReferenceTarget* target) const;
    // In a relocatable object, the symbol a row's relocation names, when the
    // object does not define it ("printf"); empty otherwise.
    QString undefinedSymbolOfRow(int row) const;
    // Whether a row's instruction leads where its relocation says, in a
    // relocatable object: the relocation names the place and its section.
    bool isRelocatedRow(int row) const;

    // What a typed target stands for: a code entry's name as go-to takes it,
    // else a symbol of the file's tables (a data object), else a hexadecimal
    // address (in the section of the instruction that holds it), as "add" or
    // "face" may be either; false when nothing does.
    bool targetOfText(const QString& text, ReferenceTarget* target) const;
    // A symbol of the file's tables: its bytes, in its section in a
    // relocatable object, where an undefined symbol stands as its index in
    // the static symbol table; elsewhere an undefined one's PLT entry.
    ReferenceTarget targetOfSymbol(const elfSymbol& symbol, int tableIndex) const;

    // The references to target in index order, each placed in the list.
    std::vector<ReferenceRow> rowsTo(const ReferenceTarget& target) const;
    // The calls to a symbol row's entry, and all references to it.
    void countsOfRow(int row, size_t* calls, size_t* all) const;

    // The reference section of a list section (by its index in list order).
    uint32_t referenceSection(int listSection) const;

private:
    int _listSection(uint32_t referenceSection) const;
    bool _relocatedTarget(int row, ReferenceTarget* target) const;
    std::optional<CodeAnnotations::RelocatedSymbol> _relocatedSymbol(int row) const;

    DisassemblyListModel* model;
    ElfData* elf;
    const ReferenceIndex* index;
    bool relocatable = false;
    std::vector<uint32_t> sections; // of each list section
};

#endif // REFERENCELOOKUP_H
