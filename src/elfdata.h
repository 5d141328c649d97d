#ifndef ELFDATA_H
#define ELFDATA_H

#include <QByteArray>
#include <QHash>
#include <QList>
#include <QString>
#include <QStringList>

#include <cstdint>
#include <memory>

class BlockMemory;
class CodeAnnotations;
class ElfFile;
class FileStrings;
class ElfSymbolModel;
class ReferenceIndex;
class TargetNames;
class elfObjectDisas;

// Numeric fields of the records below hold "value bytes": the value most
// significant byte first, leading zero bytes removed (zero is an empty array).

class elfIdent
{
public:
    QByteArray ei_mag[4];
    QByteArray ei_class;
    QByteArray ei_data;
    QByteArray ei_version;
    QByteArray ei_osabi;
    QByteArray ei_abiversion;
    QByteArray ei_pad[7];
};

class elfHdr
{
public:
    QByteArray e_type;
    QByteArray e_machine;
    QByteArray e_version;
    QByteArray e_entry;
    QByteArray e_phoff;
    QByteArray e_shoff;
    QByteArray e_flags;
    QByteArray e_ehsize;
    QByteArray e_phentsize;
    QByteArray e_phnum;
    QByteArray e_shentsize;
    QByteArray e_shnum;
    QByteArray e_shstrndx;
};

class elfProgram
{
public:
    QByteArray p_type;
    QByteArray p_flags;
    QByteArray p_offset;
    QByteArray p_vaddr;
    QByteArray p_paddr;
    QByteArray p_filesz;
    QByteArray p_memsz;
    QByteArray p_align;
};

class elfSection
{
public:
    QByteArray name;
    QByteArray sh_type;
    QByteArray sh_flags;
    QByteArray sh_addr;
    QByteArray sh_offset;
    QByteArray sh_size;
    QByteArray sh_link;
    QByteArray sh_info;
    QByteArray sh_addralign;
    QByteArray sh_entsize;
};

class elfSymbol
{
public:
    QByteArray name;
    QByteArray st_value;
    QByteArray st_size;
    unsigned char st_info = 0;
    unsigned char st_other = 0;
    QByteArray st_shndx;
};

// One non-empty bucket of a symbol hash table: its index and the names of the
// dynamic symbols its chain reaches, in chain order.
class elfHashBucket
{
public:
    unsigned int index = 0;
    QList<QByteArray> names;
};

// One symbol hash table of the file (".hash" or ".gnu.hash"), as far as it
// could be read inside the file.
class elfHash
{
public:
    QByteArray name;
    // Its section's index.
    size_t section = 0;
    unsigned int bucketCount = 0;
    unsigned int symbolCount = 0;
    QList<elfHashBucket> buckets;
};

// One item of the hardening summary: its name and value ("pie", "yes"), what
// shows it, and the record whose dialog holds that evidence, by its index in
// its list of the model (the program headers, the section headers, ".symtab"
// or ".dynsym"); the file header has no index.
class elfHardeningItem
{
public:
    enum Record
    {
        NoRecord,
        HeaderRecord,
        ProgramRecord,
        SectionRecord,
        SymbolRecord,
        DynSymbolRecord,
    };

    QByteArray name;
    QByteArray value;
    QString evidence;
    Record record = NoRecord;
    int index = 0;
};

class ElfData
{
public:
    ElfData();
    ~ElfData();
    ElfData(const ElfData&) = delete;
    ElfData& operator=(const ElfData&) = delete;

    void setArchitecture(int architecture);
    int getArchitecture();
    void setSizeofElf_Ehdr(unsigned long size);
    unsigned long getSizeofElf_Ehdr();
    void setSizeofElf_Phdr(unsigned long size);
    unsigned long getSizeofElf_Phdr();
    void setSizeofElf_Shdr(unsigned long size);
    unsigned long getSizeofElf_Shdr();
    void setBssSectionSize(unsigned long size);
    unsigned long getBssSectionSize();

    // The file as plain integers, made once by the reader (taken over); null
    // before the file is read and for a file that is not 64-bit ELF.
    void setFile(std::unique_ptr<ElfFile> file);
    const ElfFile* file() const;

    void setIdentification(elfIdent* ident);
    elfIdent* getIdentification();
    void setHeader(elfHdr* header);
    elfHdr* getHeader();

