#include "codeannotations.h"

#include "elffile.h"

#include <elf.h>

#include <algorithm>

#include <utility>

namespace {

// The types whose field holds a distance from the field itself: the place
// they lead to is their symbol plus addend, counted from the end of the
// instruction rather than from the field.
bool countsFromField(uint32_t type)
{
    // Other types, such as R_X86_64_32S, count nothing from the field, so their addend is already
    // the distance from the symbol.
    switch (type) {
    case R_X86_64_PC8:
    case R_X86_64_PC16:
    case R_X86_64_PC32:
    case R_X86_64_PC64:
    case R_X86_64_PLT32:
    case R_X86_64_GOTPCREL:
    case R_X86_64_GOTPCREL64:
    case R_X86_64_GOTPC32:
    case R_X86_64_GOTPC64:
    case R_X86_64_GOTPCRELX:
    case R_X86_64_REX_GOTPCRELX:
    case R_X86_64_TLSGD:
    case R_X86_64_TLSLD:
    case R_X86_64_GOTTPOFF:
    case R_X86_64_GOTPC32_TLSDESC:
        return true;
    default:
        return false;
    }
}

// The types whose field holds a distance from the GOT (the large code model's,
// and their 32-bit kin): the value is added to the GOT's address at run time,
// so the field leads to no place the instruction itself names.
bool countsFromGot(uint32_t type)
{
    switch (type) {
    case R_X86_64_GOT32:
    case R_X86_64_GOT64:
    case R_X86_64_GOTOFF64:
    case R_X86_64_GOTPC32:
    case R_X86_64_GOTPC64:
    case R_X86_64_GOTPLT64:
    case R_X86_64_PLTOFF64:
        return true;
    default:
        return false;
    }
}

QByteArray withDistance(const QByteArray& name, int64_t distance)
{
    if (distance == 0)
        return name;
    // Negating after the cast to unsigned keeps the lowest int64_t defined, where negating the
    // signed value would overflow.
    const uint64_t magnitude = distance < 0 ? 0 - uint64_t(distance) : uint64_t(distance);
    return name + (distance < 0 ? "-0x" : "+0x") + QByteArray::number(qulonglong(magnitude), 16);
}

// The static symbols' places, for following an object's relocations.
std::vector<CodeAnnotations::SymbolPlace> symbolPlaces(const ElfFile& elf)
{
    const std::vector<Elf64_Sym>& entries = elf.symbols(ElfFile::SymbolTable::Static);
    std::vector<CodeAnnotations::SymbolPlace> places;
    places.reserve(entries.size());
    for (const Elf64_Sym& entry : entries) {
        const uint16_t shndx = entry.st_shndx;
        const bool inSection = shndx != SHN_UNDEF && shndx < SHN_LORESERVE && shndx < elf.sectionCount();
        places.push_back({entry.st_value, inSection ? size_t(shndx) : 0, shndx == SHN_UNDEF,
                          ELF64_ST_TYPE(entry.st_info) == STT_SECTION});
    }
    return places;
}

} // namespace

int64_t relocatedDistance(const Relocation& relocation, uint64_t instructionEnd)
{
    // A call at 0x10 has its field at 0x11 and ends at 0x15: an R_X86_64_PLT32 addend of -4 gives
    // -4 + 4 = 0, the symbol itself. The sum is unsigned so that odd addends and offsets wrap
    // instead of overflowing.
    uint64_t distance = uint64_t(relocation.addend);
    if (countsFromField(relocation.type))
        distance += instructionEnd - relocation.offset;
    return int64_t(distance);
}

QByteArray relocatedPlace(const Relocation& relocation, uint64_t instructionEnd)
{
    // "*ABS*", "*UND*", "*unknown*": no place of the file.
    if (relocation.symbol.isEmpty() || relocation.symbol.startsWith('*') || countsFromGot(relocation.type))
        return QByteArray();
    return withDistance(relocation.symbol, relocatedDistance(relocation, instructionEnd));
}

std::unique_ptr<CodeAnnotations> CodeAnnotations::forFile(const ElfFile& elf, std::vector<SectionCode> code,
                                                          std::vector<size_t> stores)
{
    std::unique_ptr<CodeAnnotations> annotations = forFileData(elf, std::move(stores));
    annotations->addCode(std::move(code));
    return annotations;
}

