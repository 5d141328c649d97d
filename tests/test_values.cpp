// Value bytes, their display forms, the name tables, and the model's own bookkeeping.
#include "elfdata.h"
#include "elfsymbolmodel.h"
#include "functions.h"
#include "parsingelf.h"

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
    void namesCodes_data();
    void namesCodes();

    void newModelIsEmpty();
    void newSectionReplacesEarlierStore();
    void setSymbolWithoutStoreStoresNothing();
    void storeKeepsInstructionsPerSymbol();
    void storeOrdersKeysByAddress();
};

void TestValues::convertsToValueBytes_data()
{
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
    QTest::newRow("0x100 64") << 64 << quint64(0x100) << QByteArray("0100") << "0x0100" << 256;
    QTest::newRow("0x400 64") << 64 << quint64(0x400) << QByteArray("0400") << "0x0400" << 1024;
    QTest::newRow("0x1060 64") << 64 << quint64(0x1060) << QByteArray("1060") << "0x1060" << 4192;
    QTest::newRow("0x10000 32") << 32 << quint64(0x10000) << QByteArray("010000") << "0x010000" << 65536;
    QTest::newRow("0xffff 16") << 16 << quint64(0xffff) << QByteArray("ffff") << "0xffff" << 65535;
    QTest::newRow("0x7fffffff 32") << 32 << quint64(0x7fffffff) << QByteArray("7fffffff") << "0x7fffffff"
                                   << 2147483647;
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
    if (width == 16)
        bytes = convertFrom16bits(static_cast<unsigned short>(value));
    else if (width == 32)
        bytes = convertFrom32bits(static_cast<unsigned int>(value));
    else
        bytes = convertFrom64bits(value);
    QCOMPARE(bytes.toHex(), hex);
    QCOMPARE(printHex(bytes.toHex()), displayed);
    QCOMPARE(hexToInt(bytes.toHex()), number);
}

void TestValues::cutsLeadingZeros_data()
{
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<QByteArray>("cut");

    QTest::newRow("interior and trailing zeros stay") << QByteArray::fromHex("00001200") << QByteArray::fromHex("1200");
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
    QTest::newRow("beyond signed range") << QByteArray("80000000") << 0;
    QTest::newRow("empty") << QByteArray() << 0;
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
    QTest::newRow("trailing zero kept") << QByteArray("\x01\x00", 2) << 0x100ull;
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
    QTest::newRow("odd length") << "abc" << "ab c";
    QTest::newRow("empty") << "" << "";
    QTest::newRow("one character") << "a" << "a";
    QTest::newRow("two characters") << "ab" << "ab";
    QTest::newRow("any characters") << "x-y z" << "x- y  z";
}

void TestValues::groupsPrettyHex()
{
    QFETCH(QString, text);
    QFETCH(QString, grouped);
    QCOMPARE(printPrettyHex(text), grouped);
}

