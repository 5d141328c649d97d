// The disassembler driver, the disassembly of one symbol, and the instructions
// stored for gcc-built files against objdump.
#include "decodememo.h"
#include "decodepool.h"
#include "disasasm.h"
#include "elfdata.h"
#include "elfsymbolmodel.h"
#include "opcodesprint.h"
#include "parsingelf.h"
#include "testsupport.h"
#include "testshard.h"

#include <QRegularExpression>
#include <QtTest>

#include <cstdarg>
#include <cstdlib>
#include <cstring>
#include <memory>

namespace {

struct ResultFree
{
    void operator()(disas_result* result) const
    {
        std::free(result->entries);
        std::free(result);
    }
};
using Result = std::unique_ptr<disas_result, ResultFree>;

Result decode(const QByteArray& bytes, quint64 address)
{
    return Result(disas_asm(reinterpret_cast<const unsigned char*>(bytes.constData()), address,
                            static_cast<uint64_t>(bytes.size())));
}

// Hex numbers without leading zeros, and objdump's "<symbol>" annotations
// dropped, so that the library's bare addresses and objdump's named ones compare.
QString normalised(QString text)
{
    static const QRegularExpression named(QStringLiteral("\\b([0-9a-f]+) <[^>]*>"));
    static const QRegularExpression leadingZeros(QStringLiteral("0x0+(?=[0-9a-f])"));
    text.replace(named, QStringLiteral("0x\\1"));
    text.replace(leadingZeros, QStringLiteral("0x"));
    return text.trimmed();
}

QString instructionLine(quint64 address, const QByteArray& bytes, const QString& text)
{
    return QStringLiteral("%1 %2 %3").arg(address, 0, 16).arg(QString::fromLatin1(bytes.toHex(' '))).arg(normalised(text));
}

// objdump's instructions, by section, as "address bytes text" lines keyed by address.
using Listing = QHash<QString, QMap<quint64, QString>>;

Listing objdumpListing(const QString& path)
{
    static const QRegularExpression sectionLine(QStringLiteral("^Disassembly of section (\\S+):$"));
    static const QRegularExpression instruction(QStringLiteral("^\\s*([0-9a-f]+):\\t([0-9a-f ]+?)\\s*\\t(.*)$"));
    Listing listing;
    QString section;
    const QStringList lines = runTool(QStringLiteral(QUARNEL_OBJDUMP), {"-d", "-w", "-z", path}).split('\n');
    for (const QString& line : lines) {
        const QRegularExpressionMatch header = sectionLine.match(line);
        if (header.hasMatch()) {
            section = header.captured(1);
            continue;
        }
        const QRegularExpressionMatch m = instruction.match(line);
        if (!m.hasMatch())
            continue;
        const quint64 address = m.captured(1).toULongLong(nullptr, 16);
        const QByteArray bytes = QByteArray::fromHex(m.captured(2).toLatin1());
        listing[section].insert(address, instructionLine(address, bytes, m.captured(3)));
    }
    return listing;
}

QStringList expectedCode(const QMap<quint64, QString>& listing, quint64 start, quint64 size)
{
    QStringList lines;
    for (auto it = listing.lowerBound(start); it != listing.end() && it.key() < start + size; ++it)
        lines << it.value();
    return lines;
}

QStringList storedCode(const SymbolCode* instructions)
{
    QStringList lines;
    if (!instructions)
        return lines;
    for (const elfObjectDisas i : *instructions) {
        const QString sizeMismatch = i.size == i.opcodes.size() ? QString() : QStringLiteral(" size %1").arg(i.size);
        lines << instructionLine(i.address, i.opcodes.toByteArray(), QString::fromUtf8(i.code)) + sizeMismatch;
    }
    return lines;
}

// What formatPlainForm gives for format and the arguments after it: the text
// in a buffer of size bytes (of 64 when size is 0, to show it stays untouched),
// and the count the whole text needs; "no" when the form is left to glibc.
QString plainForm(size_t size, const char* format, ...)
{
    char buffer[64];
    std::memset(buffer, '#', sizeof buffer);
    va_list args;
    va_start(args, format);
    size_t length = 0;
    const bool plain = formatPlainForm(buffer, size, format, args, &length);
    // A refused form leaves every argument to glibc, as the wrapper hands them
    // on; a lone '%' is no form of glibc's either.
    if (!plain) {
        const bool glibcForm = std::strcmp(format, "%") != 0;
        if (glibcForm)
            std::vsnprintf(buffer, sizeof buffer, format, args);
        va_end(args);
        return glibcForm ? QStringLiteral("no: ") + QString::fromLatin1(buffer) : QStringLiteral("no");
    }
    va_end(args);
    const QString text = size == 0 ? QString::fromLatin1(buffer, 4) : QString::fromLatin1(buffer);
    return text + QLatin1Char('|') + QString::number(length);
}

} // namespace

