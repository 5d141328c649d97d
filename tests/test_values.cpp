// Value bytes, their display forms, the names of codes as readelf gives them, and
// the model's own bookkeeping.
#include "elfbuilder.h"
#include "elfdata.h"
#include "elffile.h"
#include "elfsymbolmodel.h"
#include "functions.h"
#include "hostilefiles.h"
#include "parsingelf.h"
#include "readelftables.h"

#include <QTemporaryDir>
#include <QtTest>

class TestValues : public QObject
{
    Q_OBJECT

private slots:
    void convertsToValueBytes_data();
    void convertsToValueBytes();
    void cutsLeadingZeros_data();
    void cutsLeadingZeros();
    void parsesHex_data();
    void parsesHex();
    void readsWholeValues_data();
    void readsWholeValues();
    void printsHex_data();
    void printsHex();
    void groupsPrettyHex_data();
    void groupsPrettyHex();
    void namesHeaderCodesOfRealFiles_data();
    void namesHeaderCodesOfRealFiles();
    void namesTypesAsReadelf_data();
    void namesTypesAsReadelf();

    void newModelIsEmpty();
    void newSectionReplacesEarlierStore();
    void setSymbolWithoutStoreStoresNothing();
    void storeKeepsInstructionsPerSymbol();
    void storeOrdersKeysByAddress();
};

void TestValues::convertsToValueBytes_data()
{
    // width selects the conversion function, and the other columns follow one value through the
    // whole chain: bytes, displayed text and the int parsed back.
    QTest::addColumn<int>("width");
    QTest::addColumn<quint64>("value");
    QTest::addColumn<QByteArray>("hex");
    QTest::addColumn<QString>("displayed");
    QTest::addColumn<int>("number");

    QTest::newRow("zero 16") << 16 << quint64(0) << QByteArray() << "0x" << 0;
    QTest::newRow("zero 32") << 32 << quint64(0) << QByteArray() << "0x" << 0;
    QTest::newRow("zero 64") << 64 << quint64(0) << QByteArray() << "0x" << 0;
    QTest::newRow("0x3e 16") << 16 << quint64(0x3e) << QByteArray("3e") << "0x3e" << 62;
    QTest::newRow("0x40 64") << 64 << quint64(0x40) << QByteArray("40") << "0x40" << 64;
    // Only whole zero bytes are cut. 0x100 needs two bytes, 01 00, so the text keeps the zero
    // digit in front.
    QTest::newRow("0x100 64") << 64 << quint64(0x100) << QByteArray("0100") << "0x0100" << 256;
    QTest::newRow("0x400 64") << 64 << quint64(0x400) << QByteArray("0400") << "0x0400" << 1024;
    QTest::newRow("0x1060 64") << 64 << quint64(0x1060) << QByteArray("1060") << "0x1060" << 4192;
    QTest::newRow("0x10000 32") << 32 << quint64(0x10000) << QByteArray("010000") << "0x010000" << 65536;
    QTest::newRow("0xffff 16") << 16 << quint64(0xffff) << QByteArray("ffff") << "0xffff" << 65535;
    QTest::newRow("0x7fffffff 32") << 32 << quint64(0x7fffffff) << QByteArray("7fffffff") << "0x7fffffff"
                                   << 2147483647;
    // One above the largest int: bytes and text still hold the full value, while hexToInt answers
    // 0.
    QTest::newRow("0x80000000 64") << 64 << quint64(0x80000000) << QByteArray("80000000") << "0x80000000" << 0;
    QTest::newRow("all ones 64") << 64 << ~quint64(0) << QByteArray("ffffffffffffffff") << "0xffffffffffffffff"
                                 << 0;
}

void TestValues::convertsToValueBytes()
{
    QFETCH(int, width);
    QFETCH(quint64, value);
    QFETCH(QByteArray, hex);
    QFETCH(QString, displayed);
    QFETCH(int, number);

    QByteArray bytes;
    // The casts drop higher bits, so a row's value has to fit its width.
    if (width == 16)
        bytes = convertFrom16bits(static_cast<unsigned short>(value));
    else if (width == 32)
        bytes = convertFrom32bits(static_cast<unsigned int>(value));
    else
        bytes = convertFrom64bits(value);
    QCOMPARE(bytes.toHex(), hex);
    // printHex and hexToInt take hex digits as text, not the raw value bytes, hence the toHex
    // calls.
    QCOMPARE(printHex(bytes.toHex()), displayed);
    QCOMPARE(hexToInt(bytes.toHex()), number);
}

