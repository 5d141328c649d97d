// The ELF reader: gcc-built files against pyelftools, and hand-built files with
// one malformed field each against the result the reader promises for it.
#include "elfbuilder.h"
#include "elfdata.h"
#include "elfsymbolmodel.h"
#include "parsingelf.h"
#include "testsupport.h"

#include <QtTest>

#include <memory>

namespace {

// The fields become numbers before printing, so neither leading zeros nor the stored width reach
// the text: a value of 0x40 prints as 40 whether it took one byte or eight.
QString hexes(std::initializer_list<QByteArray> fields)
{
    QStringList parts;
    for (const QByteArray& field : fields)
        parts << QString::number(valueOf(field), 16);
    return parts.join(' ');
}

// Both symbol tables go through this one format, told apart by the kind word. st_info and st_other
// are plain numbers in the model and are printed in hex directly; the other numeric fields are
// byte arrays and go through hexes.
QString symbolLine(const char* kind, int index, const elfSymbol* s)
{
    return QStringLiteral("%1 %2 [%3] %4 %5 %6 %7")
        .arg(kind)
        .arg(index)
        .arg(QString::fromUtf8(s->name))
        .arg(hexes({s->st_value, s->st_size}))
        .arg(s->st_info, 0, 16)
        .arg(s->st_other, 0, 16)
        .arg(hexes({s->st_shndx}));
}

// The model in the line format of the pyelftools dump.
QStringList dump(ElfData* data)
{
    QStringList lines;
    const elfIdent* id = data->getIdentification();
    QStringList ident;
    // Identification bytes keep two digits (a zero byte is 00), unlike the fields passed to hexes,
    // which lose leading zeros.
    for (const QByteArray& byte : id->ei_mag)
        ident << byte.toHex();
    ident << id->ei_class.toHex() << id->ei_data.toHex() << id->ei_version.toHex() << id->ei_osabi.toHex()
          << id->ei_abiversion.toHex();
    for (const QByteArray& byte : id->ei_pad)
        ident << byte.toHex();
    lines << "ident " + ident.join(' ');
    const elfHdr* h = data->getHeader();
    lines << "header "
                 + hexes({h->e_type, h->e_machine, h->e_version, h->e_entry, h->e_phoff, h->e_shoff, h->e_flags,
                          h->e_ehsize, h->e_phentsize, h->e_phnum, h->e_shentsize, h->e_shnum, h->e_shstrndx});
    // One counter numbers the entries and is set back to 0 before the next table, so an index in
    // the dump is the entry's place in its own table.
    int i = 0;
    for (const elfProgram* p : *data->getProgramHeaders()) {
        lines << QStringLiteral("program %1 ").arg(i++)
                     + hexes({p->p_type, p->p_flags, p->p_offset, p->p_vaddr, p->p_paddr, p->p_filesz, p->p_memsz,
                              p->p_align});
    }
    i = 0;
    for (const elfSection* s : *data->getSectionHeaders()) {
        lines << QStringLiteral("section %1 [%2] ").arg(i++).arg(QString::fromUtf8(s->name))
                     + hexes({s->sh_type, s->sh_flags, s->sh_addr, s->sh_offset, s->sh_size, s->sh_link, s->sh_info,
                              s->sh_addralign, s->sh_entsize});
    }
    i = 0;
    for (const elfSymbol* s : *data->getSymbols())
        lines << symbolLine("symbol", i++, s);
    i = 0;
    for (const elfSymbol* s : *data->getDynSymbols())
        lines << symbolLine("dynsym", i++, s);
    lines << QStringLiteral("bss %1").arg(data->getBssSectionSize(), 0, 16);
    return lines;
}

// Runs the script on the file and splits its output into lines. Empty parts are dropped, because
// the newline after the last line would otherwise add an empty string that dump has no match for.
QStringList oracleDump(const QString& path)
{
    return runTool(QStringLiteral(QUARNEL_ELF_ORACLE),
                   {QStringLiteral(QUARNEL_SOURCE_DIR "/tests/fixtures/core/elfdump.py"), path})
        .split('\n', Qt::SkipEmptyParts);
}

// The bytes are kept beside the model, and released after it: the stores'
// instructions view them.
struct Parsed
{
    // Members are destroyed in reverse order of declaration, so bytes has to stay declared before
    // data. Moving a Parsed keeps the buffer at its address, so views into it survive the return
    // from parse.
    QByteArray bytes;
    std::unique_ptr<ElfData> data = std::make_unique<ElfData>();
    // No row expects -1, so a code that was not set fails the comparison.
    int code = -1;
};

Parsed parse(const QByteArray& bytes)
{
    Parsed parsed;
    // This shares the caller's buffer instead of copying it, so the pointer handed to elfFile
    // below is the one parsed.bytes keeps alive. That matters for callers that pass a temporary,
    // such as the result of tinyWith.
    parsed.bytes = bytes;
    parsed.code = elfFile(bytes.constData(), static_cast<unsigned long>(bytes.size()), parsed.data.get());
    return parsed;
}

QStringList storeKeys(ElfData* data)
{
    QStringList keys;
    for (const uint32_t section : data->getStoreSections())
        keys << QString::fromUtf8(data->getStoreName(section));
    keys.sort();
    return keys;
}

// The table symbols disassembled in .text.
QStringList textSymbolNames(ElfData* data)
{
    QStringList names;
    if (ElfSymbolModel* store = data->getStoreNamed(".text")) {
        for (const elfSymbol* symbol : tableSymbolKeys(data, store))
            names << QString::fromUtf8(symbol->name);
    }
    return names;
}

using Patches = QList<Patch>;

// The tiny file as built, for the places of its fields.
const ElfImage& tiny()
{
    // Built at the first call and shared by the tests after that. It is handed out as const, so a
    // test that wants to change bytes has to copy it first.
    static const ElfImage image = TinyElf().image();
    return image;
}

QByteArray tinyWith(const Patches& patches)
{
    // Patches go into a copy, so one row's damage does not leak into the next and each row differs
    // from the valid file by its own patches alone.
    ElfImage image = tiny();
    image.apply(patches);
    return image.bytes;
}

// Field is deduced from the member pointer, so the 16-bit e_phnum and the 64-bit e_phoff go
// through the same helper. The ELF header starts the file, so its fields have fixed places and no
// built image is needed to find them.
template <typename Field>
Patch headerPatch(Field Elf64_Ehdr::*field, quint64 value)
{
    return ElfImage::headerPatch(field, value);
}

// Where a section header lies depends on the layout of the built file, so the patch is computed
// from tiny() and fits that file or a copy with the same layout.
template <typename Field>
Patch sectionPatch(TinyElf::Section section, Field Elf64_Shdr::*field, quint64 value)
{
    return tiny().sectionPatch(section, field, value);
}

// Reaches entries of .symtab; the tests damage the dynamic symbols through the .dynsym section
// header instead.
template <typename Field>
Patch symbolPatch(TinyElf::Symbol symbol, Field Elf64_Sym::*field, quint64 value)
{
    return tiny().symbolPatch(".symtab", symbol, field, value);
}

} // namespace