class TestDisassembly : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void decodesInstructions_data();
    void decodesInstructions();
    void growsPastEachCapacity_data();
    void growsPastEachCapacity();
    void keepsLongTextsWhole_data();
    void keepsLongTextsWhole();
    void formatsTheLibrarysPlainForms_data();
    void formatsTheLibrarysPlainForms();
    void sinkSeesTheInputAndStopsTheDecode();
    void decodesInPartsAsInOne_data();
    void decodesInPartsAsInOne();
    void memoGivesWhatTheLibraryGives_data();
    void memoGivesWhatTheLibraryGives();
    void memoKeepsWhatDependsOnBytesAlone_data();
    void memoKeepsWhatDependsOnBytesAlone();

    void filesSymbolInstructions();
    void leavesEmptySymbolsOut();

    void agreesWithObjdump_data();
    void agreesWithObjdump();
    void strippedFileShowsItsFunctions();
    void sameStoresOnOneAndAllCpus_data();
    void sameStoresOnOneAndAllCpus();
};

void TestDisassembly::init()
{
    if (rowOfAnotherShard())
        QSKIP("run by another CTest entry of this program");
}

void TestDisassembly::decodesInstructions_data()
{
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<quint64>("address");
    QTest::addColumn<QStringList>("texts");
    QTest::addColumn<QList<int>>("sizes");

    QTest::newRow("empty input") << QByteArray() << quint64(0x1000) << QStringList() << QList<int>();
    QTest::newRow("push rbp") << QByteArray::fromHex("55") << quint64(0x401000) << QStringList{"push   %rbp"}
                              << QList<int>{1};
    QTest::newRow("pieces joined, next text fresh")
        << QByteArray::fromHex("554889e5") << quint64(0x10) << QStringList{"push   %rbp", "mov    %rsp,%rbp"}
        << QList<int>{1, 3};
    // Targets are real addresses: start + 0x100, not the offset 0x100.
    QTest::newRow("call target at start + 0x100")
        << QByteArray::fromHex("e8fb000000") << quint64(0x2000) << QStringList{"call   0x00002100"} << QList<int>{5};
    QTest::newRow("rip-relative comment")
        << QByteArray::fromHex("488d0500010000") << quint64(0x3000)
        << QStringList{"lea    0x100(%rip),%rax        # 0x00003107"} << QList<int>{7};
    // A truncated instruction at the end still advances byte by byte.
    QTest::newRow("truncated call") << QByteArray::fromHex("e800") << quint64(0) << QStringList{".byte 0xe8", ".byte 0x0"}
                                    << QList<int>{1, 1};
}

void TestDisassembly::decodesInstructions()
{
    QFETCH(QByteArray, bytes);
    QFETCH(quint64, address);
    QFETCH(QStringList, texts);
    QFETCH(QList<int>, sizes);

    Result result = decode(bytes, address);
    QVERIFY(result);
    QCOMPARE(result->count, texts.size());
    quint64 offset = 0;
    for (int i = 0; i < result->count; ++i) {
        const disas_entry& entry = result->entries[i];
        QCOMPARE(QString::fromLatin1(entry.code), texts[i]);
        QCOMPARE(entry.size, sizes[i]);
        QCOMPARE(entry.address, address + offset);
        QCOMPARE(QByteArray(reinterpret_cast<const char*>(entry.opcodes), int(entry.size)),
                 bytes.mid(int(offset), int(entry.size)));
        offset += quint64(entry.size);
    }
}

