#ifndef ELFPLT_H
#define ELFPLT_H

#include <QByteArray>
#include <elf.h>

#include <cstdint>
#include <vector>

class ByteReader;

// One named entry of a procedure linkage table.
struct PltEntry
{
    uint64_t address = 0;
    uint64_t size = 0;
    QByteArray name;
};

// The entries of ".plt", ".plt.sec", ".plt.got" (and the older ".plt.bnd") named
// as objdump names them: each entry's indirect jump (jmp *disp(%rip), also behind
// endbr64 or a bnd prefix) reads a GOT slot, and the dynamic relocation of that
// slot (R_X86_64_JUMP_SLOT or GLOB_DAT, also IRELATIVE and TLSDESC) gives the
// dynamic symbol whose name, with "+0xADDEND" for a non-zero addend and then
// "@plt", names the entry ("*ABS*" for symbol 0). Entries without such a jump or
// relocation (the first, lazy-binding entry of ".plt") are left out, and so is
// every entry of a file without dynamic symbols.
// sections and names: host-order copies of the section headers and their names;
// dynamicSymbols and dynamicNames: the ".dynsym" entries and their names.
// Returns the entries by ascending address.
std::vector<PltEntry> pltEntries(const ByteReader& file, const std::vector<Elf64_Shdr>& sections,
                                 const std::vector<QByteArray>& names, const std::vector<Elf64_Sym>& dynamicSymbols,
                                 const std::vector<QByteArray>& dynamicNames);

#endif // ELFPLT_H
