// The map of one executable section into named entries: precedence at one
// address, the pieces between entries and their names, and padding.
#include "codemap.h"

#include <QtTest>

namespace {

// The input of one mapsSection row. The defaults describe an empty section, so a row sets only
// what it is about.
struct Case
{
    QByteArray name = ".text";
    uint64_t address = 0x1000;
    QByteArray bytes;
    // Any negative value means the number of bytes; only the row about bytes missing from the file
    // sets it.
    qint64 size = -1; // the section's size when it differs from its bytes
    std::vector<CodeSymbol> symbols;
    std::vector<CodeSymbol> labels;
    std::vector<GoFunction> go;
    std::vector<PltEntry> plt;
    std::vector<UnwindFunction> unwind;
};

const char* kindName(CodeEntryKind kind)
{
    // Without a default case, a compiler can warn when a new kind is not handled here.
    switch (kind) {
    case CodeEntryKind::Symbol: return "symbol";
    case CodeEntryKind::Go: return "go";
    case CodeEntryKind::Plt: return "plt";
    case CodeEntryKind::Unwind: return "unwind";
    case CodeEntryKind::Label: return "label";
    case CodeEntryKind::Gap: return "gap";
    }
    return "";
}

// "address size kind name", and the candidate's index for the kinds that have one.
QStringList rendered(const std::vector<CodeEntry>& entries)
{
    QStringList lines;
    for (const CodeEntry& e : entries) {
        QString line = QStringLiteral("%1 %2 %3 %4").arg(e.address, 0, 16).arg(e.size, 0, 16).arg(kindName(e.kind)).arg(QString::fromUtf8(e.name));
        if (e.kind != CodeEntryKind::Gap)
            line += QStringLiteral(" #%1").arg(e.source);
        if (e.data)
            line += QStringLiteral(" data");
        lines << line;
    }
    return lines;
}

// Code bytes that are no padding: push %rbp repeated.
QByteArray code(int size) { return QByteArray(size, '\x55'); }
// Counterpart of code(): a piece made of these alone yields no entry unless a label starts it.
QByteArray nops(int size) { return QByteArray(size, '\x90'); }

} // namespace

// Lets a Case travel through a test data column, which stores its values as QVariant. The macro
// has to stand outside any namespace.
Q_DECLARE_METATYPE(Case)

class TestCodeMap : public QObject
{
    Q_OBJECT

private slots:
    void mapsSection_data();
    void mapsSection();
    void recognisesPadding_data();
    void recognisesPadding();
};

