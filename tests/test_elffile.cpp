// The file's plain-integer view, compared with readelf's reading of compiled
// fixtures: sections, program headers, both symbol tables, and the mapping of
// addresses to sections and file offsets.
#include "elfbuilder.h"
#include "elfdata.h"
#include "elffile.h"
#include "elfsymbolmodel.h"
#include "parsingelf.h"
#include "readelftables.h"
#include "testsupport.h"

#include <QTemporaryDir>
#include <QtTest>

#include <memory>

class TestElfFile : public QObject
{
    Q_OBJECT

private slots:
    void readsTablesAsReadelf_data();
    void readsTablesAsReadelf();
    void mapsAddressesAsReadelf_data();
    void mapsAddressesAsReadelf();
    void findsSymbolTablesByType();
    void keepsHeadersOnlyWhenAsked();
    void readsLoaderSymbolsAsReadelf_data();
    void readsLoaderSymbolsAsReadelf();
    void boundsLoaderSymbolsByTheFile();
    void namesCodeWithTheLoaderSymbols();
};

namespace {

// The fixture with its section header table dropped, as the loader sees it:
// addresses are then mapped through the segments, the dynamic symbols found
// through the dynamic section.
QByteArray withoutSections(const QString& fixture)
{
    ElfImage image(readFixture(fixture));
    image.setHeader(&Elf64_Ehdr::e_shnum, 0);
    image.setHeader(&Elf64_Ehdr::e_shoff, 0);
    image.setHeader(&Elf64_Ehdr::e_shstrndx, 0);
    return image.bytes;
}

QString written(QTemporaryDir* dir, const QString& name, const QByteArray& bytes)
{
    const QString path = dir->filePath(name);
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly) || file.write(bytes) != bytes.size())
        return QString();
    return path;
}

QString pieWithoutSections(QTemporaryDir* dir)
{
    return written(dir, QStringLiteral("pie-without-sections"), withoutSections(QStringLiteral("pie")));
}

// The file's dynamic symbols as the reader stores them for the Dyn symbols
// list, by name.
QStringList storedDynamicNames(const QByteArray& bytes)
{
    ElfData data;
    if (elfFile(bytes.constData(), static_cast<unsigned long>(bytes.size()), &data) != elfRead)
        return {QStringLiteral("not read")};
    QStringList names;
    for (const elfSymbol* symbol : *data.getDynSymbols())
        names.append(QString::fromUtf8(symbol->name));
    return names;
}

// The entries of the Disassembly, store by store, as "STORE NAME".
QStringList codeEntries(const QByteArray& bytes)
{
    ElfData data;
    if (elfFile(bytes.constData(), static_cast<unsigned long>(bytes.size()), &data) != elfRead)
        return {QStringLiteral("not read")};
    QStringList entries;
    for (const uint32_t section : data.getStoreSections()) {
        for (const elfSymbol* symbol : data.getSymbolsBySection(section)->getKeysByAddress())
            entries.append(QString::fromUtf8(data.getStoreName(section) + ' ' + symbol->name));
    }
    return entries;
}

} // namespace

void TestElfFile::readsTablesAsReadelf_data()
{
    QTest::addColumn<QString>("fixture");
    for (const char* name : {"pie", "nopie", "static", "stripped", "object.o", "libshared.so", "libstripped.so",
                             "sections.o", "libversioned.so"})
        QTest::newRow(name) << QString::fromLatin1(name);
}