// Qt Test pairs a slot with the one of the same name ending in _data and runs it once for each row
// that one adds. QFETCH looks columns up by name and type, so both slots of a pair must change
// together.
class TestReader : public QObject
{
    Q_OBJECT

private slots:
    void agreesWithPyelftools_data();
    void agreesWithPyelftools();
    void readsExecutableHeader();
    void registersSectionStores_data();
    void registersSectionStores();

    void refusesUnreadableFiles_data();
    void refusesUnreadableFiles();
    void keepsTablesInsideFile_data();
    void keepsTablesInsideFile();
    void boundsNames_data();
    void boundsNames();
    void readsBigEndianFiles();
    void cutsOverlongNames();
    void selectsSymbolsByAddress_data();
    void selectsSymbolsByAddress();
    void disassemblesOnlyX86_64();
};

void TestReader::agreesWithPyelftools_data()
{
    QTest::addColumn<QString>("fixture");
    for (const char* name : {"pie", "nopie", "static", "stripped", "object.o", "libshared.so", "libhashboth.so",
                             "libhashsysv.so"})
        QTest::newRow(name) << QString::fromLatin1(name);
}

void TestReader::agreesWithPyelftools()
{
    QFETCH(QString, fixture);
    Parsed parsed = parse(readFixture(fixture));
    QCOMPARE(parsed.code, 0);
    // The lists must be equal in length and content, so a missing or extra entry fails as well as
    // a wrong value.
    QCOMPARE(dump(parsed.data.get()), oracleDump(fixturePath(fixture)));
}

