#include "byteplaces.h"

#include "elfdata.h"
#include "elffile.h"
#include "elfsymbolmodel.h"
#include "hexnumber.h"

#include <algorithm>
#include <iterator>

namespace {

struct Field
{
    uint8_t offset;
    uint8_t size;
    const char* name;
};

const Field identFields[] = {
    {0, 1, "e_ident[EI_MAG0]"},    {1, 1, "e_ident[EI_MAG1]"},       {2, 1, "e_ident[EI_MAG2]"},
    {3, 1, "e_ident[EI_MAG3]"},    {4, 1, "e_ident[EI_CLASS]"},      {5, 1, "e_ident[EI_DATA]"},
    {6, 1, "e_ident[EI_VERSION]"}, {7, 1, "e_ident[EI_OSABI]"},      {8, 1, "e_ident[EI_ABIVERSION]"},
    {9, 7, "e_ident[EI_PAD]"},     {16, 2, "e_type"},                {18, 2, "e_machine"},
    {20, 4, "e_version"},          {24, 8, "e_entry"},               {32, 8, "e_phoff"},
    {40, 8, "e_shoff"},            {48, 4, "e_flags"},               {52, 2, "e_ehsize"},
    {54, 2, "e_phentsize"},        {56, 2, "e_phnum"},               {58, 2, "e_shentsize"},
    {60, 2, "e_shnum"},            {62, 2, "e_shstrndx"},
};
const Field programFields[] = {
    {0, 4, "p_type"},    {4, 4, "p_flags"},   {8, 8, "p_offset"},  {16, 8, "p_vaddr"},
    {24, 8, "p_paddr"},  {32, 8, "p_filesz"}, {40, 8, "p_memsz"},  {48, 8, "p_align"},
};
const Field sectionFields[] = {
    {0, 4, "sh_name"},  {4, 4, "sh_type"},  {8, 8, "sh_flags"},      {16, 8, "sh_addr"},     {24, 8, "sh_offset"},
    {32, 8, "sh_size"}, {40, 4, "sh_link"}, {44, 4, "sh_info"},      {48, 8, "sh_addralign"}, {56, 8, "sh_entsize"},
};
const Field symbolFields[] = {
    {0, 4, "st_name"}, {4, 1, "st_info"}, {5, 1, "st_other"}, {6, 2, "st_shndx"}, {8, 8, "st_value"}, {16, 8, "st_size"},
};
const Field relaFields[] = {{0, 8, "r_offset"}, {8, 8, "r_info"}, {16, 8, "r_addend"}};
const Field relFields[] = {{0, 8, "r_offset"}, {8, 8, "r_info"}};
const Field dynamicFields[] = {{0, 8, "d_tag"}, {8, 8, "d_un"}};

template<size_t N>
const char* fieldAt(const Field (&fields)[N], uint64_t at)
{
    for (const Field& field : fields) {
        if (at >= field.offset && at < uint64_t(field.offset) + field.size)
            return field.name;
    }
    return "";
}

QString hex(uint64_t value)
{
    return HexNumber::format(value);
}

QString plusOffset(uint64_t delta)
{
    return delta == 0 ? QString() : QStringLiteral("+") + hex(delta);
}

// More levels than this of one kind (segments or sections over one byte, in
// a hostile file) are counted, not listed.
const int levelsListed = 8;

void addLevel(QList<ByteLevel>* levels, const char* kind, const QString& text)
{
    levels->append(ByteLevel{QByteArray(kind), text});
}

} // namespace

const char* fileHeaderField(uint64_t at)
{
    return fieldAt(identFields, at);
}

const char* programHeaderField(uint64_t at)
{
    return fieldAt(programFields, at);
}

const char* sectionHeaderField(uint64_t at)
{
    return fieldAt(sectionFields, at);
}

