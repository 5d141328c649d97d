// The region map of a file and what each byte belongs to: every header field,
// table entry and section edge of compiled fixtures as readelf places them, the
// instruction objdump decodes at a byte of code, and files whose tables overlap
// or lie outside the file.

#include "bytefind.h"
#include "byteplaces.h"
#include "byterows.h"
#include "elfbuilder.h"
#include "fileinfo.h"
#include "openedelf.h"
#include "testsupport.h"

#include <QProcess>
#include <QRegularExpression>
#include <QTest>

#include <cstddef>

namespace {

struct Opened
{
    OpenedElf elf;
    std::unique_ptr<BytePlaces> places;
};

std::unique_ptr<Opened> openFixture(const QString& name)
{
    auto opened = std::make_unique<Opened>();
    QFile file(fixturePath(name));
    if (opened->elf.open(file) != OpenedElf::Opened)
        return nullptr;
    FileInfo* info = opened->elf.getFileInfo();
    // The places read the model and nothing more: a const view is enough.
    const ElfData* data = opened->elf.getElfData();
    opened->places = std::make_unique<BytePlaces>(ByteReader(info->getRawData(), info->getDataSize()), data);
    return opened;
}

// The text of the first level of kind, empty for none.
QString levelText(const BytePlace& place, const char* kind)
{
    for (const ByteLevel& level : place.levels) {
        if (level.kind == kind)
            return level.text;
    }
    return QString();
}

QStringList levelTexts(const BytePlace& place, const char* kind)
{
    QStringList texts;
    for (const ByteLevel& level : place.levels) {
        if (level.kind == kind)
            texts.append(level.text);
    }
    return texts;
}

uint64_t readelfNumber(const QString& header, const QString& label)
{
    const QRegularExpression line(QRegularExpression::escape(label) + QStringLiteral(":\\s+(\\d+)"));
    return header.contains(line) ? line.match(header).captured(1).toULongLong() : ~uint64_t(0);
}

struct ReadelfSection
{
    int index;
    QString name;
    QString type;
    uint64_t address;
    uint64_t offset;
    uint64_t size;
};

QList<ReadelfSection> readelfSections(const QString& path)
{
    QList<ReadelfSection> sections;
    const QRegularExpression row(
        QStringLiteral("^\\s*\\[\\s*(\\d+)\\]\\s+(\\S+)\\s+(\\S+)\\s+([0-9a-f]+)\\s+([0-9a-f]+)\\s+([0-9a-f]+)"));
    for (const QString& line : runTool(QStringLiteral("readelf"), {QStringLiteral("-S"), QStringLiteral("-W"), path})
                                   .split(QLatin1Char('\n'))) {
        const QRegularExpressionMatch match = row.match(line);
        // The null section has no name for the pattern to take.
        if (match.hasMatch() && match.captured(1).toInt() != 0)
            sections.append({match.captured(1).toInt(), match.captured(2), match.captured(3),
                             match.captured(4).toULongLong(nullptr, 16), match.captured(5).toULongLong(nullptr, 16),
                             match.captured(6).toULongLong(nullptr, 16)});
    }
    return sections;
}

// Every byte of a record's fields: the field's name at its first and last byte.
template<typename Record>
void checkFields(const BytePlaces& places, uint64_t record, const QStringList& names, const QString& suffix)
{
    Record probe{};
    int field = 0;
    forEachField(probe, [&](auto& member) {
        const uint64_t at = record + fieldOffset(probe, member);
        for (const uint64_t byte : {at, at + sizeof member - 1}) {
            const QString expected = names.at(field) + suffix;
            QVERIFY2(levelTexts(places.describe(byte), "field").contains(expected),
                     qPrintable(QStringLiteral("byte 0x%1: %2 not in %3")
                                    .arg(byte, 0, 16)
                                    .arg(expected, places.describe(byte).oneLine())));
        }
        ++field;
    });
}

} // namespace

class TestBytePlaces : public QObject
{
    Q_OBJECT
private slots:
    void headerFieldsAtReadelfOffsets_data();
    void headerFieldsAtReadelfOffsets();
    void sectionEdgesAsReadelfPlacesThem_data();
    void sectionEdgesAsReadelfPlacesThem();
    void instructionAsObjdumpDecodesIt();
    void symbolTableEntries();
    void relocationEntries();
    void entriesInEitherByteOrder_data();
    void entriesInEitherByteOrder();
    void hostileLayouts_data();
    void hostileLayouts();
    void commandLine_data();
    void commandLine();
    void findBytesInChunks_data();
    void findBytesInChunks();
    void countMatches_data();
    void countMatches();
    void patternGrammar_data();
    void patternGrammar();
    void copyForms_data();
    void copyForms();
};