void TestElfFile::readsTablesAsReadelf()
{
    QFETCH(QString, fixture);
    const QByteArray bytes = readFixture(fixture);
    const std::unique_ptr<ElfFile> elf = elfFileOf(bytes);
    QVERIFY(elf);

    const QList<ReadelfSection> sections = readelfSections(fixturePath(fixture));
    QVERIFY(!sections.isEmpty());
    QCOMPARE(elf->sectionCount(), size_t(sections.size()));
    for (const ReadelfSection& expected : sections) {
        const size_t index = size_t(expected.index);
        const Elf64_Shdr& section = elf->section(index);
        QCOMPARE(QString::fromUtf8(elf->sectionName(index)), expected.name);
        QCOMPARE(section.sh_addr, expected.address);
        QCOMPARE(section.sh_offset, expected.offset);
        QCOMPARE(section.sh_size, expected.size);
        QCOMPARE(section.sh_entsize, expected.entrySize);
        QCOMPARE(section.sh_link, expected.link);
        // objdump -d decodes the executable sections with bytes.
        QCOMPARE(elf->holdsCode(index), expected.flags.contains(QLatin1Char('X')) && expected.type == "PROGBITS");
    }

    const QList<ReadelfProgram> programs = readelfPrograms(fixturePath(fixture));
    QCOMPARE(elf->programs().size(), size_t(programs.size()));
    for (qsizetype i = 0; i < programs.size(); ++i) {
        const Elf64_Phdr& program = elf->programs()[size_t(i)];
        QCOMPARE(program.p_offset, programs[i].offset);
        QCOMPARE(program.p_vaddr, programs[i].address);
        QCOMPARE(program.p_filesz, programs[i].fileSize);
    }

    // readelf lists the tables in section order, each of them whole.
    const QList<ReadelfSymbolTable> tables = readelfSymbolTables(fixturePath(fixture));
    QStringList expectedTables;
    for (const ReadelfSymbolTable& table : tables)
        expectedTables.append(table.section);
    QStringList readTables;
    for (const ElfFile::SymbolTable kind : {ElfFile::SymbolTable::Dynamic, ElfFile::SymbolTable::Static}) {
        if (elf->symbolTable(kind).section != 0)
            readTables.append(QString::fromUtf8(elf->sectionName(elf->symbolTable(kind).section)));
    }
    QCOMPARE(readTables, expectedTables);
    for (const ReadelfSymbolTable& table : tables) {
        const ElfFile::SymbolTable kind =
            table.section == ".dynsym" ? ElfFile::SymbolTable::Dynamic : ElfFile::SymbolTable::Static;
        const std::vector<Elf64_Sym>& symbols = elf->symbols(kind);
        QCOMPARE(symbols.size(), size_t(table.symbols.size()));
        QCOMPARE(elf->symbolTable(kind).stated, uint64_t(symbols.size()));
        for (size_t i = 0; i < symbols.size(); ++i) {
            const ReadelfSymbol& expected = table.symbols[qsizetype(i)];
            // readelf names a section's symbol after the section.
            const QByteArray name = expected.type == "SECTION" ? elf->sectionName(symbols[i].st_shndx)
                                                                : elf->name(kind, symbols[i]);
            QCOMPARE(QString::fromUtf8(name), expected.name);
            QCOMPARE(symbols[i].st_value, expected.value);
            QCOMPARE(symbols[i].st_size, expected.size);
            QCOMPARE(ElfFile::isFunction(symbols[i]), expected.type == "FUNC" || expected.type == "IFUNC");
        }
    }
    QVERIFY(elf->notices().isEmpty());
}

void TestElfFile::mapsAddressesAsReadelf_data()
{
    QTest::addColumn<QString>("fixture");
    QTest::addColumn<bool>("withoutSections");
    for (const char* name : {"pie", "nopie", "static", "libshared.so"})
        QTest::newRow(name) << QString::fromLatin1(name) << false;
    QTest::newRow("pie without section headers") << QStringLiteral("pie") << true;
}

