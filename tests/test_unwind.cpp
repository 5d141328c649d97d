// The functions of the unwind table: every FDE's range from ".eh_frame" (and the
// sorted table of ".eh_frame_hdr"), against readelf on compiled files, and the
// defined result of each hostile entry on hand-built tables.
#include "elfunwind.h"

#include "elfbuilder.h"
#include "elftables.h"
#include "testsupport.h"

#include <QProcess>
#include <QRegularExpression>
#include <QtTest>

#include <cstring>
#include <functional>

#include <sys/mman.h>
#include <unistd.h>

namespace {

// "start+size", and " S" for a signal frame.
QStringList rendered(const std::vector<UnwindFunction>& functions)
{
    // Both sides of a comparison pass through here, so equal tables give equal text and a failing
    // test prints readable ranges. Numbers are hex without a prefix: start 0x1400, size 8 and the
    // signal flag give "1400+8 S".
    QStringList lines;
    for (const UnwindFunction& f : functions)
        lines << QStringLiteral("%1+%2%3").arg(f.start, 0, 16).arg(f.size, 0, 16).arg(f.signalFrame ? " S" : "");
    return lines;
}

// readelf shows the ranges alone.
std::vector<UnwindFunction> rangesOnly(std::vector<UnwindFunction> functions)
{
    // The vector arrives by value, so clearing the flag leaves the caller's list untouched.
    // Without this a signal frame would render with " S" and never match a line built from
    // readelf's output.
    for (UnwindFunction& f : functions)
        f.signalFrame = false;
    return functions;
}

// readelf's FDE ranges of ".eh_frame", sorted, each once, empty ones left out.
QStringList readelfFunctions(const QString& path)
{
    // If readelf can't start or times out, its output is empty and so is the returned list. The
    // caller has to check for that, because this function reports no error itself.
    QProcess readelf;
    readelf.start(QStringLiteral(QUARNEL_READELF), {"--debug-dump=frames", path});
    readelf.waitForFinished(120000);
    // The frames dump can also show ".debug_frame", so each section heading switches inFrames on
    // or off and only FDE lines under ".eh_frame" count.
    static const QRegularExpression contents(QStringLiteral("^Contents of the (\\S+) section:"));
    static const QRegularExpression fde(QStringLiteral(" FDE cie=[0-9a-f]+ pc=([0-9a-f]+)\\.\\.([0-9a-f]+)$"));
    std::vector<UnwindFunction> functions;
    bool inFrames = false;
    for (const QString& line : QString::fromUtf8(readelf.readAllStandardOutput()).split('\n')) {
        const QRegularExpressionMatch section = contents.match(line);
        if (section.hasMatch())
            inFrames = section.captured(1) == QLatin1String(".eh_frame");
        const QRegularExpressionMatch m = fde.match(line);
        if (!inFrames || !m.hasMatch())
            continue;
        const quint64 start = m.captured(1).toULongLong(nullptr, 16);
        const quint64 end = m.captured(2).toULongLong(nullptr, 16);
        // Besides dropping empty ranges, this keeps the unsigned subtraction from wrapping when
        // end lies below start.
        if (end > start)
            functions.push_back({start, end - start});
    }
    // Size breaks ties between equal starts. That puts identical ranges next to each other, which
    // std::unique needs, as it removes only neighbouring duplicates.
    std::sort(functions.begin(), functions.end(),
              [](const UnwindFunction& a, const UnwindFunction& b) { return a.start != b.start ? a.start < b.start : a.size < b.size; });
    functions.erase(std::unique(functions.begin(), functions.end()), functions.end());
    return rendered(functions);
}

// Hand-built tables: ".eh_frame" at file offset 0x40 and address 0x2000, then
// ".eh_frame_hdr" (when given) right after it, and a ".got" at 0x5000.
const uint64_t framesOffset = 0x40;
// The address differs from the file offset by 0x1fc0, so code that mixes the two up reads from a
// place that holds no frames and the test fails.
const uint64_t framesAddress = 0x2000;
const uint64_t gotAddress = 0x5000;

// value in exactly width bytes: the groups above its own are continuation bytes.
QByteArray paddedUleb(uint64_t value, int width)
{
    // Writes the low seven bits first and sets the top bit on every byte but the last. For 0x1200
    // in ten bytes that is 80 a4, then seven times 80, then 00. The guard on 7 * i matters from
    // the eleventh byte on, where the shift would reach 70 and be undefined for a 64-bit value. A
    // width too small for the value silently drops its high groups.
    QByteArray bytes;
    for (int i = 0; i < width; ++i) {
        const uint64_t group = 7 * i < 64 ? (value >> (7 * i)) & 0x7f : 0;
        bytes.append(char(group | (i + 1 < width ? 0x80 : 0)));
    }
    return bytes;
}

// ".eh_frame" at framesAddress.
struct Frames : EhFrameBuilder
{
    // The builder needs the section's address because pc-relative fields are stored as distances
    // from their own address.
    Frames() : EhFrameBuilder(framesAddress) {}
};

// The inputs of one unwindFunctions call. sections and names run in parallel: the name at an index
// belongs to the header at that index, so each push to one needs a push to the other. A ByteReader
// is built on the bytes of file, so a Tables object has to stay alive while its reader is used.
struct Tables
{
    QByteArray file;
    std::vector<Elf64_Shdr> sections;
    std::vector<QByteArray> names;
};

Elf64_Shdr progbits(uint64_t address, uint64_t offset, uint64_t size)
{
    // Value initialisation zeroes the fields not set below, such as link, info and entry size.
    Elf64_Shdr s{};
    s.sh_type = SHT_PROGBITS;
    s.sh_flags = SHF_ALLOC;
    s.sh_addr = address;
    s.sh_offset = offset;
    s.sh_size = size;
    return s;
}

// The file: 0x40 zero bytes, the frames, then the header. framesSize, when not
// -1, replaces the frames' size in its section header.
Tables tablesOf(const QByteArray& frames, const QByteArray& header = QByteArray(), qint64 framesSize = -1)
{
    Tables t;
    t.file = QByteArray(int(framesOffset), '\0') + frames + header;
    // Index 0 is the null section that an ELF section table starts with, paired with an empty
    // name.
    t.sections.push_back(Elf64_Shdr{});
    t.names.push_back(QByteArray());
    // Only the size in the section header can be replaced; the bytes in the file stay as they are.
    // This lets a row claim a section longer or shorter than its content.
    t.sections.push_back(progbits(framesAddress, framesOffset, framesSize < 0 ? uint64_t(frames.size()) : uint64_t(framesSize)));
    t.names.push_back(".eh_frame");
    // Only the address of ".got" matters here, as the base for data-relative pointers, so it has
    // no bytes in the file.
    t.sections.push_back(progbits(gotAddress, 0, 0));
    t.names.push_back(".got");
    if (!header.isEmpty()) {
        // Address and offset both move on by the real size of frames, even when framesSize states
        // another one. sortedTable computes the header's address the same way, and the two must
        // agree for the header's relative fields to point at the right place.
        t.sections.push_back(progbits(framesAddress + uint64_t(frames.size()), framesOffset + uint64_t(frames.size()),
                                      uint64_t(header.size())));
        t.names.push_back(".eh_frame_hdr");
    }
    return t;
}

// An ".eh_frame_hdr" placed right after frames.
QByteArray sortedTable(const QByteArray& frames, uint32_t count, const QList<QPair<uint64_t, int>>& entries,
                       int version = 1)
{
    // The count is passed apart from the entries, so a row can state more entries than it
    // supplies. frames must be the same bytes later given to tablesOf, since the header's address
    // follows from their length.
    return ehFrameHeader(framesAddress + uint64_t(frames.size()), framesAddress, count, entries, version);
}

} // namespace

