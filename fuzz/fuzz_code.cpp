// Arbitrary bytes through the readers of the unwind table, the PLT and the Go
// function table, and the map of every executable section, as the section pass
// will run them: the section headers and dynamic symbols decoded from the
// bytes, then each reader on them; then the relocation readers, and the names
// of the places at every section's edges and of every relocation's offset.
// The first bytes are also decoded as code, without a memo of decodings and
// twice through one, and the instructions must be the same. Any crash,
// sanitizer report, leak, hang or difference is a finding.

#include "codemap.h"
#include "decodememo.h"
#include "disasasm.h"
#include "elffile.h"
#include "elfplt.h"
#include "elfrelocs.h"
#include "elftables.h"
#include "elfunwind.h"
#include "gopclntab.h"
#include "parsingelf.h"
#include "targetnames.h"

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <string>

namespace {

// The names of the places at every section's edges and of every relocation's
// offset, through the reader's own view of the file.
void nameTargets(const QByteArray& image, std::vector<SectionCode> code)
{
    Elf64_Ehdr header;
    if (!readFileHeader(image.constData(), static_cast<unsigned long>(image.size()), &header))
        return;
    const ElfFile elf(fileReader(image.constData(), static_cast<unsigned long>(image.size()), header), header);
    const TargetNames names = TargetNames::forFile(elf, std::move(code));
    const SectionTable& sections = elf.sections();
    for (size_t i = 0; i < sections.count(); ++i) {
        const Elf64_Shdr& s = sections.headers[i];
        for (uint64_t address : {s.sh_addr, s.sh_addr + s.sh_size / 2, s.sh_addr + s.sh_size, s.sh_addr - 1})
            names.annotation(address, i);
    }
    for (const SectionRelocations& section : objectRelocations(elf.bytes(), sections)) {
        for (const Relocation& r : section.relocations) {
            formatRelocation(r);
            names.annotation(r.offset, section.section);
        }
    }
    for (const Relocation& r : dynamicRelocations(elf.bytes(), sections)) {
        formatRelocation(r);
        names.annotation(r.offset);
    }
}

// Every fact of each instruction, one after the other.
struct Listing final : InstructionSink
{
    bool take(const DecodedInstruction& instruction) override
    {
        text.append(instruction.text, instruction.textLength);
        const uint64_t facts[] = {instruction.address, instruction.size, instruction.target,
                                  uint64_t(instruction.kind), uint64_t(instruction.targetUse)};
        text.append(reinterpret_cast<const char*>(facts), sizeof facts);
        return true;
    }

    std::string text;
};

std::string listingOf(const uint8_t* bytes, size_t size, DecodeMemo* memo)
{
    Listing listing;
    disas_decode(&listing, bytes, 0x401000, size, size, memo);
    return listing.text;
}

// The first bytes only, so that the decoding doesn't take the time of the
// readers' own runs.
void decodeBothWays(const uint8_t* bytes, size_t size)
{
    size = std::min<size_t>(size, 1024);
    const std::string plain = listingOf(bytes, size, nullptr);
    DecodeMemo memo;
    if (listingOf(bytes, size, &memo) != plain || listingOf(bytes, size, &memo) != plain)
        std::abort();
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* bytes, size_t size)
{
    const QByteArray image = QByteArray::fromRawData(reinterpret_cast<const char*>(bytes), qsizetype(size));
    const ElfTables tables = readElfTables(image);
    const ByteReader file(image.constData(), uint64_t(image.size()));
    const std::vector<UnwindFunction> unwind = unwindFunctions(file, tables.sections, tables.names, tables.relocatable);
    const std::vector<PltEntry> plt =
        pltEntries(file, tables.sections, tables.names, tables.dynamicSymbols, tables.dynamicNames);
    const std::vector<GoFunction> go = goFunctions(file, tables.sections, tables.names);
    std::vector<CodeSymbol> symbols;
    std::vector<CodeSymbol> labels;
    for (size_t i = 0; i < tables.dynamicSymbols.size(); ++i) {
        const Elf64_Sym& s = tables.dynamicSymbols[i];
        (s.st_size ? symbols : labels).push_back({s.st_value, s.st_size, tables.dynamicNames[i]});
    }
    std::vector<SectionCode> mapped;
    for (size_t i = 0; i < tables.sections.size(); ++i) {
        const Elf64_Shdr& s = tables.sections[i];
        if (s.sh_type != SHT_PROGBITS || !(s.sh_flags & SHF_EXECINSTR))
            continue;
        const ByteReader code = file.slice(s.sh_offset, s.sh_size);
        const CodeSection section{tables.names[i], s.sh_addr, s.sh_size, code.at(0, code.size()), code.size()};
        mapped.push_back(SectionCode{i, mapSectionCode(section, symbols, labels, go, plt, unwind)});
    }
    nameTargets(image, std::move(mapped));
    decodeBothWays(bytes, size);
    return 0;
}