void TestCodeMap::mapsSection_data()
{
    QTest::addColumn<Case>("input");
    QTest::addColumn<QStringList>("expected");

    QTest::newRow("empty section") << Case{} << QStringList();
    Case whole;
    whole.bytes = code(0x20);
    whole.symbols = {{0x1000, 0x20, "main"}};
    QTest::newRow("one symbol, whole section") << whole << QStringList{"1000 20 symbol main #0"};

    Case aliases;
    aliases.bytes = code(0x20);
    aliases.symbols = {{0x1000, 0x20, "strong"}, {0x1000, 0x20, "weak"}, {0x1008, 0x8, "inner"}};
    QTest::newRow("aliases and overlaps each listed, in the order given")
        << aliases << QStringList{"1000 20 symbol strong #0", "1000 20 symbol weak #1", "1008 8 symbol inner #2"};

    Case gaps;
    gaps.bytes = code(0x8) + code(0x10) + code(0x8);
    gaps.symbols = {{0x1008, 0x10, "f"}};
    QTest::newRow("pieces before and after a symbol")
        << gaps << QStringList{"1000 8 gap .text", "1008 10 symbol f #0", "1018 8 gap f+0x10"};

    Case padded;
    padded.bytes = nops(4) + code(4) + code(0x10) + QByteArray::fromHex("cc00660f1f440000") + code(2);
    padded.symbols = {{0x1008, 0x10, "f"}};
    QTest::newRow("leading padding stays out of a piece")
        << padded << QStringList{"1004 4 gap .text+0x4", "1008 10 symbol f #0", "1020 2 gap f+0x18"};

    Case onlyPadding;
    onlyPadding.bytes = code(0x10) + QByteArray::fromHex("662e0f1f8400000000000f1f4000cccc0000") + code(0x10);
    onlyPadding.symbols = {{0x1000, 0x10, "f"}, {0x1022, 0x10, "g"}};
    QTest::newRow("a piece of padding only is left out")
        << onlyPadding << QStringList{"1000 10 symbol f #0", "1022 10 symbol g #1"};

    Case labels;
    labels.bytes = code(0x10) + code(0x10) + nops(0x10);
    labels.symbols = {{0x1000, 0x10, "f"}, {0x1004, 0x4, "inside"}};
    labels.labels = {{0x1018, 0, "_start"}, {0x1008, 0, "covered"}, {0x1018, 0, "second"}, {0x1020, 0, "at_nops"},
                     {0x1030, 0, "at_end"}};
    QTest::newRow("labels split pieces and name theirs")
        << labels
        << QStringList{"1000 10 symbol f #0", "1004 4 symbol inside #1", "1010 8 gap inside+0xc", "1018 8 label _start #0",
                       "1020 10 label at_nops #3"};

    Case data;
    data.bytes = code(0x40);
    data.symbols = {{0x1000, 0x20, "over", false}, {0x1008, 0x8, "table", true}, {0x1018, 0x10, "points", true},
                    {0x101c, 0x4, "inside", false}, {0x1030, 0x10, "after", false}};
    data.unwind = {{0x1028, 0x8}};
    data.labels = {{0x1040, 0, "no_size", true}};
    data.bytes += code(0x10);
    QTest::newRow("data objects keep their bytes from code symbols; one without a size holds the piece it starts")
        << data
        << QStringList{"1000 8 symbol over #0", "1008 8 symbol table #1 data", "1010 8 gap table+0x8",
                       "1018 10 symbol points #2 data",
                       "1028 8 unwind sub_1028 #0", "1030 10 symbol after #4", "1040 10 label no_size #0 data"};

    Case plt;
    plt.name = ".plt";
    plt.bytes = code(0x30);
    plt.plt = {{0x0f00, 0x10, "before@plt"}, {0x1010, 0x10, "puts@plt"}, {0x1020, 0x10, "exit@plt"}, {0x1030, 0x10, "after@plt"}};
    plt.unwind = {{0x1000, 0x30}};
    QTest::newRow("PLT: header named after the section, no unwind names")
        << plt << QStringList{"1000 10 gap .plt", "1010 10 plt puts@plt #1", "1020 10 plt exit@plt #2"};

    Case precedence;
    precedence.bytes = code(0x40);
    precedence.symbols = {{0x1000, 0x10, "sym"}};
    precedence.plt = {{0x1000, 0x10, "lost@plt"}, {0x1010, 0x10, "f@plt"}};
    precedence.unwind = {{0x1000, 0x10}, {0x1010, 0x10}, {0x1020, 0x10}, {0x1028, 0x10}};
    precedence.labels = {{0x1000, 0, "l0"}, {0x1010, 0, "l1"}, {0x1020, 0, "l2"}, {0x1030, 0, "l3"}};
    QTest::newRow("one name per address: symbol, PLT, unwind, label")
        << precedence
        << QStringList{"1000 10 symbol sym #0", "1010 10 plt f@plt #1", "1020 10 unwind sub_1020 #2", "1030 10 label l3 #3"};

    // A Go function's extent reaches the next one's entry, the last one's the
    // end of the table's code: past the section it is cut at the section's end.
    Case go;
    go.bytes = code(0x50);
    go.symbols = {{0x1000, 0x10, "sym"}};
    go.go = {{0x1000, 0x10, "lost.under.symbol"}, {0x1010, 0x10, "main.main"}, {0x1020, 0x40, "main.last"}};
    go.plt = {{0x1010, 0x10, "lost@plt"}};
    go.unwind = {{0x1010, 0x10}, {0x1020, 0x8}};
    go.labels = {{0x1020, 0, "label"}};
    QTest::newRow("Go functions: after symbols, before PLT, unwind and labels")
        << go << QStringList{"1000 10 symbol sym #0", "1010 10 go main.main #1", "1020 30 go main.last #2"};

    Case goCovered;
    goCovered.bytes = code(0x30);
    goCovered.symbols = {{0x1010, 0x10, "f"}};
    goCovered.go = {{0x1008, 0x10, "main.partly"}, {0x1020, 0x10, "main.free"}};
    goCovered.unwind = {{0x1000, 0x8}};
    QTest::newRow("Go function partly covered by a symbol")
        << goCovered << QStringList{"1000 8 unwind sub_1000 #0", "1008 8 gap sub_1000+0x8", "1010 10 symbol f #0",
                                    "1020 10 go main.free #1"};

    // An unwind range that a symbol partly covers names nothing: its free bytes
    // are a piece named after the symbol.
    Case partly;
    partly.bytes = code(0x30);
    partly.symbols = {{0x1010, 0x10, "f"}};
    partly.unwind = {{0x1000, 0x30}};
    QTest::newRow("unwind range partly covered")
        << partly << QStringList{"1000 10 gap .text", "1010 10 symbol f #0", "1020 10 gap f+0x10"};

    Case unwound;
    unwound.bytes = code(0x30);
    unwound.unwind = {{0x1000, 0x10}, {0x1004, 0x4}, {0x1010, 0x18}};
    QTest::newRow("stripped: unwind functions and what follows")
        << unwound << QStringList{"1000 10 unwind sub_1000 #0", "1010 18 unwind sub_1010 #2", "1028 8 gap sub_1010+0x18"};

    // The FDE of a signal frame starts on the last byte of the padding before
    // its code (here the zero byte of a nop).
    Case signalFrame;
    signalFrame.bytes = code(0x10) + QByteArray::fromHex("0f1f4000") + QByteArray::fromHex("48c7c00f0000000f05");
    signalFrame.symbols = {{0x1000, 0x10, "f"}};
    signalFrame.unwind = {{0x1013, 0xa, true}};
    QTest::newRow("signal frame: code a byte after the FDE start")
        << signalFrame << QStringList{"1000 10 symbol f #0", "1014 9 unwind sub_1014 #0"};

    Case firstAlias;
    firstAlias.bytes = code(0x20);
    firstAlias.symbols = {{0x1000, 0x8, "first"}, {0x1000, 0x4, "second"}};
    QTest::newRow("a piece is named after the first entry at its address")
        << firstAlias << QStringList{"1000 8 symbol first #0", "1000 4 symbol second #1", "1008 18 gap first+0x8"};

    Case outside;
    outside.address = 0x2000;
    outside.bytes = code(0x20);
    outside.symbols = {{0x1ff0, 0x20, "straddles start"}, {0x2010, 0x20, "straddles end"}, {0x2020, 0x4, "after"},
                       {0x2000, 0, "size 0"}, {0x2008, 0x8, "inside"}};
    outside.unwind = {{0x1000, 0x2000}, {0x2018, 0x10}};
    QTest::newRow("candidates not wholly inside are ignored")
        << outside << QStringList{"2000 8 gap .text", "2008 8 symbol inside #4", "2010 10 gap inside+0x8"};

    Case cut;
    cut.bytes = code(0x10);
    cut.size = 0x40;
    cut.symbols = {{0x1000, 0x8, "f"}, {0x1008, 0x10, "past the bytes"}};
    QTest::newRow("only the bytes in the file are mapped") << cut << QStringList{"1000 8 symbol f #0", "1008 8 gap f+0x8"};

    Case wraps;
    wraps.address = ~uint64_t(0) - 4;
    wraps.bytes = code(0x10);
    wraps.symbols = {{~uint64_t(0) - 4, 2, "f"}};
    QTest::newRow("section range overflows") << wraps << QStringList();
}