// Each allocated section's first and last byte lie in the section that readelf
// gives there (the first of the table that covers it), at the offset it gives;
// bytes of .bss have no offset. The LOAD segments map the addresses that no
// section holds, and all of them without section headers.
void TestElfFile::mapsAddressesAsReadelf()
{
    QFETCH(QString, fixture);
    QFETCH(bool, withoutSections);
    QTemporaryDir dir;
    const QString path = withoutSections ? pieWithoutSections(&dir) : fixturePath(fixture);
    QFile file(path);
    QVERIFY(file.open(QIODevice::ReadOnly));
    const QByteArray bytes = file.readAll();
    const std::unique_ptr<ElfFile> elf = elfFileOf(bytes);
    QVERIFY(elf);

    struct Place
    {
        uint64_t address;
        std::optional<uint64_t> offset;
        size_t section;
    };
    QList<Place> expected;
    uint64_t highest = 0;
    if (withoutSections) {
        QCOMPARE(elf->sectionCount(), size_t(0));
        for (const ReadelfProgram& program : readelfPrograms(path)) {
            if (program.type != "LOAD" || program.fileSize == 0)
                continue;
            expected.append({program.address, program.offset, 0});
            expected.append({program.address + program.fileSize - 1, program.offset + program.fileSize - 1, 0});
            highest = std::max(highest, program.address + program.fileSize);
        }
    } else {
        const QList<ReadelfSection> sections = readelfSections(path);
        const auto firstCovering = [&](uint64_t address, bool withBytes) {
            for (const ReadelfSection& section : sections) {
                if (section.flags.contains(QLatin1Char('A')) && (!withBytes || section.type != "NOBITS")
                    && address >= section.address && address - section.address < section.size)
                    return &section;
            }
            return static_cast<const ReadelfSection*>(nullptr);
        };
        for (const ReadelfSection& section : sections) {
            if (!section.flags.contains(QLatin1Char('A')) || section.size == 0)
                continue;
            for (const uint64_t address : {section.address, section.address + section.size - 1}) {
                const ReadelfSection* holder = firstCovering(address, false);
                const ReadelfSection* image = firstCovering(address, true);
                expected.append({address,
                                 image ? std::optional<uint64_t>(image->offset + (address - image->address))
                                       : std::nullopt,
                                 size_t(holder->index)});
            }
            highest = std::max(highest, section.address + section.size);
        }
        // The bytes of a segment that no section holds (the file header at
        // the start of the first LOAD) are mapped through the segment.
        for (const ReadelfProgram& program : readelfPrograms(path)) {
            if (program.type == "LOAD" && program.fileSize > 0 && !firstCovering(program.address, false))
                expected.append({program.address, program.offset, 0});
        }
    }
    QVERIFY(!expected.isEmpty());
    expected.append({highest + 0x100000, std::nullopt, 0});
    for (const Place& place : expected) {
        QCOMPARE(elf->offsetOf(place.address), place.offset);
        QCOMPARE(elf->sectionAt(place.address), place.section);
    }
}

// The symbol tables are the first of their types, whatever their names, with
// their names from the string table their sh_link gives.
void TestElfFile::findsSymbolTablesByType()
{
    ElfBuilder builder(false);
    builder.header.e_type = ET_EXEC;
    builder.header.e_machine = EM_X86_64;
    Elf64_Sym entry{};
    entry.st_info = ELF64_ST_INFO(STB_GLOBAL, STT_GNU_IFUNC);
    entry.st_shndx = SHN_ABS;
    entry.st_value = 0x1234;
    const int first = builder.addSymbolTable(".renamed", SHT_SYMTAB, 0, ".names", {{"resolver", entry}});
    builder.addSymbolTable(".symtab", SHT_SYMTAB, 0, ".strtab", {{"later", entry}, {"table", entry}});
    entry.st_info = ELF64_ST_INFO(STB_GLOBAL, STT_OBJECT);
    const int dynamic = builder.addSymbolTable(".dyn", SHT_DYNSYM, SHF_ALLOC, ".dynnames", {{"object", entry}});
    const QByteArray bytes = builder.build();
    const std::unique_ptr<ElfFile> elf = elfFileOf(bytes);
    QVERIFY(elf);

    const ElfFile::Symbols& statics = elf->symbolTable(ElfFile::SymbolTable::Static);
    QCOMPARE(statics.section, size_t(first));
    QCOMPARE(statics.entries.size(), size_t(2));
    QCOMPARE(elf->name(ElfFile::SymbolTable::Static, statics.entries[1]), QByteArray("resolver"));
    QVERIFY(ElfFile::isFunction(statics.entries[1]));
    const ElfFile::Symbols& dynamics = elf->symbolTable(ElfFile::SymbolTable::Dynamic);
    QCOMPARE(dynamics.section, size_t(dynamic));
    QCOMPARE(elf->name(ElfFile::SymbolTable::Dynamic, dynamics.entries[1]), QByteArray("object"));
    QVERIFY(!ElfFile::isFunction(dynamics.entries[1]));
}