// The array starts with 128 entries and doubles: every count around a capacity
// keeps all its entries.
void TestDisassembly::growsPastEachCapacity_data()
{
    QTest::addColumn<int>("count");
    for (int count : {127, 128, 129, 256, 257, 1000, 1024, 1025})
        QTest::addRow("%d nops", count) << count;
}

void TestDisassembly::growsPastEachCapacity()
{
    QFETCH(int, count);
    Result result = decode(QByteArray(count, '\x90'), 0x500);
    QVERIFY(result);
    QCOMPARE(result->count, count);
    QCOMPARE(QString::fromLatin1(result->entries[count - 1].code), QStringLiteral("nop"));
    QCOMPARE(result->entries[count - 1].address, quint64(0x500 + count - 1));
}

// The forms the opcodes library prints its pieces with, as glibc formats them:
// cut to the buffer with the whole length counted; any other form is glibc's.
void TestDisassembly::formatsTheLibrarysPlainForms_data()
{
    QTest::addColumn<QString>("formatted");
    QTest::addColumn<QString>("expected");
    QTest::newRow("mnemonic padded") << plainForm(64, "%s%*s", "mov", 4, " ") << "mov    |7";
    QTest::newRow("padded, cut to the buffer") << plainForm(5, "%s%*s", "mov", 4, " ") << "mov |7";
    QTest::newRow("no room: untouched") << plainForm(0, "%s%*s", "mov", 4, " ") << "####|7";
    QTest::newRow("one byte: the end only") << plainForm(1, "%s", "mov") << "|3";
    QTest::newRow("width below the string") << plainForm(64, "%*s", 1, "abc") << "abc|3";
    QTest::newRow("negative width aligns left") << plainForm(64, "[%*s]", -5, "ab") << "[ab   ]|7";
    QTest::newRow("hexadecimal") << plainForm(64, "0x%lx", 0x401136UL) << "0x401136|8";
    QTest::newRow("hexadecimal zero") << plainForm(64, "0x%lx", 0UL) << "0x0|3";
    QTest::newRow("hexadecimal widest") << plainForm(64, "0x%lx", ~0UL) << "0xffffffffffffffff|18";
    QTest::newRow("literal") << plainForm(64, "        # ") << "        # |10";
    QTest::newRow("two strings") << plainForm(64, "%s%s", "rep", "z ") << "repz |5";
    QTest::newRow("decimal") << plainForm(64, "%%st(%d)", 3) << "no: %st(3)";
    QTest::newRow("zero-padded width") << plainForm(64, "0x%08lx", 1UL) << "no: 0x00000001";
    QTest::newRow("lone percent") << plainForm(64, "%") << "no";
    QTest::newRow("a string, then a decimal") << plainForm(64, "%s(%d)", "st", 3) << "no: st(3)";
    QTest::newRow("null string") << plainForm(64, "%s", static_cast<const char*>(nullptr)) << "(null)|6";
    QTest::newRow("null mnemonic padded")
        << plainForm(64, "%s%*s", static_cast<const char*>(nullptr), 8, " ") << "(null)        |14";
}

void TestDisassembly::formatsTheLibrarysPlainForms()
{
    QFETCH(QString, formatted);
    QFETCH(QString, expected);
    QCOMPARE(formatted, expected);
}

namespace {

// Keeps the instructions it is handed, as lines, and refuses any after the first
// `room`.
struct KeepingSink final : InstructionSink
{
    explicit KeepingSink(int limit) : room(limit) {}