Q_DECLARE_METATYPE(Tables)

class TestUnwind : public QObject
{
    Q_OBJECT

private slots:
    // Qt Test runs each private slot as a test and uses the slot with the same name plus "_data"
    // to fill its rows. Renaming one of a pair alone leaves QFETCH without its columns.
    void agreesWithReadelf_data();
    void agreesWithReadelf();
    void relocatableObjectHasNone();

    void readsPointerEncodings_data();
    void readsPointerEncodings();
    void skipsHostileEntries_data();
    void skipsHostileEntries();
    void readsSortedTable_data();
    void readsSortedTable();
    void readsABoundedPartOfEachCie();
};

void TestUnwind::agreesWithReadelf_data()
{
    QTest::addColumn<QString>("fixture");
    // The name serves as row label and as fixture file name. The relocatable object is left out
    // because it is expected to give no functions and has its own test.
    for (const char* name : {"pie", "nopie", "static", "stripped", "libshared.so", "libinline.so"})
        QTest::newRow(name) << QString::fromLatin1(name);
}

// Every FDE that readelf lists, at its start and with its range, and no other.
void TestUnwind::agreesWithReadelf()
{
    QFETCH(QString, fixture);
    const QByteArray bytes = readFixture(fixture);
    // An unreadable fixture stops the test here, before the parser is given no bytes.
    QVERIFY(!bytes.isEmpty());
    const ElfTables tables = readElfTables(bytes);
    const ByteReader file(bytes.constData(), uint64_t(bytes.size()));
    const QStringList expected = readelfFunctions(fixturePath(fixture));
    // Guards against a comparison that passes for no reason: if readelf failed, expected would be
    // empty, and an equally empty result would match it.
    QVERIFY(expected.size() >= 3);
    QCOMPARE(rendered(rangesOnly(unwindFunctions(file, tables.sections, tables.names, false))), expected);
}

