// The ELF reader: gcc-built files against pyelftools, and hand-built files with
// one malformed field each against the result the reader promises for it.
#include "elfdata.h"
#include "elfsymbolmodel.h"
#include "fixtures/core/tinyelf.h"
#include "parsingelf.h"
#include "testsupport.h"

#include <QProcess>
#include <QtTest>

#include <memory>

namespace {

quint64 valueOf(const QByteArray& valueBytes)
{
    quint64 value = 0;
    for (char byte : valueBytes)
        value = (value << 8) | static_cast<unsigned char>(byte);
    return value;
}

QString hexes(std::initializer_list<QByteArray> fields)
{
    QStringList parts;
    for (const QByteArray& field : fields)
        parts << QString::number(valueOf(field), 16);
    return parts.join(' ');
}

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

QStringList oracleDump(const QString& path)
{
    QProcess python;
    python.start(QStringLiteral(QUARNEL_ELF_ORACLE),
                 {QStringLiteral(QUARNEL_SOURCE_DIR "/tests/fixtures/core/elfdump.py"), path});
    if (!python.waitForFinished(60000) || python.exitCode() != 0)
        return {QString::fromUtf8(python.readAllStandardError())};
    return QString::fromUtf8(python.readAllStandardOutput()).split('\n', Qt::SkipEmptyParts);
}

struct Parsed
{
    std::unique_ptr<ElfData> data = std::make_unique<ElfData>();
    int code = -1;
};

Parsed parse(const QByteArray& bytes)
{
    Parsed parsed;
    parsed.code = elfFile(bytes.constData(), static_cast<unsigned long>(bytes.size()), parsed.data.get());
    return parsed;
}

QStringList storeKeys(ElfData* data)
{
    QStringList keys;
    for (const QByteArray& key : data->getAllSections().keys())
        keys << QString::fromUtf8(key);
    keys.sort();
    return keys;
}

QStringList textSymbolNames(ElfData* data)
{
    QStringList names;
    if (ElfSymbolModel* store = data->getSymbolsBySection(".text")) {
        for (const elfSymbol* symbol : store->getKeysByAddress())
            names << QString::fromUtf8(symbol->name);
    }
    return names;
}

using Patches = QList<tiny::Patch>;

tiny::Patch sectionPatch(tiny::Section section, int field, int width, quint64 value)
{
    return {tiny::sectionField(section, field), width, value};
}

tiny::Patch symbolPatch(tiny::Symbol symbol, int field, int width, quint64 value)
{
    return {tiny::symbolField(symbol, field), width, value};
}

const int shOffset = 24;
const int shSize = 32;
const int shEntsize = 56;
const int stName = 0;
const int stShndx = 6;
const int stValue = 8;
const int stSize = 16;

} // namespace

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
    QCOMPARE(dump(parsed.data.get()), oracleDump(fixturePath(fixture)));
}

void TestReader::readsExecutableHeader()
{
    Parsed parsed = parse(readFixture("pie"));
    ElfData* data = parsed.data.get();
    QCOMPARE(parsed.code, 0);
    QCOMPARE(data->getArchitecture(), 1);
    QCOMPARE(data->getSizeofElf_Ehdr(), 64ul);
    QCOMPARE(data->getSizeofElf_Phdr(), 56ul);
    QCOMPARE(data->getSizeofElf_Shdr(), 64ul);
    QCOMPARE(data->getHeader()->e_phoff.toHex(), QByteArray("40"));
    QCOMPARE(data->getHeader()->e_ehsize.toHex(), QByteArray("40"));
    QVERIFY(data->getHeader()->e_flags.isEmpty());
    QCOMPARE(data->getIdentification()->ei_osabi.toHex(), QByteArray("00"));
    for (const QByteArray& pad : data->getIdentification()->ei_pad)
        QCOMPARE(pad.toHex(), QByteArray("00"));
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
    QCOMPARE(storeKeys(parsed.data.get()), stores);
}

