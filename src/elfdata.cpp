#include "elfdata.h"

#include "blockmemory.h"
#include "codeannotations.h"
#include "codereferences.h"
#include "elffile.h"
#include "elfsymbolmodel.h"
#include "stringfinder.h"

namespace {

struct CodeName
{
    uint32_t code;
    const char* text;
};

template<size_t N>
QString nameOf(const CodeName (&table)[N], uint32_t code, const char* fallback)
{
    for (const CodeName& row : table) {
        if (row.code == code)
            return QString::fromLatin1(row.text);
    }
    return QString::fromLatin1(fallback);
}

const CodeName architectureNames[] = {{0, "NONE"}, {1, "32 bits"}, {2, "64 bits"}};

const CodeName endianessNames[] = {{0, "NONE"}, {1, "LSB"}, {2, "MSB"}};

// The codes have gaps, which is why the tables are searched and not indexed: 3 gives "Linux",
// while 4 has no row and gives the empty fallback.
const CodeName abiNames[] = {
    {0, "UNIX System V"}, {1, "HP-UX"},   {2, "NetBSD"},     {3, "Linux"},
    {6, "Solaris"},       {8, "IRIX"},    {9, "FreeBSD"},    {10, "TRU64 UNIX"},
    {97, "ARM architecture"}, {255, "Stand-alone (embedded)"},
};

const CodeName typeElfNames[] = {
    {0, "Unknown"}, {1, "Relocatable file"}, {2, "Executable file"}, {3, "Shared object"}, {4, "Core file"},
};

// The types are named as readelf names them, the section types with an SHT_
// prefix; a value that readelf names only by its range, or not at all, is
// UNKNOW.
const CodeName programTypeNames[] = {
    {0, "NULL"},
    {1, "LOAD"},
    {2, "DYNAMIC"},
    {3, "INTERP"},
    {4, "NOTE"},
    {5, "SHLIB"},
    {6, "PHDR"},
    {7, "TLS"},
    {0x6474e550, "GNU_EH_FRAME"},
    {0x6474e551, "GNU_STACK"},
    {0x6474e552, "GNU_RELRO"},
    {0x6474e553, "GNU_PROPERTY"},
    {0x70000000, "LOPROC"},
};

const CodeName sectionTypeNames[] = {
    {0, "SHT_NULL"},        {1, "SHT_PROGBITS"}, {2, "SHT_SYMTAB"},  {3, "SHT_STRTAB"},
    {4, "SHT_RELA"},        {5, "SHT_HASH"},     {6, "SHT_DYNAMIC"}, {7, "SHT_NOTE"},
    {8, "SHT_NOBITS"},      {9, "SHT_REL"},      {10, "SHT_SHLIB"},  {11, "SHT_DYNSYM"},
    {12, "SHT_NUM"},        {14, "SHT_INIT_ARRAY"}, {15, "SHT_FINI_ARRAY"}, {16, "SHT_PREINIT_ARRAY"},
    {17, "SHT_GROUP"},      {18, "SHT_SYMTAB_SHNDX"},
    {0x6ffffff5, "SHT_GNU_ATTRIBUTES"}, {0x6ffffff6, "SHT_GNU_HASH"}, {0x6ffffff7, "SHT_GNU_LIBLIST"},
    {0x6ffffffd, "SHT_VERDEF"}, {0x6ffffffe, "SHT_VERNEED"}, {0x6fffffff, "SHT_VERSYM"},
    {0x70000000, "SHT_LOPROC"}, {0x7fffffff, "SHT_HIPROC"},
};

} // namespace

// Both records exist from the start, so their setters have something to copy into and their
// getters do not return null before a file is read.
ElfData::ElfData()
    : identification(new elfIdent), header(new elfHdr), blockMemory(std::make_unique<BlockMemory>())
{
}

// The lists hold plain pointers, so a record may stand in only one of them, and only once, or it
// would be deleted twice.
ElfData::~ElfData()
{
    delete identification;
    delete header;
    qDeleteAll(programHeaders);
    qDeleteAll(sectionHeaders);
    qDeleteAll(symbols);
    qDeleteAll(textSymbols);
    qDeleteAll(hashes);
    qDeleteAll(dynSymbols);
    // The stores must go here, in the body: blockMemory is a member and is released only after the
    // body has run, so the blocks outlive the stores kept in them.
    for (auto it = sectionModels.cbegin(); it != sectionModels.cend(); ++it)
        delete it.value();
}

void ElfData::setArchitecture(int value) { architecture = value; }
int ElfData::getArchitecture() { return architecture; }
void ElfData::setSizeofElf_Ehdr(unsigned long size) { sizeofElfEhdr = size; }
unsigned long ElfData::getSizeofElf_Ehdr() { return sizeofElfEhdr; }
void ElfData::setSizeofElf_Phdr(unsigned long size) { sizeofElfPhdr = size; }
unsigned long ElfData::getSizeofElf_Phdr() { return sizeofElfPhdr; }
void ElfData::setSizeofElf_Shdr(unsigned long size) { sizeofElfShdr = size; }
unsigned long ElfData::getSizeofElf_Shdr() { return sizeofElfShdr; }
void ElfData::setBssSectionSize(unsigned long size) { bssSectionSize = size; }
unsigned long ElfData::getBssSectionSize() { return bssSectionSize; }

void ElfData::setFile(std::unique_ptr<ElfFile> file) { elfFile = std::move(file); }
const ElfFile* ElfData::file() const { return elfFile.get(); }

// Copies the fields into the record made by the constructor. The caller keeps its own record,
// which must not be null, and pointers from the getter stay valid.
void ElfData::setIdentification(elfIdent* ident) { *identification = *ident; }
elfIdent* ElfData::getIdentification() { return identification; }
void ElfData::setHeader(elfHdr* value) { *header = *value; }
elfHdr* ElfData::getHeader() { return header; }