std::unique_ptr<CodeAnnotations> CodeAnnotations::forFileData(const ElfFile& elf, std::vector<size_t> stores)
{
    const ByteReader& file = elf.bytes();
    const SectionTable& sections = elf.sections();
    std::vector<SectionRelocations> relocations;
    std::vector<SymbolPlace> symbols;
    if (elf.relocatable()) {
        for (SectionRelocations& applied : objectRelocations(file, sections)) {
            if (elf.holdsCode(applied.section))
                relocations.push_back(std::move(applied));
        }
        if (!relocations.empty())
            symbols = symbolPlaces(elf);
    }
    auto annotations = std::make_unique<CodeAnnotations>(TargetNames::forFileData(elf), std::move(relocations),
                                                         std::move(stores), std::move(symbols));
    annotations->strings = StringPlaces(file, sections, elf.relocatable());
    return annotations;
}

void CodeAnnotations::addCode(std::vector<SectionCode> code)
{
    targetNames.addCode(std::move(code));
}

CodeAnnotations::CodeAnnotations(TargetNames names, std::vector<SectionRelocations> sectionRelocations,
                                 std::vector<size_t> stores, std::vector<SymbolPlace> symbolPlaces)
    : targetNames(std::move(names)), relocations(std::move(sectionRelocations)), storeSections(std::move(stores)),
      symbols(std::move(symbolPlaces))
{
    std::sort(storeSections.begin(), storeSections.end());
    for (size_t i = 0; i < this->relocations.size(); ++i) {
        const size_t section = this->relocations[i].section;
        if (section >= relocationsOfSection.size())
            relocationsOfSection.resize(section + 1, TargetNames::noSection);
        relocationsOfSection[section] = i;
    }
}

const TargetNames& CodeAnnotations::names() const
{
    return targetNames;
}

size_t CodeAnnotations::sectionOfStore(size_t section) const
{
    return std::binary_search(storeSections.begin(), storeSections.end(), section) ? section : TargetNames::noSection;
}

RelocationRange CodeAnnotations::relocationsAt(size_t section, uint64_t address, uint64_t size) const
{
    if (section >= relocationsOfSection.size() || relocationsOfSection[section] == TargetNames::noSection)
        return RelocationRange{};
    // A range running past the top of the address space is cut at the highest address instead of
    // wrapping to a low end.
    uint64_t end = 0;
    if (__builtin_add_overflow(address, size, &end))
        end = ~uint64_t(0);
    return relocationsIn(relocations[relocationsOfSection[section]].relocations, address, end);
}

QByteArray CodeAnnotations::annotation(size_t section, uint64_t address, uint64_t size, TargetUse use,
                                       uint64_t target) const
{
    const RelocationRange applied = relocationsAt(section, address, size);
    if (applied.empty()) {
        if (use == TargetUse::None)
            return QByteArray();
        QByteArray text = targetNames.annotation(target, section);
        if (use != TargetUse::Branch)
            _appendString(strings.stringAt(target), &text);
        return text;
    }
    QByteArray text;
    const QByteArray place = relocatedPlace(*applied.first, address + size);
    if (!place.isEmpty())
        text = '<' + place + '>';
    for (const Relocation* relocation = applied.first; relocation != applied.last; ++relocation) {
        if (!text.isEmpty())
            text += "  ";
        text += formatRelocation(*relocation);
    }
    // Where the relocation makes the instruction lead, in the object's own sections.
    if (const std::optional<Destination> destination = relocatedDestination(section, address, size))
        _appendString(strings.stringInSection(destination->section, destination->address), &text);
    return text;
}

void CodeAnnotations::_appendString(QByteArrayView string, QByteArray* text)
{
    if (!string.isEmpty())
        *text += (text->isEmpty() ? "\"" : " \"") + escapedString(string, stringAnnotationLength) + '"';
}

std::optional<CodeAnnotations::Destination> CodeAnnotations::relocatedDestination(size_t section, uint64_t address,
                                                                                  uint64_t size) const
{
    const RelocationRange applied = relocationsAt(section, address, size);
    if (applied.empty() || applied.first->symbolIndex >= symbols.size() || countsFromGot(applied.first->type))
        return std::nullopt;
    const SymbolPlace& symbol = symbols[applied.first->symbolIndex];
    if (symbol.section == 0)
        return std::nullopt;
    return Destination{symbol.section, symbol.value + uint64_t(relocatedDistance(*applied.first, address + size))};
}

std::optional<CodeAnnotations::RelocatedSymbol> CodeAnnotations::relocatedSymbol(size_t section, uint64_t address,
                                                                                 uint64_t size) const
{
    const RelocationRange applied = relocationsAt(section, address, size);
    if (applied.empty() || applied.first->symbolIndex == 0 || applied.first->symbolIndex >= symbols.size())
        return std::nullopt;
    return RelocatedSymbol{applied.first->symbolIndex, applied.first->symbol, symbols[applied.first->symbolIndex]};
}
