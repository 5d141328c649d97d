// PLT entry names: equal to objdump's "<f@plt>" labels on compiled files of every
// PLT layout, and a defined result for hand-built hostile tables.
#include "elfplt.h"

#include "elfbuilder.h"
#include "elftables.h"
#include "testsupport.h"

#include <QProcess>
#include <QRegularExpression>
#include <QtTest>

namespace {

// Runs pltEntries over two kinds of input and compares the results as lists of text, so the order
// of the entries counts too. For a fixture, readElfTables supplies the tables and objdump's output
// for the same file is the reference; its labels carry no sizes, so those are checked against
// entry starts and section ends. For a hand-built case, build makes the file bytes and the tables
// directly, and the expected lines include the hex size, as in "1010 10 puts@plt". Both paths meet
// in entriesOf.
QStringList rendered(const std::vector<PltEntry>& entries)
{
    QStringList lines;
    for (const PltEntry& e : entries)
        lines << QStringLiteral("%1 %2 %3").arg(e.address, 0, 16).arg(e.size, 0, 16).arg(QString::fromUtf8(e.name));
    return lines;
}

// objdump's labels ending in "@plt", as "address name".
QStringList objdumpPltLabels(const QString& path)
{
    QProcess objdump;
    objdump.start(QStringLiteral(QUARNEL_OBJDUMP), {"-d", "-w", path});
    objdump.waitForFinished(120000);
    // The anchors and the final colon admit label lines such as "0000000000001030 <puts@plt>:" but
    // not a call that has <puts@plt> as its operand. Parsing the address and printing it again
    // drops the leading zeros, which gives the form that namesLikeObjdump builds.
    static const QRegularExpression label(QStringLiteral("^([0-9a-f]+) <(.*@plt)>:$"));
    QStringList labels;
    for (const QString& line : QString::fromUtf8(objdump.readAllStandardOutput()).split('\n')) {
        const QRegularExpressionMatch m = label.match(line);
        if (m.hasMatch())
            labels << QStringLiteral("%1 %2").arg(m.captured(1).toULongLong(nullptr, 16), 0, 16).arg(m.captured(2));
    }
    return labels;
}

std::vector<PltEntry> entriesOf(const QByteArray& bytes, const ElfTables& tables)
{
    const ByteReader file(bytes.constData(), uint64_t(bytes.size()));
    return pltEntries(file, tables.sections, tables.names, tables.dynamicSymbols, tables.dynamicNames);
}

// A hand-built file: ".plt"-like sections at 0x40 on, their relocations at 0x400,
// and a ".dynsym" of three symbols (none, puts, exit) given as plain lists.
const uint64_t pltOffset = 0x40;
const uint64_t pltAddress = 0x1000;
const uint64_t relocationOffset = 0x400;
const uint64_t gotAddress = 0x3000;

struct Section
{
    QByteArray name;
    uint32_t type;
    uint64_t address;
    QByteArray bytes;
    uint64_t entrySize = 0;
    uint32_t link = 0;
    // Negative means that the header takes the length of bytes. Any other value changes the header
    // alone: 0x28 over the 0x30 bytes of a lazy table covers its header, the first entry and half
    // of the second.
    qint64 sizeOverride = -1;
};

struct Built
{
    QByteArray file;
    ElfTables tables;
};

// Lays the sections out one after the other from pltOffset (relocation sections
// from relocationOffset) and names three dynamic symbols.
Built build(const QList<Section>& sections, bool withDynamicSymbols = true)
{
    Built b;
    b.file = QByteArray(int(pltOffset), '\0');
    // ELF reserves index 0 for a null section, so a section's index is its place in the list plus
    // one. The names grow in step with the headers.
    b.tables.sections.push_back(Elf64_Shdr{});
    b.tables.names.push_back(QByteArray());
    QByteArray relocations;
    for (const Section& s : sections) {
        Elf64_Shdr h{};
        h.sh_type = s.type;
        h.sh_addr = s.address;
        h.sh_entsize = s.entrySize;
        h.sh_link = s.link;
        h.sh_size = s.sizeOverride < 0 ? uint64_t(s.bytes.size()) : uint64_t(s.sizeOverride);
        if (s.type == SHT_RELA) {
            h.sh_offset = relocationOffset + uint64_t(relocations.size());
            relocations += s.bytes;
        } else {
            h.sh_offset = uint64_t(b.file.size());
            b.file += s.bytes;
        }
        b.tables.sections.push_back(h);
        b.tables.names.push_back(s.name);
    }
    // The relocation headers already hold offsets counted from 0x400. leftJustified pads but does
    // not cut, so the other sections may take at most 0x3c0 bytes in all; more would push the
    // relocations away from those offsets.
    b.file = b.file.leftJustified(int(relocationOffset), '\0') + relocations;
    if (withDynamicSymbols) {
        // The symbols stay zeroed and are tied to their names by position: a relocation with
        // symbol 1 means puts, with symbol 2 exit, and 3 is the first index outside the table.
        b.tables.dynamicSymbols.resize(3, Elf64_Sym{});
        b.tables.dynamicNames = {QByteArray(), "puts", "exit"};
    }
    return b;
}

// The tables built below have at most four headers, the null one included, so 9 matches none of
// them. A row that wants a link to a real section gives that index itself, such as 3 for .symtab.
const uint32_t dynsymIndexInBuild = 9; // no ".dynsym" header is built: links name a free index

} // namespace

