#ifndef SYMBOLENTRY_H
#define SYMBOLENTRY_H

#include <cstdint>
#include <optional>

class ElfData;
class elfSymbol;

// What the windows' logic needs of a symbol record, as integers: the index of
// its section (st_shndx, SHN_UNDEF and the reserved indexes included), its
// value and its size.
struct SymbolEntry
{
    uint64_t section = 0;
    uint64_t value = 0;
    uint64_t size = 0;
};

// A record of the model's symbol tables is made from the entry of the same
// index in the file's tables; an entry of a store (made by the reader to name
// code) lies in the section of its store, where its code starts and ends.
// None for a record that is neither, or for a model without the file's view.
std::optional<SymbolEntry> symbolEntryOf(ElfData* data, const elfSymbol* record);

#endif // SYMBOLENTRY_H