void TestValues::cutsLeadingZeros_data()
{
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<QByteArray>("cut");

    // Cutting stops at the first byte that isn't zero, so 00 00 12 00 becomes 12 00 and keeps its
    // magnitude.
    QTest::newRow("interior and trailing zeros stay") << QByteArray::fromHex("00001200") << QByteArray::fromHex("1200");
    // No byte is kept to stand for zero, so an absent value and a value of zero look the same.
    QTest::newRow("all zero") << QByteArray::fromHex("000000") << QByteArray();
    QTest::newRow("empty") << QByteArray() << QByteArray();
    QTest::newRow("no leading zero") << QByteArray::fromHex("ff00") << QByteArray::fromHex("ff00");
}

void TestValues::cutsLeadingZeros()
{
    QFETCH(QByteArray, bytes);
    QFETCH(QByteArray, cut);
    QCOMPARE(cutByteArray(bytes), cut);
}

void TestValues::parsesHex_data()
{
    QTest::addColumn<QByteArray>("text");
    QTest::addColumn<int>("value");

    QTest::newRow("largest signed") << QByteArray("7fffffff") << 2147483647;
    // A result of 0 can mean zero, empty text, a bad digit or a value beyond int, so callers can't
    // tell these apart from the result alone.
    QTest::newRow("beyond signed range") << QByteArray("80000000") << 0;
    QTest::newRow("empty") << QByteArray() << 0;
    // One bad character voids the whole text; the valid digits before it don't count as 0x12.
    QTest::newRow("not a digit") << QByteArray("12g4") << 0;
    QTest::newRow("upper case") << QByteArray("FF") << 255;
    QTest::newRow("lower case") << QByteArray("3e") << 62;
}

void TestValues::parsesHex()
{
    QFETCH(QByteArray, text);
    QFETCH(int, value);
    QCOMPARE(hexToInt(text), value);
}

// The reader's own arithmetic needs offsets and sizes beyond hexToInt's range.
void TestValues::readsWholeValues_data()
{
    QTest::addColumn<QByteArray>("valueBytes");
    QTest::addColumn<qulonglong>("value");
    QTest::newRow("zero") << QByteArray() << 0ull;
    QTest::newRow("one byte") << QByteArray("\x3e", 1) << 0x3eull;
    // The explicit length is needed, as a plain C string would end at the zero byte. The bytes 01
    // 00 read as 1 * 256 + 0 = 0x100.
    QTest::newRow("trailing zero kept") << QByteArray("\x01\x00", 2) << 0x100ull;
    // The same value that hexToInt turns into 0. A byte of 0x80 is negative where char is signed,
    // so each byte has to be taken as unsigned or the sum goes astray.
    QTest::newRow("above 0x7fffffff") << QByteArray("\x80\x00\x00\x00", 4) << 0x80000000ull;
    QTest::newRow("all 64 bits") << QByteArray(8, char(0xff)) << ~0ull;
}

void TestValues::readsWholeValues()
{
    QFETCH(QByteArray, valueBytes);
    QFETCH(qulonglong, value);
    QCOMPARE(valueOfBytes(valueBytes), value);
}

void TestValues::printsHex_data()
{
    QTest::addColumn<QByteArray>("text");
    QTest::addColumn<QString>("printed");

    // The prefix is added to the text as it stands: no padding to whole bytes, no change of case
    // and no check of the digits.
    QTest::newRow("odd length kept") << QByteArray("abc") << "0xabc";
    QTest::newRow("empty") << QByteArray() << "0x";
    QTest::newRow("case kept") << QByteArray("AbC0") << "0xAbC0";
}

void TestValues::printsHex()
{
    QFETCH(QByteArray, text);
    QFETCH(QString, printed);
    QCOMPARE(printHex(text), printed);
}