Q_DECLARE_METATYPE(Built)

class TestPlt : public QObject
{
    Q_OBJECT

private slots:
    void namesLikeObjdump_data();
    void namesLikeObjdump();
    void decodesHandBuiltTables_data();
    void decodesHandBuiltTables();
};

void TestPlt::namesLikeObjdump_data()
{
    QTest::addColumn<QString>("fixture");
    for (const char* name : {"pie", "nopie", "stripped", "libshared.so", "pienow", "pieibt", "pieibtnow",
                             "libsharedibt.so", "ifunc", "ifuncnopie", "libinline.so", "static"})
        QTest::newRow(name) << QString::fromLatin1(name);
}

// The names and addresses are objdump's; every entry ends where the next one
// starts or at the end of its section.
void TestPlt::namesLikeObjdump()
{
    QFETCH(QString, fixture);
    const QByteArray bytes = readFixture(fixture);
    QVERIFY(!bytes.isEmpty());
    const ElfTables tables = readElfTables(bytes);
    const std::vector<PltEntry> entries = entriesOf(bytes, tables);

    QStringList names;
    // Holds the start of each entry and, added below, the end of each section. It must be complete
    // before the sizes are checked: an entry at 0x1010 of size 0x10 passes only if 0x1020 is in
    // the set.
    QSet<quint64> boundaries;
    for (const PltEntry& e : entries) {
        names << QStringLiteral("%1 %2").arg(e.address, 0, 16).arg(QString::fromUtf8(e.name));
        boundaries.insert(e.address);
    }
    QCOMPARE(names, objdumpPltLabels(fixturePath(fixture)));
    // Two empty lists compare equal, so without this check a fixture could pass with no entry
    // decoded. The static one is exempt and may have none.
    if (fixture != QLatin1String("static"))
        QVERIFY(!entries.empty());

    for (const Elf64_Shdr& s : tables.sections)
        boundaries.insert(s.sh_addr + s.sh_size);
    for (const PltEntry& e : entries)
        QVERIFY2(boundaries.contains(e.address + e.size), e.name.constData());
}