    bool take(const DecodedInstruction& instruction) override
    {
        ++offered;
        if (int(lines.size()) == room)
            return false;
        lines.append(QByteArray::number(instruction.address, 16) + ' '
                     + QByteArray(reinterpret_cast<const char*>(instruction.bytes), int(instruction.size)).toHex()
                     + ' ' + QByteArray(instruction.text, int(instruction.textLength))
                     + (instruction.targetUse == TargetUse::Branch ? " -> " + QByteArray::number(instruction.target, 16)
                                                                   : QByteArray()));
        textEnded = textEnded && instruction.text[instruction.textLength] == '\0';
        byteAt.push_back(instruction.bytes);
        return true;
    }

    int room;
    int offered = 0;
    bool textEnded = true;
    QByteArrayList lines;
    std::vector<const unsigned char*> byteAt;
};

} // namespace

// The longest AVX-512 forms, as objdump prints them at a high address: no text
// is cut, and the comment's address keeps every digit. The entries, the sink
// and a second pass through the memo give the same whole text.
void TestDisassembly::keepsLongTextsWhole_data()
{
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<QByteArray>("text");
    QTest::newRow("affine, broadcast, rip") << QByteArray::fromHex("62638dd7cf2d78563412ab")
        << QByteArray("vgf2p8affineinvqb $0xab,0x12345678(%rip){1to8},%zmm30,%zmm29{%k7}{z}        # 0xffffffff12345683");
    QTest::newRow("ternlog, broadcast, rip") << QByteArray::fromHex("62638dd7252d78563412ab")
        << QByteArray("vpternlogq $0xab,0x12345678(%rip){1to8},%zmm30,%zmm29{%k7}{z}        # 0xffffffff12345683");
    QTest::newRow("intersect, rip") << QByteArray::fromHex("62f29750683578563412")
        << QByteArray("vp2intersectq 0x12345678(%rip){1to8},%zmm29,%k6        # 0xffffffff12345682");
    QTest::newRow("extract to rip") << QByteArray::fromHex("6263fd4f3b357856341201")
        << QByteArray("vextracti64x4 $0x1,%zmm30,0x12345678(%rip){%k7}        # 0xffffffff12345683");
    QTest::newRow("convert, scaled index") << QByteArray::fromHex("62020fd772acf788a9cbed")
        << QByteArray("vcvtne2ps2bf16 -0x12345678(%r15,%r14,8){1to16},%zmm30,%zmm29{%k7}{z}");
    QTest::newRow("range, scaled index") << QByteArray::fromHex("62038dd750acf788a9cbedab")
        << QByteArray("vrangepd $0xab,-0x12345678(%r15,%r14,8){1to8},%zmm30,%zmm29{%k7}{z}");
}

void TestDisassembly::keepsLongTextsWhole()
{
    QFETCH(QByteArray, bytes);
    QFETCH(QByteArray, text);
    const uint64_t address = 0xffffffff00000000;
    const auto* data = reinterpret_cast<const unsigned char*>(bytes.constData());
    const QByteArray expected = QByteArray::number(address, 16) + ' ' + bytes.toHex() + ' ' + text;

    Result result = decode(bytes, address);
    QVERIFY(result);
    QCOMPARE(result->count, 1);
    QCOMPARE(QByteArray(result->entries[0].code), text);

    DecodeMemo memo;
    for (int pass = 0; pass < 2; ++pass) {
        KeepingSink sink(1);
        QCOMPARE(disas_decode(&sink, data, address, uint64_t(bytes.size()), uint64_t(bytes.size()), &memo),
                 uint64_t(bytes.size()));
        QCOMPARE(sink.lines.size(), 1);
        QCOMPARE(sink.lines[0], expected);
        QVERIFY(sink.textEnded);
    }
}