void TestBytePlaces::headerFieldsAtReadelfOffsets_data()
{
    QTest::addColumn<QString>("fixture");
    QTest::newRow("pie executable") << QStringLiteral("pie");
    QTest::newRow("object") << QStringLiteral("object.o");
}

// The file header's fields, and every field of every program and section
// header where readelf's offsets and entry sizes put them.
void TestBytePlaces::headerFieldsAtReadelfOffsets()
{
    QFETCH(QString, fixture);
    const std::unique_ptr<Opened> opened = openFixture(fixture);
    QVERIFY(opened);
    const BytePlaces& places = *opened->places;
    const QString header = runTool(QStringLiteral("readelf"), {QStringLiteral("-h"), fixturePath(fixture)});
    QVERIFY(!header.isEmpty());

    QStringList identNames;
    for (const char* name : {"MAG0", "MAG1", "MAG2", "MAG3", "CLASS", "DATA", "VERSION", "OSABI", "ABIVERSION"})
        identNames.append(QStringLiteral("e_ident[EI_%1]").arg(QLatin1String(name)));
    for (int i = 0; i < 7; ++i)
        identNames.append(QStringLiteral("e_ident[EI_PAD]"));
    checkFields<Elf64_Ehdr>(places, 0,
                            identNames + QStringList{"e_type", "e_machine", "e_version", "e_entry", "e_phoff",
                                                     "e_shoff", "e_flags", "e_ehsize", "e_phentsize", "e_phnum",
                                                     "e_shentsize", "e_shnum", "e_shstrndx"},
                            QString());
    QCOMPARE(places.describe(0).record, BytePlace::FileHeader);

    const uint64_t phoff = readelfNumber(header, QStringLiteral("Start of program headers"));
    const uint64_t phnum = readelfNumber(header, QStringLiteral("Number of program headers"));
    const uint64_t phentsize = readelfNumber(header, QStringLiteral("Size of program headers"));
    for (uint64_t i = 0; i < phnum; ++i) {
        checkFields<Elf64_Phdr>(places, phoff + i * phentsize,
                                {"p_type", "p_flags", "p_offset", "p_vaddr", "p_paddr", "p_filesz", "p_memsz", "p_align"},
                                QStringLiteral(" of program header %1").arg(i));
        const BytePlace place = places.describe(phoff + i * phentsize);
        QCOMPARE(place.record, BytePlace::ProgramHeader);
        QCOMPARE(place.recordIndex, size_t(i));
    }

    const uint64_t shoff = readelfNumber(header, QStringLiteral("Start of section headers"));
    const uint64_t shnum = readelfNumber(header, QStringLiteral("Number of section headers"));
    const uint64_t shentsize = readelfNumber(header, QStringLiteral("Size of section headers"));
    QCOMPARE(shentsize, uint64_t(sizeof(Elf64_Shdr)));
    QHash<int, QString> names;
    for (const ReadelfSection& section : readelfSections(fixturePath(fixture)))
        names.insert(section.index, section.name);
    for (uint64_t i = 0; i < shnum; ++i) {
        const QString name = names.value(int(i));
        checkFields<Elf64_Shdr>(places, shoff + i * shentsize,
                                {"sh_name", "sh_type", "sh_flags", "sh_addr", "sh_offset", "sh_size", "sh_link",
                                 "sh_info", "sh_addralign", "sh_entsize"},
                                QStringLiteral(" of section header %1").arg(i) +
                                    (name.isEmpty() ? QString() : QStringLiteral(" (%1)").arg(name)));
    }
    // Past the last entry of the table, no entry.
    if (shoff + shnum * shentsize < places.file().size())
        QVERIFY(levelText(places.describe(shoff + shnum * shentsize), "header").isEmpty());
}

void TestBytePlaces::sectionEdgesAsReadelfPlacesThem_data()
{
    headerFieldsAtReadelfOffsets_data();
    QTest::newRow("shared library") << QStringLiteral("libshared.so");
}