// Checks the stored form of the fields, which dump hides by turning them into numbers: how many
// bytes a value keeps and how zero is represented.
void TestReader::readsExecutableHeader()
{
    Parsed parsed = parse(readFixture("pie"));
    ElfData* data = parsed.data.get();
    QCOMPARE(parsed.code, 0);
    QCOMPARE(data->getArchitecture(), 1);
    // 64, 56 and 64 bytes are the sizes of the 64-bit ELF header, program header and section
    // header.
    QCOMPARE(data->getSizeofElf_Ehdr(), 64ul);
    QCOMPARE(data->getSizeofElf_Phdr(), 56ul);
    QCOMPARE(data->getSizeofElf_Shdr(), 64ul);
    // e_phoff takes eight bytes in the file, but the model keeps it without leading zero bytes, so
    // the value 0x40 is the single byte 40.
    QCOMPARE(data->getHeader()->e_phoff.toHex(), QByteArray("40"));
    QCOMPARE(data->getHeader()->e_ehsize.toHex(), QByteArray("40"));
    // A zero field is kept as an empty array. The identification bytes checked next are different:
    // a zero there stays one 00 byte.
    QVERIFY(data->getHeader()->e_flags.isEmpty());
    QCOMPARE(data->getIdentification()->ei_osabi.toHex(), QByteArray("00"));
    for (const QByteArray& pad : data->getIdentification()->ei_pad)
        QCOMPARE(pad.toHex(), QByteArray("00"));
    // Entry 0 of an ELF symbol table is all zeros, so its name, value and section index come out
    // empty by the same rule.
    const elfSymbol* null = data->getSymbols()->first();
    QVERIFY(null->name.isEmpty() && null->st_value.isEmpty() && null->st_shndx.isEmpty());
    QVERIFY(data->getSectionHeaders()->first()->name.isEmpty());
}

void TestReader::registersSectionStores_data()
{
    QTest::addColumn<QString>("fixture");
    QTest::addColumn<QStringList>("stores");

    // Every executable section gets a store, beside .data, .rodata and .hash.
    QTest::newRow("pie") << "pie" << QStringList{".data", ".fini", ".init", ".plt", ".plt.got", ".rodata", ".text"};
    QTest::newRow("object") << "object.o" << QStringList{".data", ".rodata", ".text"};
    QTest::newRow("sysv hash") << "libhashsysv.so"
                               << QStringList{".data", ".fini", ".hash", ".init", ".plt", ".plt.got", ".rodata", ".text"};
}

void TestReader::registersSectionStores()
{
    QFETCH(QString, fixture);
    QFETCH(QStringList, stores);
    Parsed parsed = parse(readFixture(fixture));
    // The comparison is exact, so a store registered for a section that should have none fails
    // too.
    QCOMPARE(storeKeys(parsed.data.get()), stores);
}