// The sink gets each instruction as the entries have it, its bytes those of
// the input; where it refuses one, the decode stops before it and counts only
// the bytes taken.
void TestDisassembly::sinkSeesTheInputAndStopsTheDecode()
{
    const QByteArray bytes = QByteArray::fromHex("554889e5e8000000005dc3");
    const auto* data = reinterpret_cast<const unsigned char*>(bytes.constData());
    KeepingSink all(100);
    QCOMPARE(disas_decode(&all, data, 0x1000, uint64_t(bytes.size()), uint64_t(bytes.size())), uint64_t(bytes.size()));
    QCOMPARE(all.lines, (QByteArrayList{"1000 55 push   %rbp", "1001 4889e5 mov    %rsp,%rbp",
                                        "1004 e800000000 call   0x00001009 -> 1009", "1009 5d pop    %rbp", "100a c3 ret"}));
    QVERIFY(all.textEnded);
    QCOMPARE(all.byteAt, (std::vector<const unsigned char*>{data, data + 1, data + 4, data + 9, data + 10}));

    KeepingSink three(3);
    QCOMPARE(disas_decode(&three, data, 0x1000, uint64_t(bytes.size()), uint64_t(bytes.size())), uint64_t(9));
    QCOMPARE(three.offered, 4);
    QCOMPARE(three.lines, all.lines.mid(0, 3));
}

namespace {

// Every fact of each instruction handed on, as one line.
struct RecordingSink final : InstructionSink
{
    bool take(const DecodedInstruction& instruction) override
    {
        QByteArray line = QByteArray::number(instruction.address, 16) + ' '
                          + QByteArray(reinterpret_cast<const char*>(instruction.bytes), int(instruction.size)).toHex()
                          + ' ' + QByteArray(instruction.text, int(instruction.textLength)) + " kind "
                          + QByteArray::number(int(instruction.kind)) + " use "
                          + QByteArray::number(int(instruction.targetUse));
        if (instruction.targetUse != TargetUse::None)
            line += " -> " + QByteArray::number(instruction.target, 16);
        if (instruction.text[instruction.textLength] != '\0')
            line += " unended";
        lines.append(line);
        return true;
    }

    QByteArrayList lines;
};

} // namespace

void TestDisassembly::decodesInPartsAsInOne_data()
{
    QTest::addColumn<quint64>("limit");
    for (quint64 limit : {quint64(1), quint64(7), quint64(4096)})
        QTest::addRow("parts of %llu bytes", limit) << limit;
}

// A long run decoded part after part, each from where the last one stopped,
// gives every instruction of one whole decode: the library sees the same bytes
// after each start. The bytes of a whole static program, headers and data
// included, give every kind of instruction and undecodable bytes.
void TestDisassembly::decodesInPartsAsInOne()
{
    QFETCH(quint64, limit);
    const QByteArray bytes = readFixture("static").left(256 * 1024);
    QVERIFY(!bytes.isEmpty());
    const auto* data = reinterpret_cast<const unsigned char*>(bytes.constData());
    const quint64 length = quint64(bytes.size());
    const quint64 address = 0x401000;
    RecordingSink whole;
    QCOMPARE(disas_decode(&whole, data, address, length, length), length);

    RecordingSink parts;
    quint64 offset = 0;
    while (offset < length) {
        const quint64 decoded = disas_decode(&parts, data + offset, address + offset, length - offset, limit);
        QVERIFY(decoded >= qMin(limit, length - offset));
        offset += decoded;
    }
    QCOMPARE(offset, length);
    QCOMPARE(parts.lines, whole.lines);
}

namespace {

QByteArrayList decodedLines(const QByteArray& bytes, quint64 address, DecodeMemo* memo)
{
    RecordingSink sink;
    const quint64 length = quint64(bytes.size());
    quint64 offset = 0;
    // Past bytes it cannot decode, the decode goes on from the next byte.
    while (offset < length) {
        offset += disas_decode(&sink, reinterpret_cast<const unsigned char*>(bytes.constData()) + offset,
                               address + offset, length - offset, length - offset, memo);
        if (offset < length && (sink.lines.isEmpty() || !sink.lines.back().startsWith("skip")))
            sink.lines.append("skip " + QByteArray::number(offset, 16));
        offset += offset < length;
    }
    return sink.lines;
}

QByteArray randomBytes(int size)
{
    QByteArray bytes(size, '\0');
    QRandomGenerator generator(7);
    for (char& byte : bytes)
        byte = char(generator.bounded(256));
    return bytes;
}

} // namespace