// Each section with contents: its first byte is "+0x0" into it and its last
// "+SIZE-1", loaded ones at the address readelf gives; its region has its kind.
void TestBytePlaces::sectionEdgesAsReadelfPlacesThem()
{
    QFETCH(QString, fixture);
    const std::unique_ptr<Opened> opened = openFixture(fixture);
    QVERIFY(opened);
    const BytePlaces& places = *opened->places;
    const QList<ReadelfSection> sections = readelfSections(fixturePath(fixture));
    QVERIFY(sections.size() > 5);
    int checked = 0;
    for (const ReadelfSection& section : sections) {
        if (section.type == QLatin1String("NOBITS") || section.size == 0)
            continue;
        for (const uint64_t into : {uint64_t(0), section.size - 1}) {
            const BytePlace place = places.describe(section.offset + into);
            const QString prefix =
                QStringLiteral("section %1 (%2) +0x%3").arg(section.index).arg(section.name).arg(into, 0, 16);
            const QStringList texts = levelTexts(place, "section");
            const bool found = std::any_of(texts.begin(), texts.end(), [&](const QString& text) { return text.startsWith(prefix); });
            QVERIFY2(found, qPrintable(prefix + QStringLiteral(" not in ") + place.oneLine()));
        }
        const FileRegion* region = places.regions().regionAt(section.offset);
        QVERIFY(region);
        const RegionKind kind = region->kind;
        if (section.type == QLatin1String("SYMTAB") || section.type == QLatin1String("DYNSYM"))
            QCOMPARE(kind, RegionKind::Symbols);
        else if (section.type == QLatin1String("STRTAB"))
            QCOMPARE(kind, RegionKind::Strings);
        else if (section.type == QLatin1String("RELA"))
            QCOMPARE(kind, RegionKind::Relocations);
        else if (section.type == QLatin1String("DYNAMIC"))
            QCOMPARE(kind, RegionKind::Dynamic);
        else if (section.type == QLatin1String("NOTE"))
            QCOMPARE(kind, RegionKind::Notes);
        else if (section.name == QLatin1String(".text"))
            QCOMPARE(kind, RegionKind::Code);
        ++checked;
    }
    QVERIFY(checked > 5);
    // The map covers the file in order, without gaps or empty or repeated regions.
    uint64_t next = 0;
    RegionKind previous = RegionKind::Uncovered;
    for (const FileRegion& region : places.regions().regions()) {
        QCOMPARE(region.offset, next);
        QVERIFY(region.size > 0);
        QVERIFY(next == 0 || region.kind != previous);
        next += region.size;
        previous = region.kind;
    }
    QCOMPARE(next, places.file().size());
}

// A byte inside each of a few instructions that objdump decodes in .text names
// that instruction, at objdump's address, with the code's store to open.
void TestBytePlaces::instructionAsObjdumpDecodesIt()
{
    const std::unique_ptr<Opened> opened = openFixture(QStringLiteral("pie"));
    QVERIFY(opened);
    const BytePlaces& places = *opened->places;
    ReadelfSection text{};
    for (const ReadelfSection& section : readelfSections(fixturePath(QStringLiteral("pie")))) {
        if (section.name == QLatin1String(".text"))
            text = section;
    }
    QVERIFY(text.size > 0);
    const QString listing = runTool(QStringLiteral(QUARNEL_OBJDUMP),
                                    {QStringLiteral("-d"), QStringLiteral("-w"), QStringLiteral("-j"),
                                     QStringLiteral(".text"), fixturePath(QStringLiteral("pie"))});
    QVERIFY(!listing.isEmpty());
    const QRegularExpression row(QStringLiteral("^\\s*([0-9a-f]+):\\t((?:[0-9a-f]{2} )+)\\s*\\t(\\S+)"));
    int checked = 0;
    int seen = 0;
    for (const QString& line : listing.split(QLatin1Char('\n'))) {
        const QRegularExpressionMatch match = row.match(line);
        if (!match.hasMatch() || seen++ % 7 != 0)
            continue;
        const uint64_t address = match.captured(1).toULongLong(nullptr, 16);
        const uint64_t length = uint64_t(match.captured(2).split(QLatin1Char(' '), Qt::SkipEmptyParts).size());
        const BytePlace place = places.describe(text.offset + (address - text.address) + length - 1);
        const QString instruction = levelText(place, "instruction");
        QVERIFY2(instruction.startsWith(QStringLiteral("0x%1: %2").arg(address, 0, 16).arg(match.captured(3))),
                 qPrintable(line + QStringLiteral(" / ") + instruction));
        QCOMPARE(place.codeSection, uint32_t(places.sectionNamed(".text")));
        QCOMPARE(place.instructionAddress, address);
        ++checked;
    }
    QVERIFY(checked > 5);
}