QString programTypeName(uint32_t type)
{
    switch (type) {
    case PT_NULL: return QStringLiteral("NULL");
    case PT_LOAD: return QStringLiteral("LOAD");
    case PT_DYNAMIC: return QStringLiteral("DYNAMIC");
    case PT_INTERP: return QStringLiteral("INTERP");
    case PT_NOTE: return QStringLiteral("NOTE");
    case PT_SHLIB: return QStringLiteral("SHLIB");
    case PT_PHDR: return QStringLiteral("PHDR");
    case PT_TLS: return QStringLiteral("TLS");
    case PT_GNU_EH_FRAME: return QStringLiteral("GNU_EH_FRAME");
    case PT_GNU_STACK: return QStringLiteral("GNU_STACK");
    case PT_GNU_RELRO: return QStringLiteral("GNU_RELRO");
    case PT_GNU_PROPERTY: return QStringLiteral("GNU_PROPERTY");
    default: return hex(type);
    }
}

QString BytePlace::oneLine() const
{
    QStringList texts;
    for (const ByteLevel& level : levels) {
        // A field names its entry already.
        if (level.kind == "entry" && &level != &levels.back() && (&level + 1)->kind == "field")
            continue;
        texts.append(level.text);
    }
    return texts.join(QStringLiteral("  ›  "));
}

namespace {

// The bytes in the order the file's identification declares, for the tables'
// entries read below.
ByteReader inFileOrder(const ByteReader& file)
{
    uint8_t order = ELFDATA2LSB;
    file.u8(EI_DATA, &order);
    return ByteReader(reinterpret_cast<const char*>(file.at(0, file.size())), file.size(), order == ELFDATA2MSB);
}

} // namespace

BytePlaces::BytePlaces(const ByteReader& file, const ElfData* data)
    : bytes(inFileOrder(file)), elfData(data), fileLayout(FileLayout::read(file)), map(FileRegions::of(file, fileLayout))
{
}

BytePlaces::~BytePlaces() = default;

QString BytePlaces::_sectionName(size_t index) const
{
    return index < fileLayout.sectionNames.size() ? QString::fromUtf8(fileLayout.sectionNames[index]) : QString();
}

BytePlace BytePlaces::describe(uint64_t offset) const
{
    BytePlace place;
    if (offset >= bytes.size())
        return place;
    const uint64_t size = bytes.size();
    uint64_t start = 0;
    uint64_t end = 0;
    int segments = 0;
    for (size_t i = 0; i < fileLayout.programs.size(); ++i) {
        if (!fileLayout.segmentBytes(i, size, &start, &end) || offset < start || offset >= end)
            continue;
        if (++segments > levelsListed)
            continue;
        const Elf64_Phdr& program = fileLayout.programs[i];
        addLevel(&place.levels, "segment",
                 QStringLiteral("segment %1 (%2) +%3, address %4")
                     .arg(i)
                     .arg(programTypeName(program.p_type), hex(offset - start), hex(program.p_vaddr + (offset - start))));
    }
    if (segments > levelsListed)
        addLevel(&place.levels, "segment", QStringLiteral("and %1 more segments").arg(segments - levelsListed));
    _headerLevels(offset, &place);
    int sections = 0;
    for (size_t i = 0; i < fileLayout.sections.size(); ++i) {
        if (!fileLayout.sectionBytes(i, size, &start, &end) || offset < start || offset >= end)
            continue;
        if (++sections > levelsListed)
            continue;
        _sectionLevels(i, offset, &place);
    }
    if (sections > levelsListed)
        addLevel(&place.levels, "section", QStringLiteral("and %1 more sections").arg(sections - levelsListed));
    if (place.levels.isEmpty())
        addLevel(&place.levels, "uncovered", QStringLiteral("no header, segment or section covers this byte"));
    return place;
}