void TestDisassembly::memoGivesWhatTheLibraryGives_data()
{
    QTest::addColumn<QByteArray>("bytes");
    // A whole program's bytes, its headers and data too, and random bytes: every
    // kind of instruction, prefixes that the library reads past, and bytes it
    // cannot decode.
    QTest::newRow("static program") << readFixture("static").left(256 * 1024);
    QTest::newRow("random bytes") << randomBytes(256 * 1024);
}

// The memo hands back what it keeps, so a decode through it, whether empty or
// filled by the same bytes, and at the same address or elsewhere, must give
// exactly what the library gives, up to the top of the address space, past
// which the library reads nothing.
void TestDisassembly::memoGivesWhatTheLibraryGives()
{
    QFETCH(QByteArray, bytes);
    QVERIFY(bytes.size() > 1000);
    const QByteArrayList plain = decodedLines(bytes, 0x401000, nullptr);
    DecodeMemo memo;
    QCOMPARE(decodedLines(bytes, 0x401000, &memo), plain);
    QCOMPARE(decodedLines(bytes, 0x401000, &memo), plain);
    for (quint64 elsewhere : {quint64(0x7340), quint64(0x7ffff7a12345), quint64(0xfffffffffffe0000)})
        QCOMPARE(decodedLines(bytes, elsewhere, &memo), decodedLines(bytes, elsewhere, nullptr));
}

void TestDisassembly::memoKeepsWhatDependsOnBytesAlone_data()
{
    QTest::addColumn<QByteArray>("decoded");
    QTest::addColumn<QByteArray>("met");
    QTest::addColumn<bool>("kept");
    QTest::newRow("register move, other bytes after it") << QByteArray("4889e5") << QByteArray("4889e5cc") << true;
    QTest::newRow("stack load") << QByteArray("488b45f8") << QByteArray("488b45f8c3") << true;
    QTest::newRow("call") << QByteArray("e800000000") << QByteArray("e800000000") << false;
    QTest::newRow("RIP-relative load") << QByteArray("488b0500000000") << QByteArray("488b0500000000") << false;
    // The library reads the byte after fwait to see whether the two make one
    // instruction, so that byte belongs to what is kept.
    QTest::newRow("fwait, before the same byte") << QByteArray("9b90") << QByteArray("9b90cccc") << true;
    QTest::newRow("fwait, before fnstsw") << QByteArray("9b90") << QByteArray("9bdfe090") << false;
    QTest::newRow("rex, before a prefix") << QByteArray("486690") << QByteArray("4890cccc") << false;
    // Cut by the end of the bytes: the same bytes with more after them are
    // another instruction.
    QTest::newRow("load cut short") << QByteArray("488b45") << QByteArray("488b45f8") << false;
}

// What the memo keeps after a decode, and that what meets it later decodes as
// without a memo.
void TestDisassembly::memoKeepsWhatDependsOnBytesAlone()
{
    QFETCH(QByteArray, decoded);
    QFETCH(QByteArray, met);
    QFETCH(bool, kept);
    DecodeMemo memo;
    decodedLines(QByteArray::fromHex(decoded), 0x1000, &memo);
    const QByteArray bytes = QByteArray::fromHex(met);
    const auto* data = reinterpret_cast<const unsigned char*>(bytes.constData());
    QCOMPARE(memo.find(data, quint64(bytes.size())) != nullptr, kept);
    QCOMPARE(decodedLines(bytes, 0x2000, &memo), decodedLines(bytes, 0x2000, nullptr));
}