// The object does have an ".eh_frame", which is checked first. The empty result therefore comes
// from the relocatable flag passed as the last argument, and not from a section that isn't there.
void TestUnwind::relocatableObjectHasNone()
{
    const QByteArray bytes = readFixture("object.o");
    const ElfTables tables = readElfTables(bytes);
    QVERIFY(tables.relocatable);
    QVERIFY(std::find(tables.names.begin(), tables.names.end(), QByteArray(".eh_frame")) != tables.names.end());
    const ByteReader file(bytes.constData(), uint64_t(bytes.size()));
    QVERIFY(unwindFunctions(file, tables.sections, tables.names, true).empty());
}

void TestUnwind::readsPointerEncodings_data()
{
    QTest::addColumn<QByteArray>("frames");
    QTest::addColumn<QStringList>("expected");

    Frames pcrel;
    pcrel.pcrelFde(pcrel.cie(), 0x1000, 0x20);
    QTest::newRow("pcrel sdata4") << pcrel.bytes << QStringList{"1000+20"};

    Frames plain;
    const int plainCie = plain.cie("", QByteArray());
    plain.fde(plainCie, [](uint64_t) { return leBytes(0x1100, 8) + leBytes(0x30, 8); }, false);
    QTest::newRow("no augmentation: absptr") << plain.bytes << QStringList{"1100+30"};

    struct Row
    {
        const char* name;
        uint8_t encoding;
        std::function<QByteArray(uint64_t)> fields;
    };
    const uint64_t start = 0x1200;
    const QList<Row> rows = {
        {"udata2", 0x02, [](uint64_t) { return leBytes(start, 2) + leBytes(0x10, 2); }},
        {"udata4", 0x03, [](uint64_t) { return leBytes(start, 4) + leBytes(0x10, 4); }},
        {"udata8", 0x04, [](uint64_t) { return leBytes(start, 8) + leBytes(0x10, 8); }},
        {"uleb128", 0x01, [](uint64_t) { return uleb128(start) + uleb128(0x10); }},
        {"uleb128 padded to ten bytes", 0x01, [](uint64_t) { return paddedUleb(start, 10) + uleb128(0x10); }},
        {"sleb128 pcrel", 0x19, [](uint64_t at) { return sleb128(int64_t(start) - int64_t(framesAddress + at)) + sleb128(0x10); }},
        {"sdata2 pcrel", 0x1a, [](uint64_t at) { return leBytes(start - (framesAddress + at), 2) + leBytes(0x10, 2); }},
        {"sdata8 pcrel", 0x1c, [](uint64_t at) { return leBytes(start - (framesAddress + at), 8) + leBytes(0x10, 8); }},
        {"datarel sdata4 from the GOT", 0x3b, [](uint64_t) { return leBytes(start - gotAddress, 4) + leBytes(0x10, 4); }},
    };
    for (const Row& row : rows) {
        Frames frames;
        frames.fde(frames.cie("zR", QByteArray(1, char(row.encoding))), row.fields);
        QTest::newRow(row.name) << frames.bytes << QStringList{"1200+10"};
    }

    // Personality and LSDA come before the FDE encoding in the augmentation
    // data; the FDE then carries its LSDA pointer.
    Frames personality;
    const int withPersonality = personality.cie("zPLR", QByteArray::fromHex("9b") + leBytes(0x1234, 4) + QByteArray::fromHex("1b1b"));
    personality.fde(withPersonality, [](uint64_t at) {
        return pcrel4(0x1300, framesAddress + at) + leBytes(0x40, 4) + uleb128(4) + leBytes(0, 4);
    }, false);
    QTest::newRow("zPLR") << personality.bytes << QStringList{"1300+40"};

    Frames signal;
    signal.pcrelFde(signal.cie("zRS"), 0x1400, 0x8);
    QTest::newRow("zRS: a signal frame") << signal.bytes << QStringList{"1400+8 S"};

    Frames version3;
    version3.pcrelFde(version3.cie("zR", QByteArray::fromHex("1b"), 3), 0x1500, 0x8);
    QTest::newRow("CIE version 3") << version3.bytes << QStringList{"1500+8"};

    Frames longest;
    longest.pcrelFde(longest.cie(QByteArray("zR") + QByteArray(14, 'B')), 0x1580, 0x8);
    QTest::newRow("augmentation of sixteen letters") << longest.bytes << QStringList{"1580+8"};

    // More CIEs than the reader keeps at once, named in the reverse order.
    Frames many;
    QList<int> manyCies;
    for (int i = 0; i < 200; ++i)
        manyCies.append(many.cie("zR", QByteArray::fromHex("1b"), i % 2 ? 1 : 3));
    QStringList manyFunctions;
    for (int i = 0; i < 200; ++i) {
        many.pcrelFde(manyCies[199 - i], 0x10000 + 0x10 * uint64_t(i), 0x10);
        manyFunctions << QStringLiteral("%1+10").arg(0x10000 + 0x10 * i, 0, 16);
    }
    QTest::newRow("many CIEs") << many.bytes << manyFunctions;

    // The 64-bit form: the real length after 0xffffffff, then 8-byte CIE id and pointer.
    Frames wide;
    const QByteArray cieBody = leBytes(0, 8) + char(1) + QByteArray("zR") + '\0' + uleb128(1) + sleb128(-8) + char(16) + uleb128(1) + char(0x1b);
    wide.raw(leBytes(0xffffffff, 4) + leBytes(uint64_t(cieBody.size()), 8) + cieBody);
    const uint64_t pointerField = uint64_t(wide.bytes.size()) + 12;
    const QByteArray fdeBody = leBytes(pointerField, 8) + pcrel4(0x1600, framesAddress + pointerField + 8) + leBytes(0x18, 4) + uleb128(0);
    wide.raw(leBytes(0xffffffff, 4) + leBytes(uint64_t(fdeBody.size()), 8) + fdeBody);
    QTest::newRow("64-bit length form") << wide.bytes << QStringList{"1600+18"};

    // Sorted by start, each range once, empty ranges left out.
    Frames order;
    const int orderCie = order.cie();
    order.pcrelFde(orderCie, 0x1800, 0x10);
    order.pcrelFde(orderCie, 0x1700, 0x10);
    order.pcrelFde(orderCie, 0x1800, 0x10);
    order.pcrelFde(orderCie, 0x1900, 0);
    QTest::newRow("sorted, once, none empty") << order.bytes << QStringList{"1700+10", "1800+10"};

    // readelf reads on past a zero terminator; so does the walk.
    Frames terminator;
    const int terminatorCie = terminator.cie();
    terminator.pcrelFde(terminatorCie, 0x1a00, 0x10);
    terminator.raw(leBytes(0, 4));
    terminator.pcrelFde(terminatorCie, 0x1b00, 0x10);
    QTest::newRow("zero terminator inside") << terminator.bytes << QStringList{"1a00+10", "1b00+10"};
}