// The file header, and the entry and field of a header table. Tables that
// overlap each other or the file header all say so.
void BytePlaces::_headerLevels(uint64_t offset, BytePlace* place) const
{
    if (!fileLayout.hasHeader)
        return;
    const Elf64_Ehdr& h = fileLayout.header;
    if (offset < sizeof(Elf64_Ehdr)) {
        addLevel(&place->levels, "header", QStringLiteral("file header"));
        addLevel(&place->levels, "field", QString::fromLatin1(fileHeaderField(offset)));
        place->record = BytePlace::FileHeader;
    }
    const uint64_t size = bytes.size();
    if (offset >= h.e_phoff && offset < fileLayout.programTableEnd(size) && h.e_phentsize != 0) {
        const uint64_t index = (offset - h.e_phoff) / h.e_phentsize;
        const uint64_t at = (offset - h.e_phoff) % h.e_phentsize;
        const QString type =
            index < fileLayout.programs.size() ? QStringLiteral(" (") + programTypeName(fileLayout.programs[index].p_type) + ')' : QString();
        const QString entry = QStringLiteral("program header %1").arg(index);
        addLevel(&place->levels, "header", QStringLiteral("program header table"));
        addLevel(&place->levels, "entry", entry + type);
        const char* field = programHeaderField(at);
        addLevel(&place->levels, "field",
                 *field ? QString::fromLatin1(field) + QStringLiteral(" of ") + entry
                        : QStringLiteral("padding of ") + entry);
        place->record = BytePlace::ProgramHeader;
        place->recordIndex = size_t(index);
    }
    if (offset >= h.e_shoff && offset < fileLayout.sectionTableEnd(size) && h.e_shentsize != 0) {
        const uint64_t index = (offset - h.e_shoff) / h.e_shentsize;
        const uint64_t at = (offset - h.e_shoff) % h.e_shentsize;
        const QString name = _sectionName(size_t(index));
        const QString entry = QStringLiteral("section header %1").arg(index) +
                              (name.isEmpty() ? QString() : QStringLiteral(" (") + name + ')');
        addLevel(&place->levels, "header", QStringLiteral("section header table"));
        addLevel(&place->levels, "entry", entry);
        const char* field = sectionHeaderField(at);
        addLevel(&place->levels, "field",
                 *field ? QString::fromLatin1(field) + QStringLiteral(" of ") + entry
                        : QStringLiteral("padding of ") + entry);
        place->record = BytePlace::SectionHeader;
        place->recordIndex = size_t(index);
    }
}

uint64_t BytePlaces::_sectionAddress(size_t index, uint64_t offset) const
{
    const Elf64_Shdr& section = fileLayout.sections[index];
    return section.sh_addr + (offset - section.sh_offset);
}

void BytePlaces::_sectionLevels(size_t index, uint64_t offset, BytePlace* place) const
{
    const Elf64_Shdr& section = fileLayout.sections[index];
    const bool loaded = (section.sh_flags & SHF_ALLOC) != 0;
    const uint64_t address = _sectionAddress(index, offset);
    const QString name = _sectionName(index);
    QString text = QStringLiteral("section %1").arg(index) + (name.isEmpty() ? QString() : QStringLiteral(" (") + name + ')') +
                   QStringLiteral(" +") + hex(offset - section.sh_offset);
    if (loaded)
        text += QStringLiteral(", address ") + hex(address);
    addLevel(&place->levels, "section", text);
    _tableEntryLevels(index, offset, &place->levels);
    if (!loaded)
        return;
    _symbolLevel(index, address, &place->levels);
    if (ElfFile::holdsCode(section, fileLayout.sectionNames[index]))
        _instructionLevel(index, address, place);
}

// The entry and field of a symbol, relocation or dynamic table.
void BytePlaces::_tableEntryLevels(size_t index, uint64_t offset, QList<ByteLevel>* levels) const
{
    const Elf64_Shdr& section = fileLayout.sections[index];
    const char* noun = nullptr;
    uint64_t entrySize = 0;
    const char* (*field)(uint64_t) = nullptr;
    switch (section.sh_type) {
    case SHT_SYMTAB:
    case SHT_DYNSYM:
        noun = "symbol";
        entrySize = sizeof(Elf64_Sym);
        field = [](uint64_t at) { return fieldAt(symbolFields, at); };
        break;
    case SHT_RELA:
        noun = "relocation";
        entrySize = sizeof(Elf64_Rela);
        field = [](uint64_t at) { return fieldAt(relaFields, at); };
        break;
    case SHT_REL:
        noun = "relocation";
        entrySize = sizeof(Elf64_Rel);
        field = [](uint64_t at) { return fieldAt(relFields, at); };
        break;
    case SHT_DYNAMIC:
        noun = "dynamic entry";
        entrySize = sizeof(Elf64_Dyn);
        field = [](uint64_t at) { return fieldAt(dynamicFields, at); };
        break;
    default:
        return;
    }
    const uint64_t into = offset - section.sh_offset;
    const uint64_t entry = into / entrySize;
    QString text = QStringLiteral("%1 %2 of %3").arg(QLatin1String(noun)).arg(entry).arg(_sectionName(index));
    // A symbol's name, or the name of the symbol a relocation refers to.
    QString name;
    if (section.sh_type == SHT_SYMTAB || section.sh_type == SHT_DYNSYM)
        name = _symbolName(index, entry);
    else if (section.sh_type == SHT_RELA || section.sh_type == SHT_REL)
        name = _symbolName(section.sh_link, bytes.u64At(section.sh_offset + entry * entrySize + 8) >> 32);
    if (!name.isEmpty())
        text += QStringLiteral(" (") + name + ')';
    addLevel(levels, "entry", text);
    const char* fieldName = field(into % entrySize);
    if (*fieldName)
        addLevel(levels, "field",
                 QString::fromLatin1(fieldName) + QStringLiteral(" of %1 %2").arg(QLatin1String(noun)).arg(entry));
}