void TestDisassembly::filesSymbolInstructions()
{
    ElfData data;
    data.newSection(1, ".text");
    const QByteArray image = QByteArray::fromHex("00005548") + QByteArray::fromHex("89e5");
    auto* symbol = new elfSymbol;
    QVERIFY(disasSymbol(image.constData(), size_t(image.size()), 1, &data, symbol, 2, 4, 0x4000));
    const SymbolCode* code = data.getSymbolsBySection(1)->getASMCode(symbol);
    QVERIFY(code);
    QCOMPARE(code->size(), 2);
    QCOMPARE(code->at(0).opcodes.toByteArray().toHex(), QByteArray("55"));
    QCOMPARE(code->at(0).size, 1);
    QCOMPARE(code->at(0).address, quint64(0x4000));
    QCOMPARE(code->at(1).opcodes.toByteArray().toHex(), QByteArray("4889e5"));
    QCOMPARE(code->at(1).size, 3);
    QCOMPARE(code->at(1).address, quint64(0x4001));
}

// Symbols that get no instruction are released (checked under the sanitizers)
// and stay out of the store.
void TestDisassembly::leavesEmptySymbolsOut()
{
    ElfData data;
    data.newSection(1, ".text");
    const QByteArray image = QByteArray::fromHex("554889e5");
    QVERIFY(disasSymbol(image.constData(), size_t(image.size()), 1, &data, new elfSymbol, 0, 0, 0));
    QVERIFY(disasSymbol(image.constData(), size_t(image.size()), 2, &data, new elfSymbol, 0, 4, 0));
    QVERIFY(!disasSymbol(image.constData(), size_t(image.size()), 1, &data, new elfSymbol, 2, 4, 0));
    QVERIFY(!disasSymbol(image.constData(), size_t(image.size()), 1, &data, new elfSymbol, ~0ull, 2, 0));
    QVERIFY(data.getSymbolsBySection(1)->getKeys().isEmpty());
    QVERIFY(!data.getSymbolsBySection(2));
}

void TestDisassembly::agreesWithObjdump_data()
{
    QTest::addColumn<QString>("fixture");
    for (const char* name : {"pie", "nopie", "static", "object.o", "libshared.so", "libstripped.so"})
        QTest::newRow(name) << QString::fromLatin1(name);
}

// Every function symbol of every code section has its instructions, with
// objdump's addresses, bytes and text. A stripped file's functions are its
// defined dynamic symbols.
void TestDisassembly::agreesWithObjdump()
{
    QFETCH(QString, fixture);
    ElfData data;
    const QByteArray bytes = readFixture(fixture);
    QCOMPARE(elfFile(bytes.constData(), size_t(bytes.size()), &data), 0);
    const Listing listing = objdumpListing(fixturePath(fixture));

    const QList<elfSymbol*>& symbols = data.getSymbols()->isEmpty() ? *data.getDynSymbols() : *data.getSymbols();
    int compared = 0;
    for (const uint32_t section : data.getStoreSections()) {
        ElfSymbolModel* store = data.getSymbolsBySection(section);
        const QByteArray sectionName = data.getStoreName(section);
        QHash<QPair<QByteArray, quint64>, elfSymbol*> stored;
        for (elfSymbol* key : store->getKeys())
            stored.insert({key->name, valueOf(key->st_value)}, key);
        for (const elfSymbol* symbol : symbols) {
            const quint64 index = valueOf(symbol->st_shndx);
            if ((symbol->st_info & 0xf) != 2 || symbol->st_size.isEmpty() || index != section)
                continue;
            const quint64 value = valueOf(symbol->st_value);
            elfSymbol* key = stored.value({symbol->name, value});
            QVERIFY2(key, symbol->name.constData());
            QCOMPARE(storedCode(store->getASMCode(key)),
                     expectedCode(listing.value(QString::fromUtf8(sectionName)), value, valueOf(symbol->st_size)));
            ++compared;
        }
    }
    QVERIFY(compared >= 3);
}