// Read for its headers only, the file still counts its symbols, and notes
// those outside the file, without decoding them.
void TestElfFile::keepsHeadersOnlyWhenAsked()
{
    ElfImage image(readFixture(QStringLiteral("pie")));
    const int symtab = image.sectionIndex(".symtab");
    const uint64_t count = image.section(symtab, &Elf64_Shdr::sh_size) / sizeof(Elf64_Sym);
    image.moveSectionToEnd(symtab);
    image.setSection(symtab, &Elf64_Shdr::sh_size, (count + 3) * sizeof(Elf64_Sym));
    Elf64_Ehdr header;
    QVERIFY(readFileHeader(image.bytes.constData(), qulonglong(image.bytes.size()), &header));
    const ByteReader file = fileReader(image.bytes.constData(), qulonglong(image.bytes.size()), header);
    for (const ElfFile::Reading reading : {ElfFile::Reading::Whole, ElfFile::Reading::HeadersOnly}) {
        const ElfFile elf(file, header, reading);
        const ElfFile::Symbols& statics = elf.symbolTable(ElfFile::SymbolTable::Static);
        QCOMPARE(statics.stated, count + 3);
        QCOMPARE(statics.inFile, count);
        QCOMPARE(statics.entries.size(), reading == ElfFile::Reading::Whole ? size_t(count) : size_t(0));
        QVERIFY(elf.notices().contains(QStringLiteral("3 of %1 entries of .symtab lie outside the file").arg(count + 3)));
    }
}

void TestElfFile::readsLoaderSymbolsAsReadelf_data()
{
    QTest::addColumn<QString>("fixture");
    // The count from DT_GNU_HASH alone, from DT_HASH alone, and from both.
    for (const char* name : {"pie", "libshared.so", "libversioned.so", "libhashsysv.so", "libhashboth.so",
                             "libstripped.so"})
        QTest::newRow(name) << QString::fromLatin1(name);
}

// Without section headers the dynamic symbols are those readelf -D lists
// through the dynamic section, the same entries the .dynsym section holds,
// and the reader stores them for the Dyn symbols list.
void TestElfFile::readsLoaderSymbolsAsReadelf()
{
    QFETCH(QString, fixture);
    QTemporaryDir dir;
    const QByteArray bytes = withoutSections(fixture);
    const QString path = written(&dir, fixture, bytes);
    QVERIFY(!path.isEmpty());
    const std::unique_ptr<ElfFile> elf = elfFileOf(bytes);
    QVERIFY(elf);
    QCOMPARE(elf->sectionCount(), size_t(0));

    const QList<ReadelfSymbolTable> tables = readelfSymbolTables(path, ReadelfView::DynamicSection);
    QCOMPARE(tables.size(), 1);
    const QList<ReadelfSymbol>& expected = tables.first().symbols;
    QVERIFY(expected.size() > 1);
    const ElfFile::Symbols& table = elf->symbolTable(ElfFile::SymbolTable::Dynamic);
    QVERIFY(table.found());
    QCOMPARE(table.section, size_t(0));
    QVERIFY(table.dynamicEntry.has_value());
    QCOMPARE(table.stated, uint64_t(expected.size()));
    QCOMPARE(table.entries.size(), size_t(expected.size()));
    QStringList names;
    for (size_t i = 0; i < table.entries.size(); ++i) {
        const Elf64_Sym& symbol = table.entries[i];
        names.append(QString::fromUtf8(elf->name(ElfFile::SymbolTable::Dynamic, symbol)));
        QCOMPARE(names.last(), expected[qsizetype(i)].name);
        QCOMPARE(symbol.st_value, expected[qsizetype(i)].value);
        QCOMPARE(symbol.st_size, expected[qsizetype(i)].size);
    }
    QCOMPARE(storedDynamicNames(bytes), names);
    QVERIFY(elf->notices().isEmpty());

    const std::unique_ptr<ElfFile> whole = elfFileOf(readFixture(fixture));
    QVERIFY(whole);
    const ElfFile::Symbols& section = whole->symbolTable(ElfFile::SymbolTable::Dynamic);
    QCOMPARE(table.offset, section.offset);
    QCOMPARE(table.strings.offset, section.strings.offset);
    QCOMPARE(table.strings.size, section.strings.size);
}