void TestReader::refusesUnreadableFiles_data()
{
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<int>("code");
    QTest::addColumn<int>("architecture");
    QTest::addColumn<int>("sections");

    const QByteArray valid = tiny::build();
    QByteArray classic = valid;
    classic[4] = 1;
    QByteArray class3 = valid;
    class3[4] = 3;
    QTest::newRow("valid") << valid << 0 << 1 << int(tiny::SectionCount);
    QTest::newRow("32-bit class") << classic << 2 << 0 << 0;
    QTest::newRow("class 3") << class3 << 1 << 0 << 0;
    QTest::newRow("63 bytes") << valid.left(63) << 1 << 0 << 0;
    QTest::newRow("4 bytes") << valid.left(4) << 1 << 0 << 0;
    QTest::newRow("header only") << valid.left(64) << 0 << 1 << 0;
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

    const int size = tiny::build().size();
    const QStringList tinyOnly{"tiny"};
    QTest::newRow("valid") << Patches{} << 1 << 8 << 4 << 2 << tinyOnly;
    QTest::newRow("no program headers") << Patches{{56, 2, 0}} << 0 << 8 << 4 << 2 << tinyOnly;
    QTest::newRow("program table past end") << Patches{{32, 8, quint64(size - 55)}} << 0 << 8 << 4 << 2 << tinyOnly;
    QTest::newRow("program offset overflowing") << Patches{{32, 8, ~quint64(0) - 8}} << 0 << 8 << 4 << 2 << tinyOnly;
    QTest::newRow("program count beyond file") << Patches{{56, 2, 0xffff}} << (size - 64) / 56 << 8 << 4 << 2
                                               << tinyOnly;
    QTest::newRow("no section headers") << Patches{{60, 2, 0}} << 1 << 0 << 0 << 0 << QStringList();
    QTest::newRow("section table cut") << Patches{{40, 8, quint64(size - 64 * 3)}} << 1 << 3 << 0 << 0
                                       << QStringList();
    QTest::newRow("section count beyond file") << Patches{{60, 2, 0xffff}} << 1 << (size - tiny::sectionTableOffset) / 64
                                               << 4 << 2 << tinyOnly;
    QTest::newRow("section offset overflowing") << Patches{{40, 8, ~quint64(0) - 63}} << 1 << 0 << 0 << 0
                                                << QStringList();
    QTest::newRow("symtab size past end")
        << Patches{sectionPatch(tiny::Symtab, shSize, 8, ~quint64(0) - 23)} << 1 << 8
        << (size - tiny::symtabOffset) / 24 << 2 << tinyOnly;
    // With no static symbol readable, the defined dynamic ones name the code.
    QTest::newRow("symtab offset overflowing")
        << Patches{sectionPatch(tiny::Symtab, shOffset, 8, ~quint64(0))} << 1 << 8 << 0 << 2 << QStringList{"dyn"};
    QTest::newRow("symtab size not a multiple of 24")
        << Patches{sectionPatch(tiny::Symtab, shSize, 8, 24 * 3 + 23)} << 1 << 8 << 3 << 2 << tinyOnly;
    QTest::newRow("dynsym entsize 0") << Patches{sectionPatch(tiny::Dynsym, shEntsize, 8, 0)} << 1 << 8 << 4 << 0
                                      << tinyOnly;
    QTest::newRow("dynsym entsize 1, count beyond file")
        << Patches{sectionPatch(tiny::Dynsym, shEntsize, 8, 1)} << 1 << 8 << 4 << (size - tiny::dynsymOffset) / 24
        << tinyOnly;
    // Entry 0 is the null section: tables not found by name are not read from it.
    QTest::newRow("tables only in the null section")
        << Patches{sectionPatch(tiny::Symtab, 4, 4, 1), sectionPatch(tiny::Dynsym, 4, 4, 1),
                   sectionPatch(tiny::Null, shOffset, 8, tiny::symtabOffset), sectionPatch(tiny::Null, shSize, 8, 96),
                   sectionPatch(tiny::Null, shEntsize, 8, 24)}
        << 1 << 8 << 0 << 0 << QStringList();
    QTest::newRow("dynsym offset past end")
        << Patches{sectionPatch(tiny::Dynsym, shOffset, 8, quint64(size))} << 1 << 8 << 4 << 0 << tinyOnly;
}