// The name of entry symbol of the symbol table at index, from the string
// table it links to; empty for the null symbol and for what lies outside.
QString BytePlaces::_symbolName(size_t index, uint64_t symbol) const
{
    if (index == 0 || index >= fileLayout.sections.size() || symbol == 0)
        return QString();
    const Elf64_Shdr& table = fileLayout.sections[index];
    if ((table.sh_type != SHT_SYMTAB && table.sh_type != SHT_DYNSYM) || table.sh_link >= fileLayout.sections.size()
        || symbol >= table.sh_size / sizeof(Elf64_Sym))
        return QString();
    uint32_t nameOffset = 0;
    if (!bytes.u32(table.sh_offset + symbol * sizeof(Elf64_Sym), &nameOffset))
        return QString();
    const Elf64_Shdr& strings = fileLayout.sections[table.sh_link];
    const ByteReader names = bytes.slice(strings.sh_offset, strings.sh_size);
    uint64_t length = 0;
    const char* name = names.string(nameOffset, names.size(), &length);
    return QString::fromUtf8(name, qsizetype(length));
}

const BytePlaces::NamedSymbol* BytePlaces::_symbolAt(size_t section, uint64_t address) const
{
    if (!symbolsRead) {
        symbolsRead = true;
        if (const ElfFile* elf = elfData ? elfData->file() : nullptr) {
            // The records share their names; the decoded entries, index for
            // index, give the numbers.
            const bool statics = !elfData->getSymbols()->isEmpty();
            const QList<elfSymbol*>& records = statics ? *elfData->getSymbols() : *elfData->getDynSymbols();
            const std::vector<Elf64_Sym>& entries =
                elf->symbols(statics ? ElfFile::SymbolTable::Static : ElfFile::SymbolTable::Dynamic);
            for (size_t i = 0; i < entries.size() && i < size_t(records.size()); ++i) {
                const Elf64_Sym& entry = entries[i];
                const QByteArray& name = records[qsizetype(i)]->name;
                const unsigned type = ELF64_ST_TYPE(entry.st_info);
                if (name.isEmpty() || type == STT_SECTION || type == STT_FILE || entry.st_shndx == SHN_UNDEF
                    || entry.st_shndx >= SHN_LORESERVE)
                    continue;
                symbols.push_back({entry.st_value, entry.st_size, entry.st_shndx, name});
            }
        }
        std::stable_sort(symbols.begin(), symbols.end(), [](const NamedSymbol& a, const NamedSymbol& b) {
            return a.section != b.section ? a.section < b.section : a.address < b.address;
        });
    }
    const auto after = std::upper_bound(symbols.begin(), symbols.end(), std::make_pair(uint32_t(section), address),
                                        [](const std::pair<uint32_t, uint64_t>& key, const NamedSymbol& s) {
                                            return key.first != s.section ? key.first < s.section : key.second < s.address;
                                        });
    // The nearest sized symbol that holds the address, among the few before
    // it; else the nearest symbol of the section before it.
    const NamedSymbol* nearest = nullptr;
    int looked = 0;
    for (auto at = after; at != symbols.begin() && looked < 64; ++looked) {
        --at;
        if (at->section != section)
            break;
        if (!nearest)
            nearest = &*at;
        if (at->size != 0 && address - at->address < at->size)
            return &*at;
    }
    return nearest;
}