void TestUnwind::readsPointerEncodings()
{
    QFETCH(QByteArray, frames);
    QFETCH(QStringList, expected);
    // Without a header argument there is no ".eh_frame_hdr", so the results come from walking the
    // entries alone.
    const Tables t = tablesOf(frames);
    const ByteReader file(t.file.constData(), uint64_t(t.file.size()));
    QCOMPARE(rendered(unwindFunctions(file, t.sections, t.names, false)), expected);
}

void TestUnwind::skipsHostileEntries_data()
{
    QTest::addColumn<QByteArray>("frames");
    QTest::addColumn<qint64>("framesSize");
    QTest::addColumn<QStringList>("expected");

    // Each row: a good FDE before and after the hostile entry, unless the
    // hostile entry ends the walk.
    auto around = [](const std::function<void(Frames&, int, int)>& hostile) {
        Frames frames;
        const int cie = frames.cie();
        const int first = frames.pcrelFde(cie, 0x1000, 0x10);
        hostile(frames, cie, first);
        frames.pcrelFde(cie, 0x3000, 0x10);
        return frames.bytes;
    };
    const QStringList both{"1000+10", "3000+10"};

    QTest::newRow("valid control") << around([](Frames&, int, int) {}) << qint64(-1) << both;
    QTest::newRow("CIE pointer before the section")
        << around([](Frames& f, int, int) { f.entry(leBytes(0x7fffffff, 4) + leBytes(0, 8) + uleb128(0)); }) << qint64(-1) << both;
    QTest::newRow("CIE pointer at itself")
        << around([](Frames& f, int, int) { f.entry(leBytes(4, 4) + leBytes(0, 8) + uleb128(0)); }) << qint64(-1) << both;
    QTest::newRow("CIE pointer at an FDE")
        << around([](Frames& f, int, int first) { f.entry(leBytes(uint32_t(f.bytes.size() + 4 - first), 4) + leBytes(0, 8) + uleb128(0)); })
        << qint64(-1) << both;
    QTest::newRow("fields past the entry end")
        << around([](Frames& f, int cie, int) { f.entry(leBytes(uint32_t(f.bytes.size() + 4 - cie), 4) + leBytes(0, 2)); })
        << qint64(-1) << both;
    QTest::newRow("range overflows")
        << around([](Frames& f, int, int) {
               const int plainCie = f.cie("", QByteArray());
               f.fde(plainCie, [](uint64_t) { return leBytes(0xfffffffffffffff0ull, 8) + leBytes(0x20, 8); }, false);
           })
        << qint64(-1) << both;
    struct Bad
    {
        const char* name;
        QByteArray augmentation;
        QByteArray data;
        int version;
    };
    const QList<Bad> bad = {
        {"unknown pointer format", "zR", QByteArray::fromHex("05"), 1},
        {"text-relative pointer", "zR", QByteArray::fromHex("2b"), 1},
        {"indirect pointer", "zR", QByteArray::fromHex("9b"), 1},
        {"omitted pointer", "zR", QByteArray::fromHex("ff"), 1},
        {"unknown augmentation before R", "zXR", QByteArray::fromHex("1b"), 1},
        {"augmentation without z", "eh", QByteArray(), 1},
        {"unknown personality encoding", "zPR", QByteArray::fromHex("0e00000000001b"), 1},
        {"augmentation data missing", "zR", QByteArray(), 1},
        {"CIE version 2", "zR", QByteArray::fromHex("1b"), 2},
        {"augmentation of seventeen letters", QByteArray("zR") + QByteArray(15, 'B'), QByteArray::fromHex("1b"), 1},
    };
    for (const Bad& b : bad)
        QTest::newRow(b.name) << around([&](Frames& f, int, int) {
            const int badCie = f.cie(b.augmentation, b.data, b.version);
            f.pcrelFde(badCie, 0x2000, 0x10);
        }) << qint64(-1) << both;
    // A letter after R is skipped through the augmentation length.
    QTest::newRow("unknown augmentation after R")
        << around([](Frames& f, int, int) { f.pcrelFde(f.cie("zRX", QByteArray::fromHex("1b00")), 0x2000, 0x10); })
        << qint64(-1) << QStringList{"1000+10", "2000+10", "3000+10"};

    // A length that leaves the section ends the walk: the next entry is lost.
    QTest::newRow("length past the section end")
        << around([](Frames& f, int, int) { f.raw(leBytes(0x10000, 4)); }) << qint64(-1) << QStringList{"1000+10"};
    QTest::newRow("64-bit length past the end")
        << around([](Frames& f, int, int) { f.raw(leBytes(0xffffffff, 4) + leBytes(0xffffffffffffff00ull, 8)); }) << qint64(-1)
        << QStringList{"1000+10"};
    QTest::newRow("64-bit length cut short") << QByteArray(leBytes(0xffffffff, 4) + leBytes(0, 2)) << qint64(-1) << QStringList();
    QTest::newRow("section runs past the file") << around([](Frames&, int, int) {}) << qint64(0x7fffffffffffffff) << both;
    QTest::newRow("section cut inside an entry") << around([](Frames&, int, int) {}) << qint64(40) << QStringList{"1000+10"};
    QTest::newRow("empty section") << QByteArray() << qint64(-1) << QStringList();
    QTest::newRow("all ones") << QByteArray(64, '\xff') << qint64(-1) << QStringList();
    // Ten bytes hold 64 bits: a longer LEB128 field is unreadable.
    QTest::newRow("uleb128 padded to eleven bytes")
        << around([](Frames& f, int, int) {
               f.fde(f.cie("zR", QByteArray::fromHex("01")), [](uint64_t) { return paddedUleb(0x2000, 11) + uleb128(0x10); });
           })
        << qint64(-1) << both;
    QTest::newRow("long LEB128 fields")
        << around([](Frames& f, int, int) {
               f.fde(f.cie("zR", QByteArray::fromHex("01")), [](uint64_t) { return QByteArray(40, '\x81') + QByteArray(1, 0); });
           })
        << qint64(-1) << both;
}