void TestPlt::decodesHandBuiltTables_data()
{
    QTest::addColumn<Built>("built");
    QTest::addColumn<QStringList>("expected");

    const uint64_t entry1 = pltAddress + 16;
    const uint64_t entry2 = pltAddress + 32;
    // The first three 8-byte words of the GOT are reserved, so the slots start at 0x3018. Each
    // entry is built for its own address because its jump is RIP-relative: a six-byte jump at
    // 0x1010 reaches 0x3018 with the displacement 0x3018 - 0x1016 = 0x2002.
    const QByteArray lazy = lazyPltHeader() + lazyPltEntry(entry1, gotAddress + 0x18) + lazyPltEntry(entry2, gotAddress + 0x20);
    const QByteArray gotRelocations = relocationEntry(gotAddress + 0x18, R_X86_64_JUMP_SLOT, 1)
        + relocationEntry(gotAddress + 0x20, R_X86_64_JUMP_SLOT, 2);
    const Section plt{".plt", SHT_PROGBITS, pltAddress, lazy, 16};
    const Section relaPlt{".rela.plt", SHT_RELA, 0, gotRelocations, 24, dynsymIndexInBuild};
    const QStringList both{"1010 10 puts@plt", "1020 10 exit@plt"};

    QTest::newRow("lazy PLT: header unnamed") << build({plt, relaPlt}) << both;
    QTest::newRow("no dynamic symbols") << build({plt, relaPlt}, false) << QStringList();
    QTest::newRow("GLOB_DAT in any RELA section")
        << build({plt, {".rela.dyn", SHT_RELA, 0,
                        relocationEntry(gotAddress + 0x18, R_X86_64_GLOB_DAT, 1) + relocationEntry(gotAddress + 0x20, R_X86_64_GLOB_DAT, 2),
                        24, dynsymIndexInBuild}})
        << both;
    QTest::newRow("relocation of another type")
        << build({plt, {".rela.plt", SHT_RELA, 0, relocationEntry(gotAddress + 0x18, R_X86_64_64, 1), 24, dynsymIndexInBuild}})
        << QStringList();
    QTest::newRow("symbol index outside .dynsym")
        << build({plt, {".rela.plt", SHT_RELA, 0,
                        relocationEntry(gotAddress + 0x18, R_X86_64_JUMP_SLOT, 3) + relocationEntry(gotAddress + 0x20, R_X86_64_JUMP_SLOT, 0xffffffff),
                        24, dynsymIndexInBuild}})
        << QStringList();
    QTest::newRow("addend and symbol 0")
        << build({plt, {".rela.plt", SHT_RELA, 0,
                        relocationEntry(gotAddress + 0x18, R_X86_64_JUMP_SLOT, 1, 0x10) + relocationEntry(gotAddress + 0x20, R_X86_64_IRELATIVE, 0, 0x1234),
                        24, dynsymIndexInBuild}})
        << QStringList{"1010 10 puts+0x10@plt", "1020 10 *ABS*+0x1234@plt"};
    // Slot 0x3018 is relocated twice, first with symbol 2 and then with symbol 1. The expected
    // exit at 0x1010 shows that the later relocation does not replace the earlier one.
    QTest::newRow("first relocation of a slot counts")
        << build({plt, {".rela.plt", SHT_RELA, 0,
                        relocationEntry(gotAddress + 0x18, R_X86_64_JUMP_SLOT, 2) + gotRelocations, 24, dynsymIndexInBuild}})
        << QStringList{"1010 10 exit@plt", "1020 10 exit@plt"};
    // "ld -q" keeps static relocations, whose symbol indexes are .symtab's.
    QTest::newRow("static relocations ignored")
        << build({plt, {".rela.plt", SHT_RELA, 0, gotRelocations, 24, 3}, {".symtab", SHT_SYMTAB, 0, QByteArray(24, '\0'), 24}})
        << QStringList();

    // ff 24 25 jumps through an absolute address, where ff 25 is relative to RIP. The operand is a
    // slot that has a relocation, so only the form of the jump keeps this entry unnamed, and the
    // next entry must still be decoded.
    const QByteArray notRipRelative = lazyPltHeader() + QByteArray::fromHex("ff2425") + leBytes(gotAddress + 0x18, 4)
        + QByteArray::fromHex("6800000000e9000000") + lazyPltEntry(entry2, gotAddress + 0x20);
    QTest::newRow("jump not RIP-relative")
        << build({{".plt", SHT_PROGBITS, pltAddress, notRipRelative, 16}, relaPlt}) << QStringList{"1020 10 exit@plt"};
    QTest::newRow("direct jump")
        << build({{".plt", SHT_PROGBITS, pltAddress, lazyPltHeader() + QByteArray::fromHex("e9000000000000000000000000000000"), 16},
                  relaPlt})
        << QStringList();

    // Non-lazy layouts, found from the bytes when sh_entsize says nothing.
    const QByteArray shortEntries = pltJump(pltAddress, gotAddress + 0x18) + QByteArray::fromHex("6690")
        + pltJump(pltAddress + 8, gotAddress + 0x20) + QByteArray::fromHex("6690");
    QTest::newRow(".plt.got, 8-byte entries, no sh_entsize")
        << build({{".plt.got", SHT_PROGBITS, pltAddress, shortEntries, 0}, relaPlt})
        << QStringList{"1000 8 puts@plt", "1008 8 exit@plt"};
    const QByteArray bndEntries = pltJump(pltAddress, gotAddress + 0x18, QByteArray::fromHex("f2")) + QByteArray::fromHex("90")
        + pltJump(pltAddress + 8, gotAddress + 0x20, QByteArray::fromHex("f2")) + QByteArray::fromHex("90");
    // An entry size of 3 could not even hold the jump, so 8 has to come from the bytes: one prefix
    // byte, six for the jump and one nop.
    QTest::newRow("bnd jmp, 8-byte entries")
        << build({{".plt.bnd", SHT_PROGBITS, pltAddress, bndEntries, 3}, relaPlt})
        << QStringList{"1000 8 puts@plt", "1008 8 exit@plt"};
    // Both entries are 16 bytes long but jump at different offsets: 4 + 1 + 6 + 5 with the bnd
    // prefix, 4 + 6 + 6 without it. The decoder therefore cannot rely on one fixed position for
    // the jump.
    const QByteArray ibtEntries = pltJump(pltAddress, gotAddress + 0x18, QByteArray::fromHex("f30f1efaf2"))
        + QByteArray::fromHex("0f1f440000") + pltJump(pltAddress + 16, gotAddress + 0x20, QByteArray::fromHex("f30f1efa"))
        + QByteArray::fromHex("660f1f440000");
    QTest::newRow(".plt.sec, endbr64 with and without bnd")
        << build({{".plt.sec", SHT_PROGBITS, pltAddress, ibtEntries, 0}, relaPlt})
        << QStringList{"1000 10 puts@plt", "1010 10 exit@plt"};
    // The same bytes gave two 8-byte entries above. With 16 in the header they make one entry,
    // named after its first jump, and the jump at 0x1008 is not reported.
    QTest::newRow("sh_entsize wins when sane")
        << build({{".plt.got", SHT_PROGBITS, pltAddress, shortEntries, 16}, relaPlt}) << QStringList{"1000 10 puts@plt"};

    // Cut tables: only whole entries that lie in the section and the file.
    QTest::newRow("section cut inside an entry")
        << build({{".plt", SHT_PROGBITS, pltAddress, lazy, 16, 0, 0x28}, relaPlt}) << QStringList{"1010 10 puts@plt"};
    // The file keeps only the PLT header and the first entry, followed by zeros up to 0x400. The
    // huge size must neither cause a read past the end nor lose the whole entry, and the zeros
    // yield no names.
    QTest::newRow("section past the end of the file")
        << build({relaPlt, {".plt", SHT_PROGBITS, pltAddress, lazy.left(0x20), 16, 0, 0x7fffffffffffffff}})
        << QStringList{"1010 10 puts@plt"};
    QTest::newRow("relocations past the end of the file")
        << build({plt, {".rela.plt", SHT_RELA, 0, gotRelocations, 24, dynsymIndexInBuild, 0x7fffffffffffffff}}) << both;
    // The section starts at 0xffffffffffffffef and is 0x30 bytes long, so its end wraps past 2^64.
    QTest::newRow("address range overflows")
        << build({{".plt", SHT_PROGBITS, ~uint64_t(0) - 0x10, lazy, 16}, relaPlt}) << QStringList();
    // build still puts the bytes into the file, so it is the SHT_NOBITS type alone that must keep
    // them from being decoded.
    QTest::newRow("no bytes") << build({{".plt", SHT_NOBITS, pltAddress, lazy, 16}, relaPlt}) << QStringList();
    // The second table has the same displacements 0x100 higher, so its first jump would reach
    // 0x3118, which has no relocation. Getting both names therefore shows that the first section
    // was read.
    QTest::newRow("first section of a name")
        << build({plt, {".plt", SHT_PROGBITS, pltAddress + 0x100, lazy, 16}, relaPlt}) << both;
}

void TestPlt::decodesHandBuiltTables()
{
    QFETCH(Built, built);
    QFETCH(QStringList, expected);
    QCOMPARE(rendered(entriesOf(built.file, built.tables)), expected);
}

// Creates an application object without a GUI, so the test needs no display.
QTEST_GUILESS_MAIN(TestPlt)
#include "test_plt.moc"