void BytePlaces::_symbolLevel(size_t section, uint64_t address, QList<ByteLevel>* levels) const
{
    // An object's symbols count from their section's start, as its addresses do.
    if (const NamedSymbol* symbol = _symbolAt(section, address))
        addLevel(levels, "symbol", QString::fromUtf8(symbol->name) + plusOffset(address - symbol->address));
}

const std::vector<BytePlaces::CodeSpan>& BytePlaces::_codeSpans(uint32_t section) const
{
    auto found = codeSpans.find(section);
    if (found != codeSpans.end())
        return *found;
    std::vector<CodeSpan> spans;
    const ElfSymbolModel* model = elfData->getSymbolsBySection(section);
    for (elfSymbol* symbol : model->getKeysByAddress()) {
        const SymbolCode* code = model->getASMCode(symbol);
        if (code && !code->isEmpty())
            spans.push_back({code->firstAddress(), code->lastAddress() + uint64_t(code->lastSize()), code});
    }
    std::stable_sort(spans.begin(), spans.end(), [](const CodeSpan& a, const CodeSpan& b) { return a.start < b.start; });
    return *codeSpans.insert(section, std::move(spans));
}

void BytePlaces::_instructionLevel(size_t section, uint64_t address, BytePlace* place) const
{
    const uint32_t store = uint32_t(section);
    if (!elfData || store == 0 || !elfData->getSymbolsBySection(store))
        return;
    const std::vector<CodeSpan>& spans = _codeSpans(store);
    auto after = std::upper_bound(spans.begin(), spans.end(), address,
                                  [](uint64_t at, const CodeSpan& span) { return at < span.start; });
    // Spans rarely overlap; a few before the address are enough to find the one that holds it.
    for (int looked = 0; after != spans.begin() && looked < 16; ++looked) {
        --after;
        if (address >= after->end)
            continue;
        const SymbolCode& code = *after->code;
        qsizetype low = 0;
        qsizetype high = code.size();
        while (high - low > 1) {
            const qsizetype middle = low + (high - low) / 2;
            (code.addressAt(middle) <= address ? low : high) = middle;
        }
        const uint64_t start = code.addressAt(low);
        if (address < start || address - start >= uint64_t(code.sizeAt(low)))
            continue;
        const elfObjectDisas instruction = code.at(low);
        addLevel(&place->levels, "instruction",
                 hex(start) + QStringLiteral(": ") + QString::fromUtf8(instruction.code.data(), instruction.code.size()));
        place->codeSection = store;
        place->instructionAddress = start;
        return;
    }
}

ByteRange BytePlaces::identificationBytes() const
{
    return ByteRange{0, std::min<uint64_t>(EI_NIDENT, bytes.size())};
}

ByteRange BytePlaces::recordBytes(BytePlace::Record record, size_t index) const
{
    const Elf64_Ehdr& h = fileLayout.header;
    uint64_t start = 0;
    uint64_t size = 0;
    switch (record) {
    case BytePlace::FileHeader:
        size = sizeof(Elf64_Ehdr);
        break;
    case BytePlace::ProgramHeader:
        if (index >= fileLayout.programs.size())
            return ByteRange{};
        start = h.e_phoff + index * h.e_phentsize;
        size = h.e_phentsize;
        break;
    case BytePlace::SectionHeader:
        if (index >= fileLayout.sections.size())
            return ByteRange{};
        start = h.e_shoff + index * h.e_shentsize;
        size = h.e_shentsize;
        break;
    case BytePlace::NoRecord:
        return ByteRange{};
    }
    if (start >= bytes.size())
        return ByteRange{};
    return ByteRange{start, std::min(size, bytes.size() - start)};
}

ByteRange BytePlaces::sectionBytes(size_t index) const
{
    uint64_t start = 0;
    uint64_t end = 0;
    if (!fileLayout.sectionBytes(index, bytes.size(), &start, &end))
        return ByteRange{};
    return ByteRange{start, end - start};
}

ByteRange BytePlaces::segmentBytes(size_t index) const
{
    uint64_t start = 0;
    uint64_t end = 0;
    if (!fileLayout.segmentBytes(index, bytes.size(), &start, &end))
        return ByteRange{};
    return ByteRange{start, end - start};
}