// The codes seen here are 0 for a file that was read, 1 for one refused and 2 for the 32-bit
// class. The architecture stays 0 unless the file was read.
void TestReader::refusesUnreadableFiles_data()
{
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<int>("code");
    QTest::addColumn<int>("architecture");
    QTest::addColumn<int>("sections");

    const QByteArray valid = tiny().bytes;
    // Writing through operator[] detaches the copy from the shared buffer, so valid keeps its
    // bytes for the rows below.
    QByteArray classic = valid;
    classic[EI_CLASS] = ELFCLASS32;
    QByteArray class3 = valid;
    class3[EI_CLASS] = 3;
    QTest::newRow("valid") << valid << 0 << 1 << int(TinyElf::SectionCount);
    QTest::newRow("32-bit class") << classic << 2 << 0 << 0;
    QTest::newRow("class 3") << class3 << 1 << 0 << 0;
    // 63 bytes is one short of the 64-byte ELF header, the largest cut that must still be refused.
    QTest::newRow("63 bytes") << valid.left(63) << 1 << 0 << 0;
    QTest::newRow("4 bytes") << valid.left(4) << 1 << 0 << 0;
    // A whole header is enough to be accepted. Its section table then lies past the end of the
    // file, which leaves zero sections and not an error.
    QTest::newRow("header only") << valid.left(sizeof(Elf64_Ehdr)) << 0 << 1 << 0;
}

void TestReader::refusesUnreadableFiles()
{
    QFETCH(QByteArray, bytes);
    QFETCH(int, code);
    QFETCH(int, architecture);
    QFETCH(int, sections);
    Parsed parsed = parse(bytes);
    QCOMPARE(parsed.code, code);
    QCOMPARE(parsed.data->getArchitecture(), architecture);
    QCOMPARE(parsed.data->getSectionHeaders()->size(), sections);
    // The 32-bit class is refused with the identification already filled in, so the caller can
    // still tell which class it met.
    if (code == 2)
        QCOMPARE(parsed.data->getIdentification()->ei_class.toHex(), QByteArray("01"));
}

