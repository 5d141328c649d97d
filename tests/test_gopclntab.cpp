// The reader of Go's function table: each layout, the faults of a hostile
// table, how a file's table is found, and the names it gives a compiled Go
// program whose symbols are stripped.
#include "bytereader.h"
#include "elfdata.h"
#include "elfsymbolmodel.h"
#include "gopclntab.h"
#include "gotable.h"
#include "parsingelf.h"
#include "testsupport.h"

#include <QtTest>

#include <functional>

namespace {

constexpr uint64_t textAddress = 0x401000;

const QList<QByteArray> names = {"main.main", "runtime.mallocgc", "k8s.io/client-go/rest.(*Request).Do",
                                 "main.largest[...]"};

// Four functions 16 bytes apart from textAddress, in the layout of magic.
GoTableImage fourFunctions(uint32_t magic, uint64_t textStart = textAddress)
{
    const bool offsets = magic == goMagic118 || magic == goMagic120;
    const uint64_t base = offsets ? 0 : textAddress;
    QList<GoRow> rows;
    for (int i = 0; i < names.size(); ++i)
        rows.append({base + 0x10 * uint64_t(i), names[i]});
    return goTable(magic, textStart, rows, base + 0x40);
}

QStringList rendered(const std::vector<GoFunction>& functions)
{
    QStringList lines;
    for (const GoFunction& f : functions)
        lines << QStringLiteral("%1 %2 %3").arg(f.address, 0, 16).arg(f.size, 0, 16).arg(QString::fromUtf8(f.name));
    return lines;
}

// The four functions, but those listed in lost.
QStringList fourExcept(const QList<int>& lost)
{
    QStringList lines;
    for (int i = 0; i < names.size(); ++i) {
        if (!lost.contains(i))
            lines << QStringLiteral("%1 10 %2").arg(textAddress + 0x10 * uint64_t(i), 0, 16).arg(QString::fromUtf8(names[i]));
    }
    return lines;
}

std::vector<GoFunction> functionsOf(const QByteArray& file)
{
    const ElfImage image(file);
    const QList<Elf64_Shdr> headers = image.sectionHeaders();
    std::vector<QByteArray> sectionNames;
    for (int i = 0; i < headers.size(); ++i)
        sectionNames.push_back(image.sectionName(i));
    return goFunctions(ByteReader(file.constData(), uint64_t(file.size())),
                       std::vector<Elf64_Shdr>(headers.begin(), headers.end()), sectionNames);
}

// The entries of a code store by address, "address name" each.
QStringList entries(ElfData* data, const QByteArray& store)
{
    QStringList lines;
    ElfSymbolModel* model = data->getStoreNamed(store);
    if (!model)
        return lines;
    for (const elfSymbol* key : model->getKeysByAddress())
        lines << QStringLiteral("%1 %2").arg(valueOf(key->st_value), 0, 16).arg(QString::fromUtf8(key->name));
    return lines;
}

// A function's name without the suffix that .symtab gives the functions of
// Go's assembly ABI ("runtime.memmove.abi0"): the runtime's table, which knows
// no ABI, names them without it.
QByteArray goName(const QByteArray& symbolName)
{
    return symbolName.endsWith(".abi0") ? symbolName.chopped(5) : symbolName;
}

} // namespace

class TestGoTable : public QObject
{
    Q_OBJECT

private slots:
    void readsEachLayout_data();
    void readsEachLayout();
    void hostileTables_data();
    void hostileTables();
    void countCutToTheTable();
    void findsTheTable_data();
    void findsTheTable();
    void namesTheStrippedProgram();
    void findsTheUnnamedTableByItsHeader();
};

void TestGoTable::readsEachLayout_data()
{
    QTest::addColumn<uint32_t>("magic");
    QTest::addColumn<int>("layout");
    QTest::newRow("Go 1.2") << goMagic12 << int(GoTableLayout::Go12);
    QTest::newRow("Go 1.16") << goMagic116 << int(GoTableLayout::Go116);
    QTest::newRow("Go 1.18") << goMagic118 << int(GoTableLayout::Go118);
    QTest::newRow("Go 1.20") << goMagic120 << int(GoTableLayout::Go120);
}

// Entries of 1.18 on count from the header's text start; the extents run to
// the next entry, the last to the table's end entry.
void TestGoTable::readsEachLayout()
{
    QFETCH(uint32_t, magic);
    QFETCH(int, layout);
    const GoTableImage table = fourFunctions(magic);
    const GoTable read = readGoTable(ByteReader(table.bytes.constData(), uint64_t(table.bytes.size())), 0x999000);
    QCOMPARE(int(read.layout), layout);
    QCOMPARE(rendered(read.functions), fourExcept({}));
}