void TestValues::groupsPrettyHex_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("grouped");

    QTest::newRow("magic") << "7f454c46" << "7f 45 4c 46";
    // Pairs are counted from the left and not padded, so a single character is left at the end.
    QTest::newRow("odd length") << "abc" << "ab c";
    QTest::newRow("empty") << "" << "";
    QTest::newRow("one character") << "a" << "a";
    // The space stands between groups only, so a lone full pair gets none after it.
    QTest::newRow("two characters") << "ab" << "ab";
    // The text isn't checked for hex digits. The pairs are "x-", "y " and "z", and the space
    // inside the second one, with the separator, makes two in a row.
    QTest::newRow("any characters") << "x-y z" << "x- y  z";
}

void TestValues::groupsPrettyHex()
{
    QFETCH(QString, text);
    QFETCH(QString, grouped);
    QCOMPARE(printPrettyHex(text), grouped);
}

namespace {

QString readelfHeaderField(const QString& path, const QString& label)
{
    const QString text = runTool(QStringLiteral("readelf"), {QStringLiteral("-h"), path});
    for (const QString& line : text.split(QLatin1Char('\n'))) {
        if (line.trimmed().startsWith(label + QLatin1Char(':')))
            return line.section(QLatin1Char(':'), 1).trimmed();
    }
    return QString();
}

// A file of the program and section types that compilers seldom emit, types
// above 0x7fffffff and in the OS-specific ranges among them.
QByteArray typesFile()
{
    ElfBuilder builder(false);
    builder.header.e_type = ET_EXEC;
    builder.header.e_machine = EM_X86_64;
    const int data = builder.addSection(".data", hostile::section(SHT_PROGBITS, SHF_ALLOC | SHF_WRITE), QByteArray(16, '\0'));
    for (const uint32_t type : {uint32_t(PT_LOAD), uint32_t(PT_TLS), uint32_t(PT_GNU_EH_FRAME), uint32_t(PT_GNU_STACK),
                                uint32_t(PT_GNU_RELRO), uint32_t(PT_GNU_PROPERTY), 0x6474e5ffu, 0x60000001u,
                                0x80000001u, 0xffffffffu}) {
        Elf64_Phdr program{};
        program.p_type = type;
        program.p_flags = PF_R;
        builder.addSegment(program, data);
    }
    for (const uint32_t type : {uint32_t(SHT_INIT_ARRAY), uint32_t(SHT_PREINIT_ARRAY), uint32_t(SHT_GNU_HASH),
                                uint32_t(SHT_GNU_verneed), 0x60000001u, 0x80000001u, 0xfffffffeu})
        builder.addSection(".t" + QByteArray::number(type, 16), hostile::section(type, 0), QByteArray(8, '\0'));
    return builder.build();
}

// readelf names the values it knows, and those it does not by their range
// ("LOOS+0x1", "LOUSER+0x1") or as unknown ("<unknown>: 80000001").
bool readelfKnows(const QString& name)
{
    return !name.startsWith(QLatin1Char('<')) && !name.contains(QLatin1Char('+'));
}

} // namespace

// The header's codes of real files, beside readelf's text for them.
void TestValues::namesHeaderCodesOfRealFiles_data()
{
    QTest::addColumn<QString>("fixture");
    QTest::addColumn<QString>("field");
    QTest::addColumn<QString>("readelfText");
    QTest::addColumn<QString>("name");

    QTest::newRow("pie class") << "pie" << "Class" << "ELF64" << "64 bits";
    QTest::newRow("pie data") << "pie" << "Data" << "2's complement, little endian" << "LSB";
    QTest::newRow("pie abi") << "pie" << "OS/ABI" << "UNIX - System V" << "UNIX System V";
    QTest::newRow("static abi") << "static" << "OS/ABI" << "UNIX - GNU" << "Linux";
    QTest::newRow("pie type") << "pie" << "Type" << "DYN (Position-Independent Executable file)" << "Shared object";
    QTest::newRow("library type") << "libshared.so" << "Type" << "DYN (Shared object file)" << "Shared object";
    QTest::newRow("nopie type") << "nopie" << "Type" << "EXEC (Executable file)" << "Executable file";
    QTest::newRow("object type") << "object.o" << "Type" << "REL (Relocatable file)" << "Relocatable file";
}