    void setProgramHeader(elfProgram* program);
    QList<elfProgram*>* getProgramHeaders();
    void setSectionHeader(elfSection* section);
    QList<elfSection*>* getSectionHeaders();
    const QList<elfSection*>* getSectionHeaders() const;
    void setSymbol(elfSymbol* symbol);
    QList<elfSymbol*>* getSymbols();
    const QList<elfSymbol*>* getSymbols() const;
    void setDynSymbols(elfSymbol* symbol);
    QList<elfSymbol*>* getDynSymbols();
    const QList<elfSymbol*>* getDynSymbols() const;
    void setTextSymbol(elfSymbol* symbol);
    QList<elfSymbol*>* getTextSymbols();
    void setHash(elfHash* hash);
    QList<elfHash*>* getHashes();
    // What the reader left out of a damaged file, one sentence each ("18 of 31
    // section headers lie outside the file"), in the order it found them.
    void addNotice(const QString& notice);
    QStringList getNotices();
    void setHardening(const QList<elfHardeningItem>& items);
    const QList<elfHardeningItem>& getHardening();
    // The directory that holds the file, for the items that look beside it (a
    // run path given from $ORIGIN); empty when the bytes came from no file.
    void setFileDirectory(const QString& directory);
    QString getFileDirectory() const;

    // The instruction stores, each by the index of its section in the section
    // header table: sections of one name (COMDAT groups of an object) keep
    // stores of their own. The name is the store's label, as the windows show it.
    // A new store of a section already stored replaces the earlier one.
    void newSection(uint32_t section, const QByteArray& name);
    void setSymbol(uint32_t section, elfSymbol* symbol, elfObjectDisas* instruction);
    ElfSymbolModel* getSymbolsBySection(uint32_t section);
    const ElfSymbolModel* getSymbolsBySection(uint32_t section) const;
    QHash<uint32_t, ElfSymbolModel*> getAllSections();
    // The sections of the stores, in the order each was first registered.
    QList<uint32_t> getStoreSections() const;
    // The label of a section's store; empty for a section without one.
    QByteArray getStoreName(uint32_t section) const;
    // The first store labelled name, in registration order, and its section;
    // null and 0 for none.
    ElfSymbolModel* getStoreNamed(const QByteArray& name);
    uint32_t getStoreSectionNamed(const QByteArray& name) const;
    // What names the places the code leads to, built once when the file is
    // read (taken over); null when no code was decoded.
    void setCodeAnnotations(std::unique_ptr<CodeAnnotations> annotations);
    const CodeAnnotations* getCodeAnnotations() const;
    // The printable runs of the data and string tables, found when the file
    // is read (taken over); null for a file without sections.
    void setStrings(std::unique_ptr<FileStrings> found);
    const FileStrings* getStrings() const;
    const TargetNames* getTargetNames() const;

    // The references of the file's code, finished; null when none were
    // collected. Kept and released with the model.
    void setReferences(std::unique_ptr<ReferenceIndex> index);
    const ReferenceIndex* getReferences();
    // Whether the reader collects references at all (by default it does): the
    // benchmark measures what they cost.
    void setReferencesWanted(bool wanted);
    bool getReferencesWanted();
    // Whether the reader finds the strings (by default it does), for the same.
    void setStringsWanted(bool wanted);
    bool getStringsWanted() const;
    // The section number the references use for the places of a store: its
    // section's index in a relocatable object, where addresses repeat from
    // section to section, 0 in every other file and for an unknown store.
    void setReferenceSection(uint32_t store, uint32_t section);
    uint32_t getReferenceSection(uint32_t store);
    // Where the decoded blocks of the stores are kept; it goes after the stores.
    BlockMemory* getBlockMemory();

    QString mapArchitecture(uint32_t code);
    QString mapEndianess(uint32_t code);
    QString mapABI(uint32_t code);
    QString mapTypeElf(uint32_t code);
    QString mapMachineType(uint32_t code);
    QString mapProgramType(uint32_t code);
    QString mapSectionType(uint32_t code);
    QString mapSymbolType(uint32_t code);

private:
    // Declared first, so that it goes last: what the reader made from it may view it.
    std::unique_ptr<ElfFile> elfFile;
    int architecture = 0;
    unsigned long sizeofElfEhdr = 0;
    unsigned long sizeofElfPhdr = 0;
    unsigned long sizeofElfShdr = 0;
    elfIdent* identification;
    elfHdr* header;
    QList<elfProgram*> programHeaders;
    QList<elfSection*> sectionHeaders;
    QList<elfSymbol*> symbols;
    QList<elfSymbol*> dynSymbols;
    QList<elfSymbol*> textSymbols;
    QList<elfHash*> hashes;
    QStringList notices;
    QList<elfHardeningItem> hardening;
    QString fileDirectory;
    // Released with the members, after the stores that the destructor deletes.
    std::unique_ptr<BlockMemory> blockMemory;
    QHash<uint32_t, ElfSymbolModel*> sectionModels;
    QList<uint32_t> storeSections;
    QHash<uint32_t, QByteArray> storeNames;
    std::unique_ptr<CodeAnnotations> codeAnnotations;
    std::unique_ptr<FileStrings> strings;
    unsigned long bssSectionSize = 0;
    std::unique_ptr<ReferenceIndex> references;
    bool referencesWanted = true;
    bool stringsWanted = true;
    QHash<uint32_t, uint32_t> referenceSections;
};

#endif // ELFDATA_H