void TestReader::keepsTablesInsideFile_data()
{
    QTest::addColumn<Patches>("patches");
    QTest::addColumn<int>("programs");
    QTest::addColumn<int>("sections");
    QTest::addColumn<int>("symbols");
    QTest::addColumn<int>("dynSymbols");
    QTest::addColumn<QStringList>("disassembled");

    const int size = int(tiny().size());
    const int sections = TinyElf::SectionCount;
    const int symbols = TinyElf::SymbolCount;
    const quint64 symtabOffset = tiny().section(TinyElf::Symtab, &Elf64_Shdr::sh_offset);
    const quint64 dynsymOffset = tiny().section(TinyElf::Dynsym, &Elf64_Shdr::sh_offset);
    const QStringList tinyOnly{"tiny"};
    QTest::newRow("valid") << Patches{} << 1 << sections << symbols << 2 << tinyOnly;
    QTest::newRow("no program headers") << Patches{headerPatch(&Elf64_Ehdr::e_phnum, 0)} << 0 << sections << symbols
                                        << 2 << tinyOnly;
    QTest::newRow("program table past end") << Patches{headerPatch(&Elf64_Ehdr::e_phoff, quint64(size - 55))} << 0
                                            << sections << symbols << 2 << tinyOnly;
    QTest::newRow("program offset overflowing") << Patches{headerPatch(&Elf64_Ehdr::e_phoff, ~quint64(0) - 8)} << 0
                                                << sections << symbols << 2 << tinyOnly;
    QTest::newRow("program count beyond file")
        << Patches{headerPatch(&Elf64_Ehdr::e_phnum, 0xffff)}
        << int((size_t(size) - sizeof(Elf64_Ehdr)) / sizeof(Elf64_Phdr)) << sections << symbols << 2 << tinyOnly;
    QTest::newRow("no section headers") << Patches{headerPatch(&Elf64_Ehdr::e_shnum, 0)} << 1 << 0 << 0 << 0
                                        << QStringList();
    QTest::newRow("section table cut")
        << Patches{headerPatch(&Elf64_Ehdr::e_shoff, quint64(size) - 3 * sizeof(Elf64_Shdr))} << 1 << 3 << 0 << 0
        << QStringList();
    QTest::newRow("section count beyond file")
        << Patches{headerPatch(&Elf64_Ehdr::e_shnum, 0xffff)} << 1
        << int((quint64(size) - tiny().shoff()) / sizeof(Elf64_Shdr)) << symbols << 2 << tinyOnly;
    QTest::newRow("section offset overflowing") << Patches{headerPatch(&Elf64_Ehdr::e_shoff, ~quint64(0) - 63)} << 1
                                                << 0 << 0 << 0 << QStringList();
    QTest::newRow("symtab size past end")
        << Patches{sectionPatch(TinyElf::Symtab, &Elf64_Shdr::sh_size, ~quint64(0) - 23)} << 1 << sections
        << int((quint64(size) - symtabOffset) / sizeof(Elf64_Sym)) << 2 << tinyOnly;
    // With no static symbol readable, the defined dynamic ones name the code.
    QTest::newRow("symtab offset overflowing")
        << Patches{sectionPatch(TinyElf::Symtab, &Elf64_Shdr::sh_offset, ~quint64(0))} << 1 << sections << 0 << 2
        << QStringList{"dyn"};
    QTest::newRow("symtab size not a multiple of 24")
        << Patches{sectionPatch(TinyElf::Symtab, &Elf64_Shdr::sh_size, 24 * 3 + 23)} << 1 << sections << 3 << 2
        << tinyOnly;
    QTest::newRow("dynsym entsize 0") << Patches{sectionPatch(TinyElf::Dynsym, &Elf64_Shdr::sh_entsize, 0)} << 1
                                      << sections << symbols << 0 << tinyOnly;
    QTest::newRow("dynsym entsize 1, count beyond file")
        << Patches{sectionPatch(TinyElf::Dynsym, &Elf64_Shdr::sh_entsize, 1)} << 1 << sections << symbols
        << int((quint64(size) - dynsymOffset) / sizeof(Elf64_Sym)) << tinyOnly;
    // Entry 0 is the null section: tables not found by name are not read from it.
    QTest::newRow("tables only in the null section")
        << Patches{sectionPatch(TinyElf::Symtab, &Elf64_Shdr::sh_type, SHT_PROGBITS),
                   sectionPatch(TinyElf::Dynsym, &Elf64_Shdr::sh_type, SHT_PROGBITS),
                   sectionPatch(TinyElf::Null, &Elf64_Shdr::sh_offset, symtabOffset),
                   sectionPatch(TinyElf::Null, &Elf64_Shdr::sh_size, symbols * sizeof(Elf64_Sym)),
                   sectionPatch(TinyElf::Null, &Elf64_Shdr::sh_entsize, sizeof(Elf64_Sym))}
        << 1 << sections << 0 << 0 << QStringList();
    QTest::newRow("dynsym offset past end")
        << Patches{sectionPatch(TinyElf::Dynsym, &Elf64_Shdr::sh_offset, quint64(size))} << 1 << sections << symbols
        << 0 << tinyOnly;
}

void TestReader::keepsTablesInsideFile()
{
    QFETCH(Patches, patches);
    QFETCH(int, programs);
    QFETCH(int, sections);
    QFETCH(int, symbols);
    QFETCH(int, dynSymbols);
    QFETCH(QStringList, disassembled);
    Parsed parsed = parse(tinyWith(patches));
    // Damage to a table shortens that table and does not refuse the file, so the code is 0 in each
    // row.
    QCOMPARE(parsed.code, 0);
    QCOMPARE(parsed.data->getProgramHeaders()->size(), programs);
    QCOMPARE(parsed.data->getSectionHeaders()->size(), sections);
    QCOMPARE(parsed.data->getSymbols()->size(), symbols);
    QCOMPARE(parsed.data->getDynSymbols()->size(), dynSymbols);
    QCOMPARE(textSymbolNames(parsed.data.get()), disassembled);
}

