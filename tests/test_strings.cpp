// The strings of a file: the printable runs of its data and string tables, as
// quarnel-inspect lists them, the string an instruction loads after its
// annotation, and how their texts are escaped and cut.
#include "elfsections.h"
#include "stringfinder.h"
#include "testsupport.h"

#include <QRegularExpression>
#include <QtTest>

namespace {

// "OFFSET SECTION ADDRESS" of each text quarnel-inspect strings lists, by text.
QMultiHash<QString, QStringList> listedStrings(const QString& path)
{
    QMultiHash<QString, QStringList> listed;
    for (const QString& line : runTool(QStringLiteral(QUARNEL_INSPECT), {"strings", path}).split('\n', Qt::SkipEmptyParts)) {
        const QStringList fields = line.split('\t');
        if (fields.size() == 4)
            listed.insert(fields[3], fields.mid(0, 3));
    }
    return listed;
}

// A symbol's address from objdump's symbol table.
uint64_t symbolAddress(const QString& path, const QString& name)
{
    for (const QString& line : runTool(QStringLiteral(QUARNEL_OBJDUMP), {"-t", path}).split('\n')) {
        const QStringList words = line.split(QRegularExpression(QStringLiteral("\\s+")), Qt::SkipEmptyParts);
        if (words.size() >= 5 && words.last() == name)
            return words.first().toULongLong(nullptr, 16);
    }
    return 0;
}

} // namespace

class TestStrings : public QObject
{
    Q_OBJECT

private slots:
    void listsStrings_data();
    void listsStrings();
    void annotatesLoadedStrings_data();
    void annotatesLoadedStrings();
    void findsRunsAcrossPieces_data();
    void findsRunsAcrossPieces();
    void stopsAtRepeatedSections();
    void escapesAndCuts_data();
    void escapesAndCuts();
};

void TestStrings::listsStrings_data()
{
    QTest::addColumn<QString>("text"); // as listed, escaped
    QTest::addColumn<QString>("section");
    QTest::addColumn<QString>("symbol"); // whose address the string has; empty: none
    QTest::newRow("read-only data") << "usage: %s [OPTION]...\\n" << ".rodata" << "usage";
    QTest::newRow("escaped tab, kept quotes") << "0123456789abcdefghijklmnopqrstuvwxyz0123456789ABCDEFGHIJKLMNOPQRSTUVWXYZ\\t\"quoted\""
                                              << ".rodata" << "long_text";
    QTest::newRow("loaded string table") << "libc.so.6" << ".dynstr" << "";
    QTest::newRow("string table not loaded") << "long_text" << ".strtab" << "";
}

// Each string once, in its section, at an offset whose bytes are its text,
// with the address of its symbol, none outside loaded sections; nothing of
// the code or of sections that are neither loaded nor string tables.
void TestStrings::listsStrings()
{
    QFETCH(QString, text);
    QFETCH(QString, section);
    QFETCH(QString, symbol);
    const QString path = fixturePath("datatable");
    const QMultiHash<QString, QStringList> listed = listedStrings(path);
    QVERIFY(!listed.isEmpty());
    for (const QStringList& where : listed)
        QVERIFY2(where[1] != ".text" && where[1] != ".comment", qPrintable(where.join(' ')));
    const QList<QStringList> found = listed.values(text);
    QCOMPARE(found.size(), 1);
    const QStringList& where = found.first();
    QCOMPARE(where[1], section);
    const QByteArray file = readFixture("datatable");
    const QByteArray raw = text.toLatin1().replace("\\t", "\t").replace("\\n", "\n");
    QCOMPARE(file.mid(qsizetype(where[0].toULongLong(nullptr, 16)), raw.size()), raw);
    if (!symbol.isEmpty())
        QCOMPARE(where[2].toULongLong(nullptr, 16), symbolAddress(path, symbol));
    else if (section == ".strtab")
        QCOMPARE(where[2], QString());
    else
        QVERIFY(where[2].toULongLong(nullptr, 16) != 0);
}

void TestStrings::annotatesLoadedStrings_data()
{
    QTest::addColumn<QString>("fixture");
    QTest::addColumn<QString>("operand"); // the end of the instruction's text, or its mnemonic
    QTest::addColumn<QString>("annotation"); // as the rows command escapes it
    QTest::newRow("from the start") << "datatable" << "%rdi" << "<usage> \"usage: %s [OPTION]...\\\\n\"";
    QTest::newRow("from inside") << "datatable" << "%rsi" << "<usage+0x7> \"%s [OPTION]...\\\\n\"";
    QTest::newRow("cut past 60 characters")
        << "datatable" << "%rdx" << "<long_text> \"0123456789abcdefghijklmnopqrstuvwxyz0123456789ABCDEFGHIJKLMN…\"";
    QTest::newRow("a call has none") << "datatable" << "call" << "<target>";
    QTest::newRow("an object's, where its relocation leads")
        << "object.o" << "%rdi" << "<.LC0>  R_X86_64_PC32 .LC0-0x4 \"%s %d %d\\\\n\"";
}