// A byte of .symtab names its entry, the symbol's name and the field.
void TestBytePlaces::symbolTableEntries()
{
    const std::unique_ptr<Opened> opened = openFixture(QStringLiteral("pie"));
    QVERIFY(opened);
    const BytePlaces& places = *opened->places;
    const int symtab = places.sectionNamed(".symtab");
    QVERIFY(symtab > 0);
    const QString dump = runTool(QStringLiteral("readelf"), {QStringLiteral("-s"), QStringLiteral("-W"),
                                                             fixturePath(QStringLiteral("pie"))});
    const QRegularExpression mainRow(QStringLiteral("\\n\\s*(\\d+): ([0-9a-f]+)\\s+\\d+\\s+FUNC\\s+GLOBAL\\s+\\S+\\s+\\S+\\s+main\\n"));
    const QRegularExpressionMatch match = mainRow.match(dump.mid(dump.indexOf(QStringLiteral(".symtab"))));
    QVERIFY(match.hasMatch());
    const uint64_t index = match.captured(1).toULongLong();
    const ByteRange table = places.sectionBytes(size_t(symtab));
    const BytePlace place = places.describe(table.offset + index * sizeof(Elf64_Sym) + offsetof(Elf64_Sym, st_value));
    QCOMPARE(levelText(place, "entry"), QStringLiteral("symbol %1 of .symtab (main)").arg(index));
    QCOMPARE(levelText(place, "field"), QStringLiteral("st_value of symbol %1").arg(index));

    // main's bytes are named by the symbol, and lead back to its address.
    const uint64_t address = match.captured(2).toULongLong(nullptr, 16);
    const AddressPlace at = places.placeOfAddress(address + 1);
    QVERIFY(at.inFile);
    QCOMPARE(levelText(places.describe(at.offset), "symbol"), QStringLiteral("main+0x1"));
    QCOMPARE(places.addressOf(at.offset), std::optional<uint64_t>(address + 1));
    // .bss has no bytes in the file: its address says which section holds it.
    const int bss = places.sectionNamed(".bss");
    QVERIFY(bss > 0);
    const AddressPlace inBss = places.placeOfAddress(places.layout().sections[size_t(bss)].sh_addr);
    QVERIFY(!inBss.inFile);
    QCOMPARE(inBss.section, QByteArray(".bss"));
}

// Each relocation of an object's .rela.text names the symbol readelf gives it.
void TestBytePlaces::relocationEntries()
{
    const std::unique_ptr<Opened> opened = openFixture(QStringLiteral("object.o"));
    QVERIFY(opened);
    const BytePlaces& places = *opened->places;
    const int rela = places.sectionNamed(".rela.text");
    QVERIFY(rela > 0);
    const ByteRange table = places.sectionBytes(size_t(rela));
    const QString dump = runTool(QStringLiteral("readelf"), {QStringLiteral("-r"), QStringLiteral("-W"),
                                                             fixturePath(QStringLiteral("object.o"))});
    const QRegularExpression row(QStringLiteral("^[0-9a-f]{16}\\s+[0-9a-f]{16}\\s+R_X86_64_\\S+\\s+[0-9a-f]{16} (\\S+)"));
    int index = 0;
    int named = 0;
    for (const QString& line : dump.section(QStringLiteral("'.rela.text'"), 1).section(QStringLiteral("Relocation section"), 0, 0).split(QLatin1Char('\n'))) {
        const QRegularExpressionMatch match = row.match(line);
        if (!match.hasMatch())
            continue;
        const BytePlace place = places.describe(table.offset + uint64_t(index) * sizeof(Elf64_Rela) + 16);
        const QString entry = QStringLiteral("relocation %1 of .rela.text").arg(index);
        // Section symbols have no name of their own; readelf prints their section's.
        if (places.sectionNamed(match.captured(1).toUtf8()) < 0) {
            QCOMPARE(levelText(place, "entry"), entry + QStringLiteral(" (%1)").arg(match.captured(1)));
            ++named;
        }
        QCOMPARE(levelText(place, "field"), QStringLiteral("r_addend of relocation %1").arg(index));
        ++index;
    }
    QVERIFY(named >= 2);
}