std::optional<ByteRange> BytePlaces::symbolBytes(size_t sectionIndex, uint64_t value, uint64_t size) const
{
    if (sectionIndex == 0 || sectionIndex >= fileLayout.sections.size())
        return std::nullopt;
    const Elf64_Shdr& section = fileLayout.sections[sectionIndex];
    if (section.sh_type == SHT_NOBITS)
        return std::nullopt;
    const uint64_t base = fileLayout.relocatable ? 0 : section.sh_addr;
    if (value < base || value - base >= section.sh_size)
        return std::nullopt;
    if (section.sh_offset >= bytes.size() || value - base >= bytes.size() - section.sh_offset)
        return std::nullopt;
    const uint64_t start = section.sh_offset + (value - base);
    const uint64_t room = std::min(section.sh_size - (value - base), bytes.size() - start);
    return ByteRange{start, std::max<uint64_t>(1, std::min(size, room))};
}

std::optional<uint64_t> BytePlaces::addressOf(uint64_t offset) const
{
    uint64_t start = 0;
    uint64_t end = 0;
    for (size_t i = 0; i < fileLayout.sections.size(); ++i) {
        if ((fileLayout.sections[i].sh_flags & SHF_ALLOC) && fileLayout.sectionBytes(i, bytes.size(), &start, &end)
            && offset >= start && offset < end)
            return _sectionAddress(i, offset);
    }
    for (size_t i = 0; i < fileLayout.programs.size(); ++i) {
        if (fileLayout.programs[i].p_type == PT_LOAD && fileLayout.segmentBytes(i, bytes.size(), &start, &end)
            && offset >= start && offset < end)
            return fileLayout.programs[i].p_vaddr + (offset - start);
    }
    return std::nullopt;
}

AddressPlace BytePlaces::placeOfAddress(uint64_t address) const
{
    AddressPlace place;
    if (const std::optional<uint64_t> offset = fileOffsetOf(bytes, fileLayout.programs, fileLayout.sections, address)) {
        place.inFile = true;
        place.offset = *offset;
        return place;
    }
    // Bytes without contents (.bss) are named by their section, and symbol.
    for (size_t i = 1; i < fileLayout.sections.size(); ++i) {
        const Elf64_Shdr& section = fileLayout.sections[i];
        if (!(section.sh_flags & SHF_ALLOC) || section.sh_type != SHT_NOBITS || address < section.sh_addr
            || address - section.sh_addr >= section.sh_size)
            continue;
        place.section = fileLayout.sectionNames[i];
        if (const NamedSymbol* symbol = _symbolAt(i, address))
            place.symbol = QString::fromUtf8(symbol->name) + plusOffset(address - symbol->address);
    }
    return place;
}

int BytePlaces::sectionNamed(const QByteArray& name) const
{
    for (size_t i = 1; i < fileLayout.sectionNames.size(); ++i) {
        if (fileLayout.sectionNames[i] == name)
            return int(i);
    }
    return -1;
}

bool BytePlaces::holdsData(uint64_t address) const
{
    for (size_t i = 1; i < fileLayout.sections.size(); ++i) {
        const Elf64_Shdr& section = fileLayout.sections[i];
        if ((section.sh_flags & SHF_ALLOC) && !(section.sh_flags & SHF_EXECINSTR) && address >= section.sh_addr
            && address - section.sh_addr < section.sh_size)
            return true;
    }
    return false;
}

std::optional<uint64_t> absoluteOperand(QByteArrayView text)
{
    const qsizetype start = text.indexOf(QByteArrayView("$0x"));
    if (start < 0)
        return std::nullopt;
    uint64_t value = 0;
    qsizetype at = start + 3;
    int digits = 0;
    for (; at < text.size() && digits <= 16; ++at, ++digits) {
        const char c = text.at(at);
        const int digit = c >= '0' && c <= '9' ? c - '0' : c >= 'a' && c <= 'f' ? c - 'a' + 10 : -1;
        if (digit < 0)
            break;
        value = value << 4 | uint64_t(digit);
    }
    if (digits == 0 || digits > 16)
        return std::nullopt;
    return value;
}