void TestReader::keepsTablesInsideFile()
{
    QFETCH(Patches, patches);
    QFETCH(int, programs);
    QFETCH(int, sections);
    QFETCH(int, symbols);
    QFETCH(int, dynSymbols);
    QFETCH(QStringList, disassembled);
    Parsed parsed = parse(tiny::build(false, patches));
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

    const int size = tiny::build().size();
    QTest::newRow("valid") << Patches{} << ".text" << ".shstrtab" << "tiny" << "edge";
    QTest::newRow("shstrndx not below count") << Patches{{62, 2, tiny::SectionCount}} << "" << "" << "" << "";
    QTest::newRow("shstrndx 0xffff") << Patches{{62, 2, 0xffff}} << "" << "" << "" << "";
    QTest::newRow("shstrndx 0, null section holding names")
        << Patches{{62, 2, 0}, sectionPatch(tiny::Null, shOffset, 8, tiny::shstrtabOffset),
                   sectionPatch(tiny::Null, shSize, 8, sizeof tiny::shstrtab)}
        << "" << "" << "" << "";
    QTest::newRow("section name past its table")
        << Patches{sectionPatch(tiny::Text, 0, 4, 0xfffffff0)} << "" << ".shstrtab" << "tiny" << "edge";
    QTest::newRow("unterminated name cut at file end")
        << Patches{{size - 1, 1, 'X'}, sectionPatch(tiny::Shstrtab, shSize, 8, 0x10000)} << ".text" << ".shstrtabX"
        << "tiny" << "edge";
    QTest::newRow("unterminated name cut at table end")
        << Patches{sectionPatch(tiny::Strtab, shSize, 8, 9)} << ".text" << ".shstrtab" << "tiny" << "edg";
    QTest::newRow("symbol name past its table")
        << Patches{symbolPatch(tiny::Tiny, stName, 4, 0xffffffff)} << ".text" << ".shstrtab" << "" << "edge";
    QTest::newRow("string table past end")
        << Patches{sectionPatch(tiny::Strtab, shOffset, 8, quint64(size) + 1)} << ".text" << ".shstrtab" << ""
        << "";
}

void TestReader::boundsNames()
{
    QFETCH(Patches, patches);
    QFETCH(QString, textName);
    QFETCH(QString, lastSectionName);
    QFETCH(QString, tinyName);
    QFETCH(QString, edgeName);
    Parsed parsed = parse(tiny::build(false, patches));
    QCOMPARE(parsed.code, 0);
    const QList<elfSection*>* sections = parsed.data->getSectionHeaders();
    QCOMPARE(QString::fromUtf8(sections->at(tiny::Text)->name), textName);
    QCOMPARE(QString::fromUtf8(sections->at(tiny::Shstrtab)->name), lastSectionName);
    const QList<elfSymbol*>* symbols = parsed.data->getSymbols();
    if (symbols->isEmpty())
        return;
    QCOMPARE(QString::fromUtf8(symbols->at(tiny::Tiny)->name), tinyName);
    QCOMPARE(QString::fromUtf8(symbols->at(tiny::Edge)->name), edgeName);
}

// A name longer than any real symbol's is cut at 4096 bytes: otherwise entries
// starting at every byte of one long string would cost its length each.
void TestReader::cutsOverlongNames()
{
    const int start = tiny::build().size();
    const int length = 5000;
    Patches patches{sectionPatch(tiny::Strtab, shOffset, 8, quint64(start)),
                    sectionPatch(tiny::Strtab, shSize, 8, quint64(length) + 1),
                    symbolPatch(tiny::Tiny, stName, 4, 0), symbolPatch(tiny::Edge, stName, 4, 1)};
    for (int at = 0; at < length; at += 8)
        patches.append({start + at, 8, 0x6e6e6e6e6e6e6e6eull});
    patches.append({start + length, 1, 0});
    Parsed parsed = parse(tiny::build(false, patches));
    QCOMPARE(parsed.code, 0);
    const QList<elfSymbol*>* symbols = parsed.data->getSymbols();
    QCOMPARE(symbols->at(tiny::Tiny)->name, QByteArray(4096, 'n'));
    QCOMPARE(symbols->at(tiny::Edge)->name, QByteArray(4096, 'n'));
}

// Every multi-byte field follows ei_data: the big-endian twin reads as the same model.
void TestReader::readsBigEndianFiles()
{
    Parsed little = parse(tiny::build(false));
    Parsed big = parse(tiny::build(true));
    QCOMPARE(big.code, 0);
    QStringList expected = dump(little.data.get());
    expected[0].replace("ident 7f 45 4c 46 02 01", "ident 7f 45 4c 46 02 02");
    QCOMPARE(dump(big.data.get()), expected);
    QCOMPARE(textSymbolNames(big.data.get()), QStringList{"tiny"});
    QCOMPARE(big.data->getBssSectionSize(), tiny::bssSize);
}