// A hash table that claims more symbols than DT_SYMTAB's segment holds in the
// file gives only those that lie there, and a notice says how many are left out.
void TestElfFile::boundsLoaderSymbolsByTheFile()
{
    ElfImage image(readFixture(QStringLiteral("libhashsysv.so")));
    const uint64_t hash = image.section(image.sectionIndex(".hash"), &Elf64_Shdr::sh_offset);
    image.set(hash + 4, 4, 0xffffffff);
    image.setHeader(&Elf64_Ehdr::e_shnum, 0);
    image.setHeader(&Elf64_Ehdr::e_shoff, 0);
    image.setHeader(&Elf64_Ehdr::e_shstrndx, 0);
    const std::unique_ptr<ElfFile> elf = elfFileOf(image.bytes);
    QVERIFY(elf);
    const ElfFile::Symbols& table = elf->symbolTable(ElfFile::SymbolTable::Dynamic);
    QCOMPARE(table.stated, uint64_t(0xffffffff));
    // The symbols lie in the first PT_LOAD, which starts the file.
    uint64_t segmentEnd = 0;
    for (const Elf64_Phdr& program : elf->programs()) {
        if (program.p_type == PT_LOAD) {
            segmentEnd = program.p_offset + program.p_filesz;
            break;
        }
    }
    QVERIFY(table.offset < segmentEnd);
    QCOMPARE(table.inFile, (segmentEnd - table.offset) / sizeof(Elf64_Sym));
    QCOMPARE(table.entries.size(), size_t(table.inFile));
    QVERIFY2(elf->notices().contains(QStringLiteral("%1 of 4294967295 entries of .dynsym lie outside the file")
                                         .arg(0xffffffff - table.inFile)),
             qPrintable(elf->notices().join(QLatin1Char('|'))));
    QCOMPARE(storedDynamicNames(image.bytes).size(), qsizetype(table.inFile));
}

// A stripped library whose dynamic symbol section is not typed as one still
// names its code by the dynamic symbols, which the loader finds without it.
void TestElfFile::namesCodeWithTheLoaderSymbols()
{
    ElfImage image(readFixture(QStringLiteral("libstripped.so")));
    const QStringList named = codeEntries(image.bytes);
    QVERIFY(named.contains(QStringLiteral(".text lib_call")));
    image.setSection(image.sectionIndex(".dynsym"), &Elf64_Shdr::sh_type, SHT_PROGBITS);
    const std::unique_ptr<ElfFile> elf = elfFileOf(image.bytes);
    QVERIFY(elf);
    QVERIFY(elf->symbolTable(ElfFile::SymbolTable::Dynamic).dynamicEntry.has_value());
    QCOMPARE(codeEntries(image.bytes), named);
}

QTEST_GUILESS_MAIN(TestElfFile)
#include "test_elffile.moc"