void ElfData::setProgramHeader(elfProgram* program) { programHeaders.append(program); }
QList<elfProgram*>* ElfData::getProgramHeaders() { return &programHeaders; }
void ElfData::setSectionHeader(elfSection* section) { sectionHeaders.append(section); }
QList<elfSection*>* ElfData::getSectionHeaders() { return &sectionHeaders; }
const QList<elfSection*>* ElfData::getSectionHeaders() const { return &sectionHeaders; }
void ElfData::setSymbol(elfSymbol* symbol) { symbols.append(symbol); }
QList<elfSymbol*>* ElfData::getSymbols() { return &symbols; }
const QList<elfSymbol*>* ElfData::getSymbols() const { return &symbols; }
void ElfData::setDynSymbols(elfSymbol* symbol) { dynSymbols.append(symbol); }
QList<elfSymbol*>* ElfData::getDynSymbols() { return &dynSymbols; }
const QList<elfSymbol*>* ElfData::getDynSymbols() const { return &dynSymbols; }
void ElfData::setTextSymbol(elfSymbol* symbol) { textSymbols.append(symbol); }
QList<elfSymbol*>* ElfData::getTextSymbols() { return &textSymbols; }
void ElfData::setHash(elfHash* hash) { hashes.append(hash); }
QList<elfHash*>* ElfData::getHashes() { return &hashes; }
void ElfData::addNotice(const QString& notice) { notices.append(notice); }
QStringList ElfData::getNotices() { return notices; }
void ElfData::setHardening(const QList<elfHardeningItem>& items) { hardening = items; }
const QList<elfHardeningItem>& ElfData::getHardening() { return hardening; }
void ElfData::setFileDirectory(const QString& directory) { fileDirectory = directory; }
QString ElfData::getFileDirectory() const { return fileDirectory; }

void ElfData::newSection(uint32_t section, const QByteArray& name)
{
    ElfSymbolModel*& model = sectionModels[section];
    if (!model)
        storeSections.append(section);
    delete model;
    model = new ElfSymbolModel;
    storeNames.insert(section, name);
}

void ElfData::setSymbol(uint32_t section, elfSymbol* symbol, elfObjectDisas* instruction)
{
    if (ElfSymbolModel* model = sectionModels.value(section, nullptr))
        model->setSymbol(symbol, instruction);
}

ElfSymbolModel* ElfData::getSymbolsBySection(uint32_t section)
{
    return sectionModels.value(section, nullptr);
}

const ElfSymbolModel* ElfData::getSymbolsBySection(uint32_t section) const
{
    return sectionModels.value(section, nullptr);
}

QHash<uint32_t, ElfSymbolModel*> ElfData::getAllSections()
{
    return sectionModels;
}

QList<uint32_t> ElfData::getStoreSections() const
{
    return storeSections;
}

QByteArray ElfData::getStoreName(uint32_t section) const
{
    return storeNames.value(section);
}

ElfSymbolModel* ElfData::getStoreNamed(const QByteArray& name)
{
    const uint32_t section = getStoreSectionNamed(name);
    return section ? sectionModels.value(section) : nullptr;
}

uint32_t ElfData::getStoreSectionNamed(const QByteArray& name) const
{
    for (uint32_t section : std::as_const(storeSections)) {
        if (storeNames.value(section) == name)
            return section;
    }
    return 0;
}

void ElfData::setCodeAnnotations(std::unique_ptr<CodeAnnotations> annotations)
{
    // Destroys any earlier annotations, so pointers from getCodeAnnotations and getTargetNames
    // must be fetched again.
    codeAnnotations = std::move(annotations);
}

const CodeAnnotations* ElfData::getCodeAnnotations() const
{
    return codeAnnotations.get();
}

void ElfData::setStrings(std::unique_ptr<FileStrings> found)
{
    strings = std::move(found);
}

const FileStrings* ElfData::getStrings() const
{
    return strings.get();
}

const TargetNames* ElfData::getTargetNames() const
{
    return codeAnnotations ? &codeAnnotations->names() : nullptr;
}

void ElfData::setReferences(std::unique_ptr<ReferenceIndex> index) { references = std::move(index); }
const ReferenceIndex* ElfData::getReferences() { return references.get(); }
void ElfData::setReferencesWanted(bool wanted) { referencesWanted = wanted; }
bool ElfData::getReferencesWanted() { return referencesWanted; }
void ElfData::setStringsWanted(bool wanted) { stringsWanted = wanted; }
bool ElfData::getStringsWanted() const { return stringsWanted; }
void ElfData::setReferenceSection(uint32_t store, uint32_t section) { referenceSections[store] = section; }
uint32_t ElfData::getReferenceSection(uint32_t store) { return referenceSections.value(store, 0); }
BlockMemory* ElfData::getBlockMemory() { return blockMemory.get(); }

QString ElfData::mapArchitecture(uint32_t code) { return nameOf(architectureNames, code, ""); }
QString ElfData::mapEndianess(uint32_t code) { return nameOf(endianessNames, code, ""); }
QString ElfData::mapABI(uint32_t code) { return nameOf(abiNames, code, ""); }
QString ElfData::mapTypeElf(uint32_t code) { return nameOf(typeElfNames, code, ""); }
QString ElfData::mapProgramType(uint32_t code) { return nameOf(programTypeNames, code, "UNKNOW"); }
QString ElfData::mapSectionType(uint32_t code) { return nameOf(sectionTypeNames, code, "UNKNOW"); }

// Neither machines nor symbol types have display names: windows show their values.
QString ElfData::mapMachineType(uint32_t) { return QString(); }
QString ElfData::mapSymbolType(uint32_t) { return QString(); }