// Selection compares symbol values with the section's addresses, which differ
// from its file offset here; the instructions keep the symbol's addresses.
void TestReader::selectsSymbolsByAddress_data()
{
    QTest::addColumn<Patches>("patches");
    QTest::addColumn<QStringList>("disassembled");

    const quint64 end = tiny::textAddress + quint64(tiny::code().size());
    QTest::newRow("valid") << Patches{} << QStringList{"tiny"};
    QTest::newRow("ends past section") << Patches{symbolPatch(tiny::Tiny, stSize, 8, quint64(tiny::code().size()) + 1)}
                                       << QStringList();
    QTest::newRow("size overflowing") << Patches{symbolPatch(tiny::Tiny, stSize, 8, ~quint64(0))} << QStringList();
    QTest::newRow("starts before section") << Patches{symbolPatch(tiny::Tiny, stValue, 8, tiny::textAddress - 1)}
                                           << QStringList();
    QTest::newRow("value at file offset") << Patches{symbolPatch(tiny::Tiny, stValue, 8, tiny::textOffset)}
                                          << QStringList();
    QTest::newRow("edge sized into end") << Patches{symbolPatch(tiny::Edge, stValue, 8, end - 1),
                                                     symbolPatch(tiny::Edge, stSize, 8, 1)}
                                         << QStringList{"tiny", "edge"};
    QTest::newRow("section end overflowing")
        << Patches{sectionPatch(tiny::Text, 16, 8, ~quint64(0) - 2)} << QStringList();
    QTest::newRow("bytes outside file")
        << Patches{sectionPatch(tiny::Text, shOffset, 8, quint64(tiny::build().size()) - 3)} << QStringList();
    QTest::newRow("relocatable, own section") << Patches{{16, 2, 1}} << QStringList{"tiny"};
    QTest::newRow("relocatable, other section") << Patches{{16, 2, 1}, symbolPatch(tiny::Tiny, stShndx, 2, 2)}
                                                << QStringList();
    // A later section named .text keeps a store of its own, so the first one's
    // symbols stay in the first one's.
    const Patches secondText{sectionPatch(tiny::Bss, 0, 4, 1), sectionPatch(tiny::Bss, 4, 4, 1),
                             sectionPatch(tiny::Bss, 16, 8, tiny::textAddress),
                             sectionPatch(tiny::Bss, shOffset, 8, tiny::textOffset),
                             sectionPatch(tiny::Bss, shSize, 8, quint64(tiny::code().size()))};
    QTest::newRow("second .text over the same bytes") << secondText << QStringList{"tiny"};
    QTest::newRow("second .text, relocatable symbol of the first") << secondText + Patches{{16, 2, 1}}
                                                                    << QStringList{"tiny"};
    QTest::newRow("executable ignores index") << Patches{symbolPatch(tiny::Tiny, stShndx, 2, 2)}
                                              << QStringList{"tiny"};
}

void TestReader::selectsSymbolsByAddress()
{
    QFETCH(Patches, patches);
    QFETCH(QStringList, disassembled);
    Parsed parsed = parse(tiny::build(false, patches));
    QCOMPARE(parsed.code, 0);
    QCOMPARE(textSymbolNames(parsed.data.get()), disassembled);
    if (!disassembled.contains("tiny"))
        return;
    ElfSymbolModel* store = parsed.data->getSymbolsBySection(".text");
    const QList<elfObjectDisas*>* code = store->getASMCode(store->getKeysByAddress().first());
    QCOMPARE(code->size(), 5);
    QCOMPARE(code->at(0)->address, tiny::textAddress);
    QCOMPARE(code->at(0)->opcodes.toByteArray().toHex(), QByteArray("55"));
    QCOMPARE(code->at(2)->address, tiny::textAddress + 4);
    QCOMPARE(code->at(2)->code, QByteArray("call   0x00001009"));
    QCOMPARE(code->at(4)->code, QByteArray("ret"));
}

void TestReader::disassemblesOnlyX86_64()
{
    Parsed parsed = parse(tiny::build(false, {{18, 2, 183}}));
    QCOMPARE(parsed.code, 0);
    QVERIFY(parsed.data->getSymbolsBySection(".text"));
    QVERIFY(parsed.data->getSymbolsBySection(".text")->getKeys().isEmpty());
    QCOMPARE(parsed.data->getSymbols()->size(), int(tiny::SymbolCount));
}

QTEST_GUILESS_MAIN(TestReader)
#include "test_reader.moc"