void TestGoTable::hostileTables_data()
{
    QTest::addColumn<QByteArray>("table");
    QTest::addColumn<QStringList>("expected");
    using Edit = std::function<void(GoTableImage*)>;
    const auto row = [](const char* name, uint32_t magic, const Edit& edit, const QStringList& expected) {
        GoTableImage table = fourFunctions(magic);
        edit(&table);
        QTest::newRow(name) << table.bytes << expected;
    };
    const QStringList none;
    row("control", goMagic118, [](GoTableImage*) {}, fourExcept({}));
    row("magic unknown", goMagic118, [](GoTableImage* t) { t->set(0, 4, 0xfffffff2); }, none);
    row("pad byte set", goMagic116, [](GoTableImage* t) { t->set(4, 1, 1); }, none);
    row("quantum of 4", goMagic118, [](GoTableImage* t) { t->set(6, 1, 4); }, none);
    row("4-byte pointers", goMagic12, [](GoTableImage* t) { t->set(7, 1, 4); }, none);
    row("header cut short", goMagic120, [](GoTableImage* t) { t->bytes.truncate(40); }, none);
    row("function table past the end", goMagic118, [](GoTableImage* t) { t->set(8 + 8 * 7, 8, ~0ULL - 2); }, none);
    row("function table past the end, Go 1.16", goMagic116, [](GoTableImage* t) { t->set(8 + 8 * 6, 8, 1ULL << 40); },
        none);
    row("record offset past the table", goMagic118, [](GoTableImage* t) { t->set(t->row(1) + 4, 4, 0xfffffff0); },
        fourExcept({1}));
    row("record offset that wraps", goMagic116, [](GoTableImage* t) { t->set(t->row(2) + 8, 8, ~0ULL - 3); },
        fourExcept({2}));
    row("name offset past the names", goMagic118, [](GoTableImage* t) { t->set(t->nameField(2), 4, 0x10000); },
        fourExcept({2}));
    row("negative name offset", goMagic120, [](GoTableImage* t) { t->set(t->nameField(0), 4, 0x80000000); },
        fourExcept({0}));
    row("names table start past the end", goMagic118, [](GoTableImage* t) { t->set(8 + 8 * 3, 8, ~0ULL - 1); }, none);
    // The names end where the next table starts: there the last one has no NUL.
    row("name without an end before the next table", goMagic118,
        [](GoTableImage* t) { t->set(8 + 8 * 4, 8, t->names + uint64_t(names.join('\0').size())); }, fourExcept({3}));
    row("name without an end before the end of the table", goMagic12, [](GoTableImage* t) { t->bytes.chop(1); },
        fourExcept({3}));
    row("name longer than any Go name", goMagic12,
        [](GoTableImage* t) { t->bytes.insert(int(t->bytes.size() - 1), QByteArray(5000, 'x')); }, fourExcept({3}));
    row("rows out of order", goMagic12,
        [](GoTableImage* t) {
            const QByteArray first = t->bytes.mid(int(t->row(0)), 16);
            t->bytes.replace(int(t->row(0)), 16, t->bytes.mid(int(t->row(3)), 16));
            t->bytes.replace(int(t->row(3)), 16, first);
        },
        fourExcept({}));
    // The first row read at an address names it, up to the next address.
    row("two rows at one address", goMagic118, [](GoTableImage* t) { t->set(t->row(1), 4, 0); },
        QStringList{"401000 20 main.main", "401020 10 k8s.io/client-go/rest.(*Request).Do",
                    "401030 10 main.largest[...]"});
    row("end entry before the last function", goMagic118, [](GoTableImage* t) { t->set(t->row(4), 4, 0x20); },
        fourExcept({3}));
    row("entries past the top of the address space", goMagic118, [](GoTableImage* t) { t->set(8 + 8 * 2, 8, ~0ULL - 0x17); },
        QStringList{"ffffffffffffffe8 10 main.main"});
    row("count 0", goMagic116, [](GoTableImage* t) { t->set(8, 8, 0); }, none);
}

void TestGoTable::hostileTables()
{
    QFETCH(QByteArray, table);
    QFETCH(QStringList, expected);
    QCOMPARE(rendered(readGoTable(ByteReader(table.constData(), uint64_t(table.size())), 0).functions), expected);
}

// A count far past the table reads the rows that fit, the records after the
// table among them: the real functions keep their names and nothing is read
// outside.
void TestGoTable::countCutToTheTable()
{
    for (uint32_t magic : {goMagic12, goMagic116, goMagic118, goMagic120}) {
        GoTableImage table = fourFunctions(magic);
        table.set(8, 8, ~0ULL);
        const GoTable read = readGoTable(ByteReader(table.bytes.constData(), uint64_t(table.bytes.size())), 0);
        QVERIFY(read.functions.size() <= size_t(table.bytes.size()) / 8);
        QHash<quint64, QByteArray> named;
        for (const GoFunction& f : read.functions)
            named.insert(f.address, f.name);
        for (int i = 0; i < names.size(); ++i)
            QCOMPARE(named.value(textAddress + 0x10 * uint64_t(i)), names[i]);
    }
}