void TestReader::boundsNames_data()
{
    QTest::addColumn<Patches>("patches");
    QTest::addColumn<QString>("textName");
    QTest::addColumn<QString>("lastSectionName");
    QTest::addColumn<QString>("tinyName");
    QTest::addColumn<QString>("edgeName");

    const quint64 size = tiny().size();
    const Patches namesInNullSection{
        sectionPatch(TinyElf::Null, &Elf64_Shdr::sh_offset, tiny().section(TinyElf::Shstrtab, &Elf64_Shdr::sh_offset)),
        sectionPatch(TinyElf::Null, &Elf64_Shdr::sh_size, tiny().section(TinyElf::Shstrtab, &Elf64_Shdr::sh_size))};
    QTest::newRow("valid") << Patches{} << ".text" << ".shstrtab" << "tiny" << "edge";
    // Without section names the symbol table is still found by its type, and
    // its names by its sh_link.
    QTest::newRow("shstrndx not below count") << Patches{headerPatch(&Elf64_Ehdr::e_shstrndx, TinyElf::SectionCount)}
                                              << "" << "" << "tiny" << "edge";
    QTest::newRow("shstrndx 0xffff") << Patches{headerPatch(&Elf64_Ehdr::e_shstrndx, 0xffff)} << "" << ""
                                     << "tiny" << "edge";
    QTest::newRow("shstrndx 0, null section holding names")
        << Patches{headerPatch(&Elf64_Ehdr::e_shstrndx, 0)} + namesInNullSection << "" << "" << "tiny" << "edge";
    QTest::newRow("section name past its table")
        << Patches{sectionPatch(TinyElf::Text, &Elf64_Shdr::sh_name, 0xfffffff0)} << "" << ".shstrtab" << "tiny"
        << "edge";
    // The file ends with .shstrtab's last name.
    QTest::newRow("unterminated name cut at file end")
        << Patches{{size - 1, 1, 'X'}, sectionPatch(TinyElf::Shstrtab, &Elf64_Shdr::sh_size, 0x10000)} << ".text"
        << ".shstrtabX" << "tiny" << "edge";
    QTest::newRow("unterminated name cut at table end")
        << Patches{sectionPatch(TinyElf::Strtab, &Elf64_Shdr::sh_size, 9)} << ".text" << ".shstrtab" << "tiny"
        << "edg";
    QTest::newRow("symbol name past its table")
        << Patches{symbolPatch(TinyElf::Tiny, &Elf64_Sym::st_name, 0xffffffff)} << ".text" << ".shstrtab" << ""
        << "edge";
    QTest::newRow("string table past end")
        << Patches{sectionPatch(TinyElf::Strtab, &Elf64_Shdr::sh_offset, size + 1)} << ".text" << ".shstrtab" << ""
        << "";
}

void TestReader::boundsNames()
{
    QFETCH(Patches, patches);
    QFETCH(QString, textName);
    QFETCH(QString, lastSectionName);
    QFETCH(QString, tinyName);
    QFETCH(QString, edgeName);
    Parsed parsed = parse(tinyWith(patches));
    QCOMPARE(parsed.code, 0);
    const QList<elfSection*>* sections = parsed.data->getSectionHeaders();
    QCOMPARE(QString::fromUtf8(sections->at(TinyElf::Text)->name), textName);
    QCOMPARE(QString::fromUtf8(sections->at(TinyElf::Shstrtab)->name), lastSectionName);
    const QList<elfSymbol*>* symbols = parsed.data->getSymbols();
    // The rows that take away the section names can leave no symbol to look at, and at() must not
    // be called on an empty list.
    if (symbols->isEmpty())
        return;
    QCOMPARE(QString::fromUtf8(symbols->at(TinyElf::Tiny)->name), tinyName);
    QCOMPARE(QString::fromUtf8(symbols->at(TinyElf::Edge)->name), edgeName);
}