void TestBytePlaces::entriesInEitherByteOrder_data()
{
    QTest::addColumn<bool>("bigEndian");
    QTest::newRow("little-endian") << false;
    QTest::newRow("big-endian") << true;
}

// The tables' entries are read in the byte order the file declares.
void TestBytePlaces::entriesInEitherByteOrder()
{
    QFETCH(bool, bigEndian);
    TinyElf tiny;
    tiny.bigEndian = bigEndian;
    const ElfImage image = tiny.image();
    const BytePlaces places(ByteReader(image.bytes.constData(), image.size()));
    const uint64_t symtab = image.section(TinyElf::Symtab, &Elf64_Shdr::sh_offset);
    const BytePlace place = places.describe(symtab + TinyElf::Tiny * sizeof(Elf64_Sym) + offsetof(Elf64_Sym, st_size));
    QCOMPARE(levelText(place, "entry"), QStringLiteral("symbol %1 of .symtab (tiny)").arg(int(TinyElf::Tiny)));
    QCOMPARE(levelText(place, "field"), QStringLiteral("st_size of symbol %1").arg(int(TinyElf::Tiny)));
    QCOMPARE(levelText(places.describe(image.section(TinyElf::Text, &Elf64_Shdr::sh_offset)), "section"),
             QStringLiteral("section %1 (.text) +0x0, address 0x%2").arg(int(TinyElf::Text)).arg(TinyElf::textAddress, 0, 16));
}

void TestBytePlaces::hostileLayouts_data()
{
    QTest::addColumn<QList<Patch>>("patches");
    QTest::addColumn<int>("truncateTo");
    // Offsets to describe, and the kinds the map gives them.
    QTest::addColumn<QList<uint64_t>>("offsets");
    QTest::addColumn<QList<int>>("kinds");
    QTest::addColumn<QStringList>("levels");

    const ElfImage tiny = TinyElf().image();
    const uint64_t shoff = tiny.shoff();
    const uint64_t text = tiny.section(TinyElf::Text, &Elf64_Shdr::sh_offset);
    const int header = int(RegionKind::FileHeader);
    QTest::newRow("section table over the file header")
        << QList<Patch>{ElfImage::headerPatch(&Elf64_Ehdr::e_shoff, 0)} << -1 << QList<uint64_t>{0x18, 2 * 0x40 + 0x18}
        << QList<int>{header, int(RegionKind::SectionHeaders)}
        << QStringList{"e_entry", "sh_offset of section header 2"};
    QTest::newRow("program table over the section table")
        << QList<Patch>{ElfImage::headerPatch(&Elf64_Ehdr::e_phoff, shoff)} << -1 << QList<uint64_t>{shoff + 4}
        << QList<int>{int(RegionKind::ProgramHeaders)}
        << QStringList{"p_flags of program header 0", "sh_type of section header 0"};
    QTest::newRow("section past the end of the file")
        << QList<Patch>{tiny.sectionPatch(TinyElf::Text, &Elf64_Shdr::sh_offset, 0x7fffffff)} << -1
        << QList<uint64_t>{text} << QList<int>{int(RegionKind::Code)} << QStringList{"segment 0 (LOAD) +0x0"};
    QTest::newRow("section reaching past the end")
        << QList<Patch>{tiny.sectionPatch(TinyElf::Text, &Elf64_Shdr::sh_size, ~uint64_t(0) - 8)} << -1
        << QList<uint64_t>{text, tiny.size() - 1} << QList<int>{int(RegionKind::Code), int(RegionKind::Code)}
        << QStringList{};
    QTest::newRow("section table cut by the end of the file")
        << QList<Patch>{} << int(shoff + 3 * sizeof(Elf64_Shdr) + 10) << QList<uint64_t>{shoff + 3 * sizeof(Elf64_Shdr) + 9}
        << QList<int>{int(RegionKind::SectionHeaders)} << QStringList{"sh_flags of section header 3"};
    QTest::newRow("tables beyond the file")
        << QList<Patch>{ElfImage::headerPatch(&Elf64_Ehdr::e_shoff, ~uint64_t(0) - 100),
                        ElfImage::headerPatch(&Elf64_Ehdr::e_phoff, ~uint64_t(0) - 100)}
        << -1 << QList<uint64_t>{0x10} << QList<int>{header} << QStringList{"e_type"};
    QTest::newRow("entries smaller than the records")
        << QList<Patch>{ElfImage::headerPatch(&Elf64_Ehdr::e_shentsize, 8)} << -1 << QList<uint64_t>{0x10}
        << QList<int>{header} << QStringList{"e_type"};
    QTest::newRow("header cut short") << QList<Patch>{} << 40 << QList<uint64_t>{0x20, 39}
                                      << QList<int>{int(RegionKind::Uncovered), int(RegionKind::Uncovered)}
                                      << QStringList{};
}