// The rows of main in a fixture: each load of a string shows it.
void TestStrings::annotatesLoadedStrings()
{
    QFETCH(QString, fixture);
    QFETCH(QString, operand);
    QFETCH(QString, annotation);
    QStringList found;
    for (const QString& line : runTool(QStringLiteral(QUARNEL_INSPECT), {"rows", "--repeat-entry", fixturePath(fixture)}).split('\n')) {
        const QStringList fields = line.split('\t');
        if (fields.size() == 6 && fields[1] == QLatin1String("main")
            && (fields[4].startsWith(operand) || (fields[4].startsWith(QLatin1String("lea")) && fields[4].contains(QLatin1Char(',') + operand))))
            found << fields[5];
    }
    QCOMPARE(found, QStringList{annotation});
}

void TestStrings::findsRunsAcrossPieces_data()
{
    QTest::addColumn<qint64>("start");
    QTest::addColumn<qint64>("length");
    QTest::newRow("across the first megabyte's end") << qint64((1 << 20) - 3) << qint64(10);
    QTest::newRow("over a whole piece") << qint64((1 << 20) - 1) << qint64((1 << 20) + 5);
    QTest::newRow("at the section's end") << qint64(3 * (1 << 20) - 6) << qint64(6);
    QTest::newRow("too short at the start") << qint64(0) << qint64(3);
}

// A run is found once, whole, wherever the section's pieces are cut, at any
// number of threads; shorter ones are left out.
void TestStrings::findsRunsAcrossPieces()
{
    QFETCH(qint64, start);
    QFETCH(qint64, length);
    QByteArray bytes(3 * (1 << 20), '\0');
    bytes.replace(start, length, QByteArray(length, 'a'));
    bytes.replace(100, 5, "hello");
    SectionTable sections;
    sections.headers.resize(2);
    sections.names = {QByteArray(), QByteArray(".rodata")};
    sections.headers[1].sh_type = SHT_PROGBITS;
    sections.headers[1].sh_flags = SHF_ALLOC;
    sections.headers[1].sh_size = uint64_t(bytes.size());
    const ByteReader file(bytes.constData(), uint64_t(bytes.size()));
    for (int threads : {1, 4}) {
        QStringList runs;
        const FileStrings strings(file, sections, false, threads);
        for (size_t i = 0; i < strings.count(); ++i) {
            runs << QStringLiteral("%1+%2").arg(strings.at(i).offset).arg(strings.at(i).length);
            QCOMPARE(strings.sectionName(i), QByteArray(".rodata"));
        }
        QStringList expected;
        if (start < 100 && length >= 4)
            expected << QStringLiteral("%1+%2").arg(start).arg(length);
        expected << QStringLiteral("100+5");
        if (start > 100 && length >= 4)
            expected << QStringLiteral("%1+%2").arg(start).arg(length);
        QCOMPARE(runs, expected);
    }
}

// A hostile table of many sections over the same bytes: the scan stops past
// twice the file's size, so a run is listed twice at most.
void TestStrings::stopsAtRepeatedSections()
{
    QByteArray bytes(4096, '\0');
    bytes.replace(10, 6, "repeat");
    SectionTable sections;
    sections.headers.resize(1000);
    sections.names.resize(1000);
    for (size_t i = 1; i < sections.count(); ++i) {
        sections.headers[i].sh_type = SHT_STRTAB;
        sections.headers[i].sh_size = uint64_t(bytes.size());
    }
    const ByteReader file(bytes.constData(), uint64_t(bytes.size()));
    const FileStrings found(file, sections, false, 4);
    QCOMPARE(found.count(), size_t(2));
    QCOMPARE(found.at(0).offset, uint64_t(10));
    QCOMPARE(found.at(0).length, uint32_t(6));
    QCOMPARE(found.at(1).section, uint32_t(2));
}

void TestStrings::escapesAndCuts_data()
{
    QTest::addColumn<QByteArray>("text");
    QTest::addColumn<int>("limit");
    QTest::addColumn<QByteArray>("escaped");
    QTest::newRow("controls, quote, backslash") << QByteArray("a\tb\nc\r\"\\\x01\x7f") << 0
                                                << QByteArray("a\\tb\\nc\\r\\\"\\\\\\x01\\x7f");
    QTest::newRow("within the limit") << QByteArray("abcd") << 4 << QByteArray("abcd");
    QTest::newRow("cut past the limit") << QByteArray("abcde") << 4 << QByteArray("abcd\xe2\x80\xa6");
    QTest::newRow("an escape is not split") << QByteArray("abc\n") << 4 << QByteArray("abc\xe2\x80\xa6");
}

void TestStrings::escapesAndCuts()
{
    QFETCH(QByteArray, text);
    QFETCH(int, limit);
    QFETCH(QByteArray, escaped);
    QCOMPARE(escapedString(text, limit), escaped);
}

QTEST_GUILESS_MAIN(TestStrings)
#include "test_strings.moc"