// A stripped program keeps no symbol of its functions: the unwind table finds
// them, so each function of the same program unstripped starts an entry of
// the stripped one, with the same instructions.
void TestDisassembly::strippedFileShowsItsFunctions()
{
    ElfData full;
    ElfData stripped;
    const QByteArray fullBytes = readFixture("pie");
    const QByteArray strippedBytes = readFixture("stripped");
    QCOMPARE(elfFile(fullBytes.constData(), size_t(fullBytes.size()), &full), 0);
    QCOMPARE(elfFile(strippedBytes.constData(), size_t(strippedBytes.size()), &stripped), 0);
    QVERIFY(stripped.getSymbols()->isEmpty());

    ElfSymbolModel* fullText = full.getStoreNamed(".text");
    ElfSymbolModel* strippedText = stripped.getStoreNamed(".text");
    QHash<quint64, elfSymbol*> entries;
    for (elfSymbol* key : strippedText->getKeys())
        entries.insert(valueOf(key->st_value), key);
    int compared = 0;
    for (elfSymbol* function : tableSymbolKeys(&full, fullText)) {
        if ((function->st_info & 0xf) != STT_FUNC)
            continue;
        elfSymbol* entry = entries.value(valueOf(function->st_value));
        QVERIFY2(entry, function->name.constData());
        QCOMPARE(storedCode(strippedText->getASMCode(entry)).mid(0, fullText->getASMCode(function)->size()),
                 storedCode(fullText->getASMCode(function)));
        ++compared;
    }
    QVERIFY(compared >= 3);
}

// Every store, its symbols and their instructions, one line each, in the order
// the windows show them.
QStringList storeLines(ElfData* data)
{
    QStringList lines;
    for (const uint32_t section : data->getStoreSections()) {
        ElfSymbolModel* store = data->getSymbolsBySection(section);
        lines << QString::fromUtf8(data->getStoreName(section));
        for (elfSymbol* symbol : store->getKeysByAddress()) {
            lines << QString::fromUtf8(symbol->name + ' ' + symbol->st_value.toHex() + ' ' + symbol->st_size.toHex());
            lines += storedCode(store->getASMCode(symbol));
        }
    }
    return lines;
}

void TestDisassembly::sameStoresOnOneAndAllCpus_data()
{
    QTest::addColumn<QString>("path");
    // Files with enough code for many chunks; the stripped one is mapped from
    // its unwind table and the gaps between its functions, the stripped Go
    // program from its function table.
    for (const char* name : {"static", "stripped-static", "go", "go-stripped"})
        QTest::newRow(name) << fixturePath(QString::fromLatin1(name));
    // A big stripped library, where it is installed: long runs cut in parts.
    const QString big = QStringLiteral("/usr/lib/x86_64-linux-gnu/libpython3.11.so.1.0");
    if (QFile::exists(big))
        QTest::newRow("libpython3.11") << big;
}

// The decoding is spread over every CPU the process may use; the stores must be
// exactly those that one thread makes.
void TestDisassembly::sameStoresOnOneAndAllCpus()
{
    QFETCH(QString, path);
    QFile file(path);
    QVERIFY(file.open(QIODevice::ReadOnly));
    const QByteArray bytes = file.readAll();
    ElfData alone;
    {
        OneCpu oneCpu;
        QCOMPARE(DecodePool().threadCount(), 1);
        QCOMPARE(elfFile(bytes.constData(), size_t(bytes.size()), &alone), 0);
    }
    ElfData spread;
    QCOMPARE(elfFile(bytes.constData(), size_t(bytes.size()), &spread), 0);
    qInfo("%d threads", DecodePool().threadCount());
    const QStringList one = storeLines(&alone);
    const QStringList all = storeLines(&spread);
    QVERIFY(one.size() > 100);
    QCOMPARE(all.size(), one.size());
    for (int i = 0; i < one.size(); ++i)
        QVERIFY2(one.at(i) == all.at(i), qPrintable(one.at(i) + QStringLiteral(" / ") + all.at(i)));
}

QTEST_GUILESS_MAIN(TestDisassembly)
#include "test_disassembly.moc"