// Overlapping tables, tables and sections outside the file and a file cut
// short: the map still covers the file in order with the strongest claim at
// each byte, and every byte is described without reading outside the file.
void TestBytePlaces::hostileLayouts()
{
    QFETCH(QList<Patch>, patches);
    QFETCH(int, truncateTo);
    QFETCH(QList<uint64_t>, offsets);
    QFETCH(QList<int>, kinds);
    QFETCH(QStringList, levels);
    ElfImage image = TinyElf().image();
    image.apply(patches);
    if (truncateTo >= 0)
        image.truncate(uint64_t(truncateTo));
    // A copy of the exact size, so that a read past its end is caught under the sanitizers.
    const std::vector<char> bytes(image.bytes.begin(), image.bytes.end());
    const BytePlaces places(ByteReader(bytes.data(), bytes.size()));
    uint64_t next = 0;
    for (const FileRegion& region : places.regions().regions()) {
        QCOMPARE(region.offset, next);
        next += region.size;
    }
    QCOMPARE(next, uint64_t(bytes.size()));
    QString all;
    for (uint64_t offset = 0; offset < bytes.size(); ++offset) {
        const BytePlace place = places.describe(offset);
        QVERIFY(!place.levels.isEmpty());
        if (std::find(offsets.begin(), offsets.end(), offset) != offsets.end())
            all += place.oneLine() + QLatin1Char('\n');
    }
    QVERIFY(places.describe(bytes.size()).levels.isEmpty());
    for (int i = 0; i < offsets.size(); ++i) {
        const FileRegion* region = places.regions().regionAt(offsets[i]);
        QVERIFY(region);
        QCOMPARE(int(region->kind), kinds[i]);
    }
    for (const QString& level : levels)
        QVERIFY2(all.contains(level), qPrintable(level + QStringLiteral(" not in ") + all));
}

void TestBytePlaces::commandLine_data()
{
    QTest::addColumn<QStringList>("arguments");
    QTest::addColumn<int>("exitCode");
    QTest::addColumn<QString>("firstLine");
    const QString pie = fixturePath(QStringLiteral("pie"));
    QTest::newRow("where, a field") << QStringList{"where", pie, "0x18"} << 0 << QStringLiteral("segment\tsegment ");
    QTest::newRow("where, past the end") << QStringList{"where", pie, "0x7fffffff"} << 1 << QString();
    QTest::newRow("where, not a number") << QStringList{"where", pie, "e_entry"} << 2 << QString();
    QTest::newRow("where, not a file") << QStringList{"where", pie + "-missing", "0"} << 1 << QString();
    QTest::newRow("bytes, a piece of a row")
        << QStringList{"bytes", pie, "2", "3"} << 0
        << QStringLiteral("00000000        4c 46 02    ");
    QTest::newRow("bytes, no count") << QStringList{"bytes", pie, "2"} << 2 << QString();
}

// The commands' exit codes and the form of their first line.
void TestBytePlaces::commandLine()
{
    QFETCH(QStringList, arguments);
    QFETCH(int, exitCode);
    QFETCH(QString, firstLine);
    QProcess process;
    process.start(QStringLiteral(QUARNEL_INSPECT), arguments);
    QVERIFY(process.waitForFinished(60000));
    QCOMPARE(process.exitCode(), exitCode);
    const QString output = QString::fromUtf8(process.readAllStandardOutput());
    if (exitCode != 0)
        QVERIFY(!process.readAllStandardError().isEmpty());
    QVERIFY2(output.section(QLatin1Char('\n'), 0, 0).startsWith(firstLine), qPrintable(output));
}