// A name longer than any real symbol's is cut at 4096 bytes: otherwise entries
// starting at every byte of one long string would cost its length each.
void TestReader::cutsOverlongNames()
{
    // The new string table goes behind the last byte of the built file, so it overwrites nothing
    // and the other tables keep their places.
    const quint64 start = tiny().size();
    const int length = 5000;
    ElfImage image = tiny();
    image.setSection(TinyElf::Strtab, &Elf64_Shdr::sh_offset, start);
    image.setSection(TinyElf::Strtab, &Elf64_Shdr::sh_size, quint64(length) + 1);
    // The two names start one byte apart in the same string, so 5000 and 4999 bytes follow them.
    // Both exceed 4096 and must come out equal.
    image.setSymbol(".symtab", TinyElf::Tiny, &Elf64_Sym::st_name, 0);
    image.setSymbol(".symtab", TinyElf::Edge, &Elf64_Sym::st_name, 1);
    image.setBytes(start, QByteArray(length, 'n') + '\0');
    Parsed parsed = parse(image.bytes);
    QCOMPARE(parsed.code, 0);
    const QList<elfSymbol*>* symbols = parsed.data->getSymbols();
    QCOMPARE(symbols->at(TinyElf::Tiny)->name, QByteArray(4096, 'n'));
    QCOMPARE(symbols->at(TinyElf::Edge)->name, QByteArray(4096, 'n'));
}

// Every multi-byte field follows ei_data: the big-endian twin reads as the same model.
void TestReader::readsBigEndianFiles()
{
    TinyElf bigFile;
    bigFile.bigEndian = true;
    Parsed little = parse(TinyElf().build());
    Parsed big = parse(bigFile.build());
    QCOMPARE(big.code, 0);
    QStringList expected = dump(little.data.get());
    // The identification line should differ in the ei_data byte alone, 01 for little and 02 for
    // big endian. If the pattern did not match, the line would stay as it is and the comparison
    // below would fail.
    expected[0].replace("ident 7f 45 4c 46 02 01", "ident 7f 45 4c 46 02 02");
    QCOMPARE(dump(big.data.get()), expected);
    QCOMPARE(textSymbolNames(big.data.get()), QStringList{"tiny"});
    QCOMPARE(big.data->getBssSectionSize(), TinyElf::bssSize);
}

