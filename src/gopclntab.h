#ifndef GOPCLNTAB_H
#define GOPCLNTAB_H

#include <QByteArray>
#include <elf.h>

#include <cstdint>
#include <vector>

class ByteReader;

// One function of a Go program as the runtime's function table gives it: its
// entry address, its extent up to the next function's entry (the last one's up
// to the end of the code that the table states), and its name ("main.main").
struct GoFunction
{
    uint64_t address = 0;
    uint64_t size = 0;
    QByteArray name;

    bool operator==(const GoFunction& other) const
    {
        return address == other.address && size == other.size && name == other.name;
    }
};

// The layouts of the table, told apart by the magic number of its header: that
// of Go 1.2 to 1.15, of 1.16 and 1.17, of 1.18 and 1.19, and of 1.20 on.
enum class GoTableLayout { None, Go12, Go116, Go118, Go120 };

struct GoTable
{
    GoTableLayout layout = GoTableLayout::None;
    std::vector<GoFunction> functions;
};

// Whether bytes start with the header of a table for x86-64: a known magic, both
// pad bytes 0, an instruction quantum of 1 and 8-byte pointers, at least one
// function, and the tables the header places (the function table with its end
// entry, and the names) inside bytes.
bool isGoTableHeader(const ByteReader& bytes);

// The functions of the table at the first byte of table, by ascending address.
// Entries of Go 1.18 on count from the start of the text that the header states;
// where the header leaves it 0 (a field a dynamic relocation fills in),
// textFallback stands in for it. A header that does not check out gives no
// layout and no functions.
GoTable readGoTable(const ByteReader& table, uint64_t textFallback);

// The Go functions of a file: from its section ".gopclntab" (".data.rel.ro.gopclntab"
// in a position-independent program), or, where no section has that name (a file
// whose names are stripped or changed), from the first header that checks out in
// its allocated data sections, searched at every fourth byte. sections and names
// are host-order copies of the section headers and their names.
std::vector<GoFunction> goFunctions(const ByteReader& file, const std::vector<Elf64_Shdr>& sections,
                                    const std::vector<QByteArray>& names);

#endif // GOPCLNTAB_H