void TestBytePlaces::findBytesInChunks_data()
{
    QTest::addColumn<QString>("pattern");
    QTest::addColumn<qulonglong>("start");
    QTest::addColumn<bool>("forward");
    QTest::addColumn<qlonglong>("expected");
    // 100 bytes: 0x10 0x11 ... counting up from 0x10, so that each byte is where its value says.
    QTest::newRow("first bytes of the file") << "10 11 12" << 0ull << true << 0ll;
    QTest::newRow("last bytes of the file") << "71 72 73" << 0ull << true << 97ll;
    QTest::newRow("across two chunks") << "1e 1f 20 21" << 0ull << true << 14ll;
    QTest::newRow("wildcards across two chunks") << "1f ?? ?? 22" << 0ull << true << 15ll;
    QTest::newRow("at the start itself") << "30 31" << 32ull << true << 32ll;
    QTest::newRow("going round past the end") << "10 11" << 50ull << true << 0ll;
    QTest::newRow("backward, before the start") << "30" << 33ull << false << 32ll;
    QTest::newRow("backward, not at the start") << "30" << 32ull << false << 32ll;
    QTest::newRow("backward going round past the start") << "72 73" << 5ull << false << 98ll;
    QTest::newRow("backward from the end") << "73" << 100ull << false << 99ll;
    QTest::newRow("nowhere") << "73 10" << 0ull << true << -1ll;
    QTest::newRow("longer than the file") << QString("10 ").repeated(101) << 0ull << true << -1ll;
    QTest::newRow("the whole file") << "10 ?? ?? ?? ?? ?? ?? ?? ?? ?? ?? ?? ?? ?? ?? ?? ?? ?? ?? ?? ?? ?? ?? ?? ?? ?? ?? ?? ?? ?? ?? ?? ?? ?? ?? ?? ?? ?? ?? ?? ?? ?? ?? ?? ?? ?? ?? ?? ?? ?? ?? ?? ?? ?? ?? ?? ?? ?? ?? ?? ?? ?? ?? ?? ?? ?? ?? ?? ?? ?? ?? ?? ?? ?? ?? ?? ?? ?? ?? ?? ?? ?? ?? ?? ?? ?? ?? ?? ?? ?? ?? ?? ?? ?? ?? ?? ?? ?? ?? 73"
                                    << 0ull << true << 0ll;
}

// The walk is cut into 16-byte chunks, so that matches run across their
// edges; one thread or several find the same match.
void TestBytePlaces::findBytesInChunks()
{
    QFETCH(QString, pattern);
    QFETCH(qulonglong, start);
    QFETCH(bool, forward);
    QFETCH(qlonglong, expected);
    std::vector<char> bytes(100);
    for (size_t i = 0; i < bytes.size(); ++i)
        bytes[i] = char(0x10 + i);
    const ByteReader file(bytes.data(), bytes.size());
    QString error;
    const std::optional<BytePattern> parsed = BytePattern::fromHex(pattern, &error);
    QVERIFY2(parsed, qPrintable(error));
    for (const int threads : {1, 4}) {
        for (const uint64_t chunk : {uint64_t(16), uint64_t(7), uint64_t(1 << 20)}) {
            const std::optional<uint64_t> found = findBytes(file, *parsed, start, forward, threads, nullptr, chunk);
            QCOMPARE(found ? qlonglong(*found) : -1ll, expected);
        }
    }
    std::atomic<bool> cancelled{true};
    QVERIFY(!findBytes(file, *parsed, start, forward, 2, &cancelled, 16));
    // The match found is counted among the file's, at its rank.
    if (expected >= 0) {
        for (const int threads : {1, 4}) {
            const std::optional<MatchCount> counted = countBytes(file, *parsed, uint64_t(expected), threads, nullptr, 7);
            QVERIFY(counted);
            QCOMPARE(counted->total, uint64_t(1));
            QCOMPARE(counted->before, uint64_t(0));
        }
    }
}

void TestBytePlaces::countMatches_data()
{
    QTest::addColumn<QString>("pattern");
    QTest::addColumn<qulonglong>("offset");
    QTest::addColumn<qulonglong>("total");
    QTest::addColumn<qulonglong>("before");
    // 100 bytes "aaaa...": every place but the last starts "aa".
    QTest::newRow("overlapping, across chunks") << "61 61" << 50ull << 99ull << 50ull;
    QTest::newRow("any byte") << "??" << 7ull << 100ull << 7ull;
    QTest::newRow("from the start") << "61 ?? 61" << 0ull << 98ull << 0ull;
    QTest::newRow("past the last match") << "61 61 61" << 100ull << 98ull << 98ull;
    QTest::newRow("none") << "62" << 3ull << 0ull << 0ull;
}

