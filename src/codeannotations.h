#ifndef CODEANNOTATIONS_H
#define CODEANNOTATIONS_H

#include "bytereader.h"
#include "disasasm.h"
#include "elfrelocs.h"
#include "elfsections.h"
#include "stringfinder.h"
#include "targetnames.h"

#include <QByteArray>

#include <cstdint>
#include <memory>
#include <optional>
#include <vector>

// What the Disassembly writes after an instruction, in objdump's form: the
// place its target is, named ("<printf@plt>", "<completed.0>",
// "<free@GLIBC_2.2.5>"), and in a relocatable object the relocations that will
// fill its bytes in, after the name of the place they make it lead to
// ("<printf>  R_X86_64_PLT32 printf-0x4"). Built once when the file is read;
// each annotation is made when its row is shown.
class ElfFile;

class CodeAnnotations
{
public:
    // code: the named entries of each code section; stores: the section index
    // of each code store.
    static std::unique_ptr<CodeAnnotations> forFile(const ElfFile& elf, std::vector<SectionCode> code,
                                                    std::vector<size_t> stores);
    // The same before the code is mapped, as TargetNames::forFileData makes
    // the names; addCode completes them.
    static std::unique_ptr<CodeAnnotations> forFileData(const ElfFile& elf, std::vector<size_t> stores);
    void addCode(std::vector<SectionCode> code);
    // Where a relocatable object's symbols lie: their section index (0 for
    // none) and value, by symbol index.
    struct SymbolPlace
    {
        uint64_t value = 0;
        size_t section = 0;
        bool undefined = false;
        bool sectionSymbol = false;
    };
    // The symbol the first relocation of an instruction names: its index in
    // the static symbol table, its name and where it lies.
    struct RelocatedSymbol
    {
        uint32_t index = 0;
        QByteArray name;
        SymbolPlace place;
    };
    // A place in a section of the file.
    struct Destination
    {
        size_t section = 0;
        uint64_t address = 0;
    };

    CodeAnnotations(TargetNames names, std::vector<SectionRelocations> relocations,
                    std::vector<size_t> stores, std::vector<SymbolPlace> symbols = {});

    const TargetNames& names() const;
    // The section when it has a code store; TargetNames::noSection for any other.
    size_t sectionOfStore(size_t section) const;
    // The relocations that apply to [address, address + size) of a code
    // section of a relocatable object; none in a linked file.
    RelocationRange relocationsAt(size_t section, uint64_t address, uint64_t size) const;
    // The annotation of an instruction of that section, or empty: with a
    // relocation, the place it makes the instruction lead to, then each
    // relocation; else the named target, when the decoder gave one. When the
    // instruction reads or takes the address of a string (in an object, where
    // its relocation makes it lead), the string from there follows, quoted and
    // escaped, cut past stringAnnotationLength characters.
    QByteArray annotation(size_t section, uint64_t address, uint64_t size, TargetUse use, uint64_t target) const;
    // Where the first relocation of such an instruction makes it lead, when
    // its symbol lies in a section of the file.
    std::optional<Destination> relocatedDestination(size_t section, uint64_t address, uint64_t size) const;
    // The symbol the first relocation of such an instruction names, when the
    // static symbol table has it.
    std::optional<RelocatedSymbol> relocatedSymbol(size_t section, uint64_t address, uint64_t size) const;

    static constexpr int stringAnnotationLength = 60;

private:
    // After the annotation text, the string, quoted, when there is one.
    static void _appendString(QByteArrayView string, QByteArray* text);

    TargetNames targetNames;
    StringPlaces strings;
    std::vector<SectionRelocations> relocations;
    // Index into relocations by section index, or noSection.
    std::vector<size_t> relocationsOfSection;
    // Ascending.
    std::vector<size_t> storeSections;
    std::vector<SymbolPlace> symbols;
};

// How far from its symbol the place a relocation makes its instruction lead
// to lies: a PC-relative one counts from the end of the instruction, any other
// one from nothing.
int64_t relocatedDistance(const Relocation& relocation, uint64_t instructionEnd);

// The place a relocation makes its instruction lead to, as a name of its
// symbol: a PC-relative one counts from the end of the instruction
// ("printf" for "printf-0x4" in a call), any other one from nothing
// ("table+0x8"). Empty for symbol 0, for a symbol the table lacks, and for
// the types whose field is a distance from the GOT (GOT64, GOTOFF64,
// GOTPC64, PLTOFF64 and their kin), which lead to no place themselves.
QByteArray relocatedPlace(const Relocation& relocation, uint64_t instructionEnd);

#endif // CODEANNOTATIONS_H