void TestValues::namesHeaderCodesOfRealFiles()
{
    QFETCH(QString, fixture);
    QFETCH(QString, field);
    QFETCH(QString, readelfText);
    QFETCH(QString, name);

    QCOMPARE(readelfHeaderField(fixturePath(fixture), field), readelfText);
    Elf64_Ehdr header;
    const QByteArray bytes = readFixture(fixture);
    QVERIFY(readFileHeader(bytes.constData(), qulonglong(bytes.size()), &header));
    ElfData names;
    const QHash<QString, QString> shown = {
        {"Class", names.mapArchitecture(header.e_ident[EI_CLASS])},
        {"Data", names.mapEndianess(header.e_ident[EI_DATA])},
        {"OS/ABI", names.mapABI(header.e_ident[EI_OSABI])},
        {"Type", names.mapTypeElf(header.e_type)},
    };
    QCOMPARE(shown.value(field), name);
}

void TestValues::namesTypesAsReadelf_data()
{
    QTest::addColumn<QString>("fixture");
    for (const char* name : {"pie", "static", "object.o", "libshared.so", "sections.o", "libversioned.so"})
        QTest::newRow(name) << QString::fromLatin1(name);
    QTest::newRow("built types") << QString();
}

// Every program and section type of the file is named as readelf names it,
// section types with an SHT_ prefix; what readelf names only by its range or
// as unknown is UNKNOW.
void TestValues::namesTypesAsReadelf()
{
    QFETCH(QString, fixture);
    QTemporaryDir dir;
    QString path = fixturePath(fixture);
    QByteArray bytes = readFixture(fixture);
    if (fixture.isEmpty()) {
        bytes = typesFile();
        path = dir.filePath(QStringLiteral("types"));
        QFile file(path);
        QVERIFY(file.open(QIODevice::WriteOnly) && file.write(bytes) == bytes.size());
    }
    Elf64_Ehdr header;
    QVERIFY(readFileHeader(bytes.constData(), qulonglong(bytes.size()), &header));
    const ElfFile elf(fileReader(bytes.constData(), qulonglong(bytes.size()), header), header);
    ElfData names;

    const QList<ReadelfProgram> programs = readelfPrograms(path);
    QCOMPARE(elf.programs().size(), size_t(programs.size()));
    for (qsizetype i = 0; i < programs.size(); ++i) {
        const QString& readelf = programs[i].type;
        QCOMPARE(names.mapProgramType(elf.programType(size_t(i))),
                 readelfKnows(readelf) ? readelf : QStringLiteral("UNKNOW"));
    }
    const QList<ReadelfSection> sections = readelfSections(path);
    QCOMPARE(elf.sectionCount(), size_t(sections.size()));
    for (const ReadelfSection& section : sections) {
        QCOMPARE(names.mapSectionType(elf.section(size_t(section.index)).sh_type),
                 readelfKnows(section.type) ? QStringLiteral("SHT_") + section.type : QStringLiteral("UNKNOW"));
    }
}

void TestValues::newModelIsEmpty()
{
    ElfData data;
    QCOMPARE(data.getArchitecture(), 0);
    QCOMPARE(data.getSizeofElf_Ehdr(), 0ul);
    QCOMPARE(data.getSizeofElf_Phdr(), 0ul);
    QCOMPARE(data.getSizeofElf_Shdr(), 0ul);
    QCOMPARE(data.getBssSectionSize(), 0ul);
    QVERIFY(data.getProgramHeaders()->isEmpty());
    QVERIFY(data.getSectionHeaders()->isEmpty());
    QVERIFY(data.getSymbols()->isEmpty());
    QVERIFY(data.getDynSymbols()->isEmpty());
    QVERIFY(data.getTextSymbols()->isEmpty());
    QVERIFY(data.getHashes()->isEmpty());
    QVERIFY(data.getAllSections().isEmpty());
    QVERIFY(data.getIdentification()->ei_class.isEmpty());
    QVERIFY(data.getIdentification()->ei_pad[6].isEmpty());
    QVERIFY(data.getHeader()->e_type.isEmpty());
    QVERIFY(data.getHeader()->e_shstrndx.isEmpty());
    QVERIFY(!data.getStoreNamed(".text"));
}