// The count the find bar gives ("3 of 12"): every match once, whatever the
// chunks and the threads.
void TestBytePlaces::countMatches()
{
    QFETCH(QString, pattern);
    QFETCH(qulonglong, offset);
    QFETCH(qulonglong, total);
    QFETCH(qulonglong, before);
    const std::vector<char> bytes(100, 'a');
    const ByteReader file(bytes.data(), bytes.size());
    QString error;
    const std::optional<BytePattern> parsed = BytePattern::fromHex(pattern, &error);
    QVERIFY(parsed);
    for (const int threads : {1, 3}) {
        for (const uint64_t chunk : {uint64_t(7), uint64_t(16), uint64_t(1000)}) {
            const std::optional<MatchCount> counted = countBytes(file, *parsed, offset, threads, nullptr, chunk);
            QVERIFY(counted);
            QCOMPARE(counted->total, uint64_t(total));
            QCOMPARE(counted->before, uint64_t(before));
        }
    }
}

void TestBytePlaces::patternGrammar_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("bytes");
    QTest::addColumn<QString>("wildcards");
    QTest::newRow("spaced") << "48 8b 05" << "488b05" << "000";
    QTest::newRow("packed, capitals") << "488B05" << "488b05" << "000";
    QTest::newRow("wildcards") << "e8 ?? ?? ?? ??" << "e800000000" << "01111";
    QTest::newRow("odd digit count") << "48 8" << "" << "";
    QTest::newRow("not hex") << "mov" << "" << "";
    QTest::newRow("single question mark") << "48 ?" << "" << "";
    QTest::newRow("empty") << "  " << "" << "";
}

void TestBytePlaces::patternGrammar()
{
    QFETCH(QString, text);
    QFETCH(QString, bytes);
    QFETCH(QString, wildcards);
    QString error;
    const std::optional<BytePattern> pattern = BytePattern::fromHex(text, &error);
    if (bytes.isEmpty()) {
        QVERIFY(!pattern);
        QVERIFY(!error.isEmpty());
        return;
    }
    QVERIFY(pattern);
    QCOMPARE(QByteArray(reinterpret_cast<const char*>(pattern->bytes.data()), qsizetype(pattern->size())).toHex(),
             bytes.toLatin1());
    QString marks;
    for (const bool any : pattern->wildcard)
        marks += any ? QLatin1Char('1') : QLatin1Char('0');
    QCOMPARE(marks, wildcards);
}

void TestBytePlaces::copyForms_data()
{
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<QByteArray>("hex");
    QTest::addColumn<QByteArray>("text");
    QTest::addColumn<QByteArray>("array");
    QTest::newRow("one byte") << QByteArray("\x7f", 1) << QByteArray("7f") << QByteArray(".")
                              << QByteArray("unsigned char bytes[1] = {\n    0x7f\n};\n");
    QTest::newRow("printable and not") << QByteArray("A\0~\x80 ", 5) << QByteArray("41 00 7e 80 20")
                                       << QByteArray("A.~. ")
                                       << QByteArray("unsigned char bytes[5] = {\n    0x41, 0x00, 0x7e, 0x80, 0x20\n};\n");
    QTest::newRow("a second line of the array")
        << QByteArray(13, 'a') << QByteArray("61 ").repeated(12) + "61" << QByteArray(13, 'a')
        << QByteArray("unsigned char bytes[13] = {\n    ") + QByteArray("0x61, ").repeated(11) + "0x61,\n    0x61\n};\n";
}

// The three forms a selection is copied in, byte for byte.
void TestBytePlaces::copyForms()
{
    QFETCH(QByteArray, bytes);
    QFETCH(QByteArray, hex);
    QFETCH(QByteArray, text);
    QFETCH(QByteArray, array);
    const auto* data = reinterpret_cast<const unsigned char*>(bytes.constData());
    const uint64_t count = uint64_t(bytes.size());
    QCOMPARE(bytesAsHex(data, count), hex);
    QCOMPARE(bytesAsText(data, count), text);
    QCOMPARE(bytesAsCArray(data, count), array);
}

QTEST_GUILESS_MAIN(TestBytePlaces)
#include "test_byteplaces.moc"