// Selection compares symbol values with the section's addresses, which differ
// from its file offset here; the instructions keep the symbol's addresses.
void TestReader::selectsSymbolsByAddress_data()
{
    QTest::addColumn<Patches>("patches");
    QTest::addColumn<QStringList>("disassembled");

    const quint64 codeSize = quint64(TinyElf::code().size());
    const quint64 end = TinyElf::textAddress + codeSize;
    const quint64 textOffset = tiny().section(TinyElf::Text, &Elf64_Shdr::sh_offset);
    const Patch relocatable = headerPatch(&Elf64_Ehdr::e_type, ET_REL);
    QTest::newRow("valid") << Patches{} << QStringList{"tiny"};
    QTest::newRow("ends past section") << Patches{symbolPatch(TinyElf::Tiny, &Elf64_Sym::st_size, codeSize + 1)}
                                       << QStringList();
    QTest::newRow("size overflowing") << Patches{symbolPatch(TinyElf::Tiny, &Elf64_Sym::st_size, ~quint64(0))}
                                      << QStringList();
    QTest::newRow("starts before section")
        << Patches{symbolPatch(TinyElf::Tiny, &Elf64_Sym::st_value, TinyElf::textAddress - 1)} << QStringList();
    QTest::newRow("value at file offset") << Patches{symbolPatch(TinyElf::Tiny, &Elf64_Sym::st_value, textOffset)}
                                          << QStringList();
    QTest::newRow("edge sized into end") << Patches{symbolPatch(TinyElf::Edge, &Elf64_Sym::st_value, end - 1),
                                                     symbolPatch(TinyElf::Edge, &Elf64_Sym::st_size, 1)}
                                         << QStringList{"tiny", "edge"};
    QTest::newRow("section end overflowing")
        << Patches{sectionPatch(TinyElf::Text, &Elf64_Shdr::sh_addr, ~quint64(0) - 2)} << QStringList();
    QTest::newRow("bytes outside file")
        << Patches{sectionPatch(TinyElf::Text, &Elf64_Shdr::sh_offset, tiny().size() - 3)} << QStringList();
    QTest::newRow("relocatable, own section") << Patches{relocatable} << QStringList{"tiny"};
    QTest::newRow("relocatable, other section")
        << Patches{relocatable, symbolPatch(TinyElf::Tiny, &Elf64_Sym::st_shndx, TinyElf::Symtab)} << QStringList();
    // A later section named .text keeps a store of its own, so the first one's
    // symbols stay in the first one's.
    const Patches secondText{
        sectionPatch(TinyElf::Bss, &Elf64_Shdr::sh_name, tiny().section(TinyElf::Text, &Elf64_Shdr::sh_name)),
        sectionPatch(TinyElf::Bss, &Elf64_Shdr::sh_type, SHT_PROGBITS),
        sectionPatch(TinyElf::Bss, &Elf64_Shdr::sh_addr, TinyElf::textAddress),
        sectionPatch(TinyElf::Bss, &Elf64_Shdr::sh_offset, textOffset),
        sectionPatch(TinyElf::Bss, &Elf64_Shdr::sh_size, codeSize)};
    QTest::newRow("second .text over the same bytes") << secondText << QStringList{"tiny"};
    QTest::newRow("second .text, relocatable symbol of the first") << secondText + Patches{relocatable}
                                                                    << QStringList{"tiny"};
    // A symbol's value is an address in the section it is defined in only.
    QTest::newRow("executable, other section")
        << Patches{symbolPatch(TinyElf::Tiny, &Elf64_Sym::st_shndx, TinyElf::Symtab)} << QStringList();
    QTest::newRow("executable, index kept elsewhere")
        << Patches{symbolPatch(TinyElf::Tiny, &Elf64_Sym::st_shndx, SHN_XINDEX)} << QStringList{"tiny"};
    for (const int type : {STT_TLS, STT_SECTION, STT_FILE})
        QTest::addRow("executable, symbol of type %d", type)
            << Patches{symbolPatch(TinyElf::Tiny, &Elf64_Sym::st_info, ELF64_ST_INFO(STB_GLOBAL, type))}
            << QStringList();
}

void TestReader::selectsSymbolsByAddress()
{
    QFETCH(Patches, patches);
    QFETCH(QStringList, disassembled);
    Parsed parsed = parse(tinyWith(patches));
    QCOMPARE(parsed.code, 0);
    QCOMPARE(textSymbolNames(parsed.data.get()), disassembled);
    if (!disassembled.contains("tiny"))
        return;
    ElfSymbolModel* store = parsed.data->getStoreNamed(".text");
    const SymbolCode* code = store->getASMCode(store->getKeysByAddress().first());
    QCOMPARE(code->size(), 5);
    QCOMPARE(code->at(0).address, TinyElf::textAddress);
    QCOMPARE(code->at(0).opcodes.toByteArray().toHex(), QByteArray("55"));
    QCOMPARE(code->at(2).address, TinyElf::textAddress + 4);
    QCOMPARE(code->at(2).code, QByteArray("call   0x00001009"));
    QCOMPARE(code->at(4).code, QByteArray("ret"));
}

void TestReader::disassemblesOnlyX86_64()
{
    Parsed parsed = parse(tinyWith({headerPatch(&Elf64_Ehdr::e_machine, EM_AARCH64)}));
    QCOMPARE(parsed.code, 0);
    QVERIFY(parsed.data->getStoreNamed(".text"));
    QVERIFY(parsed.data->getStoreNamed(".text")->getKeys().isEmpty());
    QCOMPARE(parsed.data->getSymbols()->size(), int(TinyElf::SymbolCount));
}

QTEST_GUILESS_MAIN(TestReader)
#include "test_reader.moc"