void TestCodeMap::mapsSection()
{
    QFETCH(Case, input);
    QFETCH(QStringList, expected);
    CodeSection section;
    section.name = input.name;
    section.address = input.address;
    section.size = input.size < 0 ? uint64_t(input.bytes.size()) : uint64_t(input.size);
    // The section only points at the bytes; input owns them and outlives the call.
    section.bytes = reinterpret_cast<const unsigned char*>(input.bytes.constData());
    section.byteCount = uint64_t(input.bytes.size());
    const std::vector<CodeEntry> entries = mapSectionCode(section, input.symbols, input.labels, input.go, input.plt, input.unwind);
    QCOMPARE(rendered(entries), expected);
}

// The length is that of the one instruction at the start, and 0 means it is no padding. Bytes
// after it do not count: two zero bytes still give 1.
void TestCodeMap::recognisesPadding_data()
{
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<int>("length");

    QTest::newRow("nop") << QByteArray::fromHex("9055") << 1;
    QTest::newRow("int3") << QByteArray::fromHex("cc") << 1;
    QTest::newRow("zero byte") << QByteArray::fromHex("0000") << 1;
    QTest::newRow("xchg %ax,%ax") << QByteArray::fromHex("6690") << 2;
    QTest::newRow("nopl (%rax)") << QByteArray::fromHex("0f1f00") << 3;
    QTest::newRow("nopl 0x0(%rax)") << QByteArray::fromHex("0f1f4000") << 4;
    QTest::newRow("nopl 0x0(%rax,%rax,1)") << QByteArray::fromHex("0f1f440000") << 5;
    QTest::newRow("nopw 0x0(%rax,%rax,1)") << QByteArray::fromHex("660f1f440000") << 6;
    // The operand byte decides the length: here opcode 2, operand byte 1 and displacement 4 make
    // 7. The forms with an index byte below come to 8, and each prefix adds one more.
    QTest::newRow("nopl 0x0(%rax) disp32") << QByteArray::fromHex("0f1f8000000000") << 7;
    QTest::newRow("nopl 0x0(%rip)") << QByteArray::fromHex("0f1f0500000000") << 7;
    QTest::newRow("nopl disp32 without base") << QByteArray::fromHex("0f1f042500000000") << 8;
    QTest::newRow("nopl 0x0(%rax,%rax,1) disp32") << QByteArray::fromHex("0f1f840000000000") << 8;
    QTest::newRow("cs nopw") << QByteArray::fromHex("662e0f1f840000000000") << 10;
    QTest::newRow("data16 cs nopw") << QByteArray::fromHex("66662e0f1f840000000000") << 11;
    QTest::newRow("nop register form") << QByteArray::fromHex("0f1fc0") << 3;
    QTest::newRow("push is no padding") << QByteArray::fromHex("55") << 0;
    // A 0x66 prefix alone does not make padding; the instruction behind it has to be a nop.
    QTest::newRow("data16 lea is no padding") << QByteArray::fromHex("66488d3d00000000") << 0;
    // Operand byte 0x48 holds 1 in its middle three bits, and only 0 there counts as the nop.
    QTest::newRow("0f 1f /1 is no nop") << QByteArray::fromHex("0f1f4800") << 0;
    // Operand byte 0x44 calls for an index byte and a one-byte displacement, 5 bytes in all, but 3
    // are given.
    QTest::newRow("nop cut short") << QByteArray::fromHex("0f1f44") << 0;
    QTest::newRow("prefix alone") << QByteArray::fromHex("66") << 0;
    // Fifteen prefixes and the nop make 16 bytes, one over the x86 limit for an instruction.
    QTest::newRow("longer than 15 bytes") << (QByteArray(15, '\x66') + '\x90') << 0;
    QTest::newRow("empty") << QByteArray() << 0;
}

void TestCodeMap::recognisesPadding()
{
    QFETCH(QByteArray, bytes);
    QFETCH(int, length);
    QCOMPARE(int(paddingInstructionLength(reinterpret_cast<const unsigned char*>(bytes.constData()), uint64_t(bytes.size()))),
             length);
}

// Runs with a QCoreApplication, so the test needs no display.
QTEST_GUILESS_MAIN(TestCodeMap)
#include "test_codemap.moc"