void TestUnwind::skipsHostileEntries()
{
    QFETCH(QByteArray, frames);
    QFETCH(qint64, framesSize);
    QFETCH(QStringList, expected);
    const Tables t = tablesOf(frames, QByteArray(), framesSize);
    const ByteReader file(t.file.constData(), uint64_t(t.file.size()));
    QCOMPARE(rendered(unwindFunctions(file, t.sections, t.names, false)), expected);
}

void TestUnwind::readsSortedTable_data()
{
    QTest::addColumn<QByteArray>("frames");
    QTest::addColumn<QByteArray>("header");
    QTest::addColumn<QStringList>("expected");

    // An FDE after an entry whose length leaves the section: the walk cannot
    // reach it, the sorted table can.
    Frames frames;
    // The offsets of the CIE and of both FDEs are kept because the table rows below point at them.
    // hidden is a valid FDE; only the false length before it keeps the walk away.
    const int cie = frames.cie();
    const int first = frames.pcrelFde(cie, 0x1000, 0x10);
    frames.raw(leBytes(0x10000, 4));
    const int hidden = frames.pcrelFde(cie, 0x2000, 0x20);
    const QByteArray f = frames.bytes;

    // The baseline: without a table the function at 0x2000 isn't found, so its presence in later
    // rows is due to the table alone.
    QTest::newRow("walk only") << f << QByteArray() << QStringList{"1000+10"};
    QTest::newRow("table reaches past a broken entry")
        << f << sortedTable(f, 2, {{0x1000, first}, {0x2000, hidden}}) << QStringList{"1000+10", "2000+20"};
    // Only two entries follow the huge count, so reading has to end with the section and still
    // keep those two.
    QTest::newRow("count larger than the section")
        << f << sortedTable(f, 0xffffffff, {{0x1000, first}, {0x2000, hidden}}) << QStringList{"1000+10", "2000+20"};
    // The FDE itself starts at 0x2000. An entry that disagrees with it is dropped as a whole, so
    // neither address appears in the result.
    QTest::newRow("table start disagrees with the FDE")
        << f << sortedTable(f, 1, {{0x2004, hidden}}) << QStringList{"1000+10"};
    // The offset is relative to the frames, so -0x1000 gives address 0x1000, below the section.
    // The next row gives 0x102000, beyond its end.
    QTest::newRow("FDE address before the frames")
        << f << sortedTable(f, 1, {{0x2000, -0x1000}}) << QStringList{"1000+10"};
    QTest::newRow("FDE address past the frames")
        << f << sortedTable(f, 1, {{0x2000, 0x100000}}) << QStringList{"1000+10"};
    // The offset is inside the section and leads to a real entry, but a CIE describes no function.
    QTest::newRow("FDE address at a CIE") << f << sortedTable(f, 1, {{0x2000, cie}}) << QStringList{"1000+10"};
    QTest::newRow("unknown version") << f << sortedTable(f, 1, {{0x2000, hidden}}, 2) << QStringList{"1000+10"};
    // Six bytes hold the version, the three encodings and half of the first pointer, so no entry
    // can be reached. The walk's own result must survive an unusable header.
    QTest::newRow("header cut short") << f << sortedTable(f, 1, {{0x2000, hidden}}).left(6) << QStringList{"1000+10"};
}