void TestValues::namesCodes_data()
{
    QTest::addColumn<QString>("table");
    QTest::addColumn<int>("code");
    QTest::addColumn<QString>("name");

    const struct
    {
        const char* table;
        int code;
        const char* name;
    } rows[] = {
        {"architecture", 0, "NONE"},
        {"architecture", 1, "32 bits"},
        {"architecture", 2, "64 bits"},
        {"architecture", 3, ""},
        {"endianess", 0, "NONE"},
        {"endianess", 1, "LSB"},
        {"endianess", 2, "MSB"},
        {"endianess", 3, ""},
        {"abi", 0, "UNIX System V"},
        {"abi", 1, "HP-UX"},
        {"abi", 2, "NetBSD"},
        {"abi", 3, "Linux"},
        {"abi", 4, ""},
        {"abi", 5, ""},
        {"abi", 6, "Solaris"},
        {"abi", 7, ""},
        {"abi", 8, "IRIX"},
        {"abi", 9, "FreeBSD"},
        {"abi", 10, "TRU64 UNIX"},
        {"abi", 97, "ARM architecture"},
        {"abi", 255, "Stand-alone (embedded)"},
        {"type", 0, "Unknown"},
        {"type", 1, "Relocatable file"},
        {"type", 2, "Executable file"},
        {"type", 3, "Shared object"},
        {"type", 4, "Core file"},
        {"type", 5, ""},
        {"program", 0, "NULL"},
        {"program", 1, "LOAD"},
        {"program", 2, "DYNAMIC"},
        {"program", 3, "INTERP"},
        {"program", 4, "NOTE"},
        {"program", 5, "SHLIB"},
        {"program", 6, "PHDR"},
        {"program", 7, "UNKNOW"},
        {"program", 8, "UNKNOW"},
        {"program", -1, "UNKNOW"},
        {"program", 0x6474e550, "GNU_EH_FRAME"},
        {"program", 0x6474e551, "GNU_STACK"},
        {"program", 0x6474e552, "GNU_RELRO"},
        {"program", 0x6474e553, "GNU_PROPERTY"},
        {"program", 0x70000000, "LOPROC"},
        {"section", 0, "SHT_NULL"},
        {"section", 1, "SHT_PROGBITS"},
        {"section", 2, "SHT_SYMTAB"},
        {"section", 3, "SHT_STRTAB"},
        {"section", 4, "SHT_RELA"},
        {"section", 5, "SHT_HASH"},
        {"section", 6, "SHT_DYNAMIC"},
        {"section", 7, "SHT_NOTE"},
        {"section", 8, "SHT_NOBITS"},
        {"section", 9, "SHT_REL"},
        {"section", 10, "SHT_SHLIB"},
        {"section", 11, "SHT_DYNSYM"},
        {"section", 12, "SHT_NUM"},
        {"section", 13, "UNKNOW"},
        {"section", 14, "UNKNOW"},
        {"section", -1, "UNKNOW"},
        {"section", 0x70000000, "SHT_LOPROC"},
        {"section", 0x7fffffff, "SHT_HIPROC"},
        {"machine", 62, ""},
        {"machine", 0, ""},
        {"symbol", 2, ""},
    };
    for (const auto& row : rows) {
        QTest::addRow("%s %d", row.table, row.code) << QString::fromLatin1(row.table) << row.code
                                                    << QString::fromLatin1(row.name);
    }
}

void TestValues::namesCodes()
{
    QFETCH(QString, table);
    QFETCH(int, code);
    QFETCH(QString, name);

    ElfData data;
    const QHash<QString, QString (ElfData::*)(uint32_t)> tables = {
        {"architecture", &ElfData::mapArchitecture}, {"endianess", &ElfData::mapEndianess},
        {"abi", &ElfData::mapABI},                   {"type", &ElfData::mapTypeElf},
        {"program", &ElfData::mapProgramType},       {"section", &ElfData::mapSectionType},
        {"machine", &ElfData::mapMachineType},       {"symbol", &ElfData::mapSymbolType},
    };
    QCOMPARE((data.*tables.value(table))(uint32_t(code)), name);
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
    first->name = twin->name = "same";
    const auto record = [](unsigned long long address) {
        auto* made = new elfObjectDisas;
        made->address = address;
        return made;
    };
    const auto addresses = [&store](elfSymbol* symbol) {
        QList<unsigned long long> list;
        for (const elfObjectDisas instruction : *store.getASMCode(symbol))
            list.append(instruction.address);
        return list;
    };
    store.setSymbol(first, record(0xa));
    store.setSymbol(twin, record(0xb));
    store.setSymbol(first, record(0xc));

    QCOMPARE(store.getKeys().size(), 2);
    QCOMPARE(addresses(first), (QList<unsigned long long>{0xa, 0xc}));
    QCOMPARE(addresses(twin), QList<unsigned long long>{0xb});

    elfSymbol stranger;
    QVERIFY(!store.getASMCode(&stranger));
    QCOMPARE(store.getKeys().size(), 2);
}

// Symbols at one address keep the order of their first instruction.
void TestValues::storeOrdersKeysByAddress()
{
    ElfSymbolModel store;
    const quint64 values[] = {0x2000, 0x1000, 0x1100000000, 0x1000, 0};
    QList<elfSymbol*> made;
    for (quint64 value : values) {
        auto* symbol = new elfSymbol;
        symbol->st_value = convertFrom64bits(value);
        store.setSymbol(symbol, new elfObjectDisas);
        made.append(symbol);
    }
    QCOMPARE(store.getKeysByAddress(), (QList<elfSymbol*>{made[4], made[1], made[3], made[0], made[2]}));
}

QTEST_GUILESS_MAIN(TestValues)
#include "test_values.moc"