void TestGoTable::findsTheTable_data()
{
    QTest::addColumn<QByteArray>("file");
    QTest::addColumn<int>("found");
    const QByteArray table = fourFunctions(goMagic118).bytes;
    QTest::newRow("by name") << goProgram(table) << 4;
    QTest::newRow("by name, position-independent")
        << goProgram(table, ".data.rel.ro.gopclntab", 4, 0, SHF_ALLOC | SHF_WRITE) << 4;
    QTest::newRow("by its header in other data") << goProgram(table, ".rodata", 4, 12) << 4;
    QTest::newRow("by its header, Go 1.2") << goProgram(fourFunctions(goMagic12).bytes, ".rodata", 4, 8) << 4;
    QTest::newRow("by its header, without section names") << goProgram(table, QByteArray(), 4, 4) << 4;
    // The search takes only a header whose function table fits whole.
    GoTableImage cut = fourFunctions(goMagic118);
    cut.bytes.truncate(int(cut.row(4)));
    QTest::newRow("header whose table is cut") << goProgram(cut.bytes, ".rodata") << 0;
    QTest::newRow("header at an odd place") << goProgram(table, ".rodata", 4, 6) << 0;
    QTest::newRow("header in code") << goProgram(table, ".rodata", 4, 0, SHF_ALLOC | SHF_EXECINSTR) << 0;
    // Where the header leaves the text start to a relocation, ".text" starts it.
    QTest::newRow("text start left 0") << goProgram(fourFunctions(goMagic120, 0).bytes) << 4;
}

void TestGoTable::findsTheTable()
{
    QFETCH(QByteArray, file);
    QFETCH(int, found);
    const QStringList functions = rendered(functionsOf(file));
    QCOMPARE(functions, fourExcept({}).mid(0, found));
}

// The target of the stripped copy: at least 99% of the functions that the
// unstripped program's .symtab names in .text carry those names.
void TestGoTable::namesTheStrippedProgram()
{
    const QByteArray full = readFixture(QStringLiteral("go"));
    const QByteArray stripped = readFixture(QStringLiteral("go-stripped"));
    QVERIFY(!full.isEmpty() && !stripped.isEmpty());
    ElfData symbols;
    QCOMPARE(elfFile(full.constData(), size_t(full.size()), &symbols), 0);
    ElfData named;
    QCOMPARE(elfFile(stripped.constData(), size_t(stripped.size()), &named), 0);
    QVERIFY(named.getSymbols()->isEmpty());

    QHash<quint64, QByteArray> entryNames;
    ElfSymbolModel* text = named.getStoreNamed(".text");
    QVERIFY(text);
    for (const elfSymbol* key : text->getKeys())
        entryNames.insert(valueOf(key->st_value), key->name);
    int functions = 0;
    int same = 0;
    int sameGoName = 0;
    QStringList differing;
    for (const elfSymbol* symbol : *symbols.getSymbols()) {
        if ((symbol->st_info & 0xf) != STT_FUNC || symbol->st_size.isEmpty())
            continue;
        ++functions;
        const QByteArray name = entryNames.value(valueOf(symbol->st_value));
        same += name == symbol->name;
        if (name == goName(symbol->name))
            ++sameGoName;
        else
            differing << QString::fromUtf8(symbol->name + " / " + name);
    }
    const double share = functions ? 100.0 * sameGoName / functions : 0;
    qInfo("%d functions: %d named as in .symtab (%.2f%%), %d leaving the ABI suffix aside (%.2f%%); differing: %s",
          functions, same, functions ? 100.0 * same / functions : 0, sameGoName, share,
          qPrintable(differing.join(QStringLiteral(", "))));
    QVERIFY(functions > 1000);
    QVERIFY2(share >= 99.0, qPrintable(QString::number(share)));
    QVERIFY(entryNames.values().contains("main.main"));

    // The toolchain of Debian 12 writes the layout of Go 1.18; a later one that of 1.20.
    const ElfImage image(stripped);
    const int section = image.sectionIndex(".gopclntab");
    QVERIFY(section > 0);
    const GoTable table = readGoTable(ByteReader(stripped.constData(), uint64_t(stripped.size()))
                                          .slice(image.section(section, &Elf64_Shdr::sh_offset),
                                                 image.section(section, &Elf64_Shdr::sh_size)),
                                      0);
    QVERIFY(table.layout == GoTableLayout::Go118 || table.layout == GoTableLayout::Go120);
    QCOMPARE(table.functions.size(), functionsOf(stripped).size());
}

// With its section renamed, the table is found by its header, and the code is
// named as in the stripped copy.
void TestGoTable::findsTheUnnamedTableByItsHeader()
{
    const QByteArray stripped = readFixture(QStringLiteral("go-stripped"));
    const QByteArray unnamed = readFixture(QStringLiteral("go-unnamed"));
    QVERIFY(ElfImage(unnamed).sectionIndex(".gopclntab") < 0);
    ElfData byName;
    QCOMPARE(elfFile(stripped.constData(), size_t(stripped.size()), &byName), 0);
    ElfData byHeader;
    QCOMPARE(elfFile(unnamed.constData(), size_t(unnamed.size()), &byHeader), 0);
    const QStringList expected = entries(&byName, ".text");
    QVERIFY(expected.size() > 1000);
    QCOMPARE(entries(&byHeader, ".text"), expected);
    const std::vector<GoFunction> functions = functionsOf(unnamed);
    QCOMPARE(functions, functionsOf(stripped));
}

QTEST_GUILESS_MAIN(TestGoTable)
#include "test_gopclntab.moc"