void TestUnwind::readsSortedTable()
{
    QFETCH(QByteArray, frames);
    QFETCH(QByteArray, header);
    QFETCH(QStringList, expected);
    // An empty header adds no section at all, which is what the "walk only" row relies on.
    const Tables t = tablesOf(frames, header);
    const ByteReader file(t.file.constData(), uint64_t(t.file.size()));
    QCOMPARE(rendered(unwindFunctions(file, t.sections, t.names, false)), expected);
}

// A CIE whose augmentation runs on for pages, named by many FDEs, with the
// pages past its first made unreadable: a decode that read the whole CIE,
// once or once for each FDE, would fault there. Its FDEs give nothing; the
// good FDE after them is found.
void TestUnwind::readsABoundedPartOfEachCie()
{
    const uint64_t page = uint64_t(sysconf(_SC_PAGESIZE));
    Frames frames;
    const int longCie = frames.cie(QByteArray("zR") + QByteArray(int(4 * page), 'B'));
    for (int i = 0; i < 1000; ++i)
        frames.pcrelFde(longCie, 0x1000 + 0x10 * uint64_t(i), 0x10);
    frames.pcrelFde(frames.cie(), 0x9000, 0x10);
    const Tables t = tablesOf(frames.bytes);

    const size_t length = size_t(t.file.size());
    void* mapped = mmap(nullptr, length, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    QVERIFY(mapped != MAP_FAILED);
    std::memcpy(mapped, t.file.constData(), length);
    // After the CIE's length, id, version and "zR".
    const uint64_t letters = framesOffset + uint64_t(longCie) + 4 + 4 + 1 + 2;
    const uint64_t guardStart = (letters + page + page - 1) / page * page;
    const uint64_t guardEnd = (letters + 4 * page) / page * page;
    QVERIFY(guardEnd - guardStart >= 2 * page);
    auto* base = static_cast<char*>(mapped);
    QCOMPARE(mprotect(base + guardStart, guardEnd - guardStart, PROT_NONE), 0);

    const ByteReader file(base, length);
    const QStringList found = rendered(unwindFunctions(file, t.sections, t.names, false));
    munmap(mapped, length);
    QCOMPARE(found, QStringList{"9000+10"});
}

// Starts the tests with a core application, so no display is needed. The moc file has to be
// included because the class with Q_OBJECT is defined in this source file.
QTEST_GUILESS_MAIN(TestUnwind)
#include "test_unwind.moc"