// A store is its section's, by index: a second one of a section replaces the
// first, while another section of the same name keeps a store of its own.
void TestValues::newSectionReplacesEarlierStore()
{
    ElfData data;
    data.newSection(12, ".text");
    data.setSymbol(12, new elfSymbol, new elfObjectDisas);
    QCOMPARE(data.getSymbolsBySection(12)->getKeys().size(), 1);

    data.newSection(12, ".text");
    ElfSymbolModel* second = data.getSymbolsBySection(12);
    QVERIFY(second);
    QVERIFY(second->getKeys().isEmpty());
    data.newSection(3, ".data");
    data.newSection(14, ".text");
    QCOMPARE(data.getAllSections().size(), 3);
    QCOMPARE(data.getStoreSections(), (QList<uint32_t>{12, 3, 14}));
    QCOMPARE(data.getStoreName(14), QByteArray(".text"));
    QCOMPARE(data.getStoreNamed(".text"), second);
    QVERIFY(data.getSymbolsBySection(14) != second);

    auto* symbol = new elfSymbol;
    data.setSymbol(14, symbol, new elfObjectDisas);
    QCOMPARE(data.getSymbolsBySection(14)->getKeys(), QList<elfSymbol*>{symbol});
    QVERIFY(second->getKeys().isEmpty());
}

void TestValues::setSymbolWithoutStoreStoresNothing()
{
    ElfData data;
    elfSymbol symbol;
    elfObjectDisas instruction;
    data.setSymbol(7, &symbol, &instruction);
    QVERIFY(data.getAllSections().isEmpty());
}

void TestValues::storeKeepsInstructionsPerSymbol()
{
    ElfSymbolModel store;
    QVERIFY(store.getKeys().isEmpty());
    auto* first = new elfSymbol;
    auto* twin = new elfSymbol;
    // Equal names on two objects show that a key is the symbol's pointer and not its name;
    // otherwise the instructions of both would end up in one list.
    first->name = twin->name = "same";
    const auto record = [](unsigned long long address) {
        auto* made = new elfObjectDisas;
        made->address = address;
        return made;
    };
    // Dereferences the list without a check, so it may be used only for symbols already in the
    // store.
    const auto addresses = [&store](elfSymbol* symbol) {
        QList<unsigned long long> list;
        for (const elfObjectDisas instruction : *store.getASMCode(symbol))
            list.append(instruction.address);
        return list;
    };
    // The calls alternate between the symbols, so the results show that a later record is appended
    // to its own symbol's list, in call order, and doesn't replace the earlier one.
    store.setSymbol(first, record(0xa));
    store.setSymbol(twin, record(0xb));
    store.setSymbol(first, record(0xc));

    QCOMPARE(store.getKeys().size(), 2);
    QCOMPARE(addresses(first), (QList<unsigned long long>{0xa, 0xc}));
    QCOMPARE(addresses(twin), QList<unsigned long long>{0xb});

    // Looking up an unknown symbol gives null. The key count is checked again because a lookup
    // that inserts on access would leave an empty entry behind.
    elfSymbol stranger;
    QVERIFY(!store.getASMCode(&stranger));
    QCOMPARE(store.getKeys().size(), 2);
}

// Symbols at one address keep the order of their first instruction.
void TestValues::storeOrdersKeysByAddress()
{
    ElfSymbolModel store;
    // 0x1100000000 tests how addresses are compared. Cut to 32 bits it would be 0 and come out
    // near the front. Compared as bytes, 11 00 00 00 00 would sort before 20 00. Only the whole
    // number puts it last.
    const quint64 values[] = {0x2000, 0x1000, 0x1100000000, 0x1000, 0};
    QList<elfSymbol*> made;
    for (quint64 value : values) {
        auto* symbol = new elfSymbol;
        // Zero is stored as empty bytes and still has to sort as the lowest address.
        symbol->st_value = convertFrom64bits(value);
        store.setSymbol(symbol, new elfObjectDisas);
        made.append(symbol);
    }
    // Index 4 holds address 0. Indexes 1 and 3 share 0x1000 and stay in the order they were added,
    // so the sort has to be stable. Then come 0x2000 and the largest address.
    QCOMPARE(store.getKeysByAddress(), (QList<elfSymbol*>{made[4], made[1], made[3], made[0], made[2]}));
}

QTEST_GUILESS_MAIN(TestValues)
#include "test_values.moc"
