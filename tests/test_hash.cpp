// The symbol hash tables: read from compiled libraries and checked against the
// hash functions and readelf's histograms, and read from hand-built tables that
// are malformed one field at a time.
#include "elfbuilder.h"
#include "elfdata.h"
#include "elfhash.h"
#include "parsingelf.h"
#include "testsupport.h"

#include <QMap>
#include <QRegularExpression>
#include <QSet>
#include <QtTest>

namespace {

// One line per table ("name buckets symbols") and one per listed bucket
// ("index: names"), so that a table row states the whole expected outcome.
QStringList describe(ElfData* data)
{
    QStringList lines;
    for (elfHash* table : *data->getHashes()) {
        lines.append(QStringLiteral("%1 %2 %3")
                         .arg(QString::fromUtf8(table->name))
                         .arg(table->bucketCount)
                         .arg(table->symbolCount));
        for (const elfHashBucket& bucket : table->buckets) {
            QStringList names;
            for (const QByteArray& name : bucket.names)
                names.append(QString::fromUtf8(name));
            lines.append(QStringLiteral("%1: %2").arg(bucket.index).arg(names.join(QLatin1Char(' '))));
        }
    }
    return lines;
}

// Lays the words out back to back, word i at byte 4 * i in the chosen byte order, so the same list
// of numbers can describe a little-endian and a big-endian table.
QByteArray words32(const QList<quint32>& words, bool bigEndian)
{
    ElfImage table(QByteArray(), bigEndian);
    for (int i = 0; i < words.size(); ++i)
        table.set(4 * uint64_t(i), 4, words[i]);
    return table.bytes;
}

// A model holding what the table reader needs: the byte order, the null
// section, one hash section over the given range, and dynamic symbols s0, s1...
// Gives the model dynSymbols dynamic symbols ("", s1, s2, ...) and returns a
// section table of the null section and one section of the given type.
SectionTable fillModel(ElfData* data, quint32 type, quint64 offset, quint64 size, int dynSymbols)
{
    Elf64_Shdr table{};
    table.sh_type = type;
    table.sh_offset = offset;
    table.sh_size = size;
    SectionTable sections;
    sections.headers = {Elf64_Shdr{}, table};
    // Names run parallel to the headers by index. A type other than SHT_HASH is given the name
    // ".gnu.hash", which fileWithoutHashSection uses to show that the name alone does not make a
    // section a hash table.
    sections.names = {QByteArray(), type == SHT_HASH ? QByteArray(".hash") : QByteArray(".gnu.hash")};
    for (int i = 0; i < dynSymbols; ++i) {
        // Symbol 0 is left unnamed, as the null entry that opens an ELF symbol table, so the
        // number in a name is also the symbol's index: a chain entry 3 must come out as "s3".
        auto* symbol = new elfSymbol;
        if (i > 0)
            symbol->name = "s" + QByteArray::number(i);
        data->setDynSymbols(symbol);
    }
    return sections;
}

// The System V ABI hash, computed here from the name alone so that a bucket can be checked without
// relying on the table. For "ab", h is 97 after the first character and 97 * 16 + 98 = 1650 after
// the second.
quint32 sysvHash(const QByteArray& name)
{
    quint32 h = 0;
    for (char c : name) {
        // The cast matters where char is signed: a byte of 0x80 or more would otherwise be added
        // as a negative number and give another hash.
        h = (h << 4) + static_cast<unsigned char>(c);
        // The top four bits are folded back into bits 4 to 7 and then cleared, so h stays below
        // 2^28 and the next shift by four loses nothing.
        const quint32 g = h & 0xf0000000;
        if (g)
            h ^= g >> 24;
        h &= ~g;
    }
    return h;
}

// The hash of GNU-style tables: times 33 plus the next byte, wrapping at 32 bits. For "a" it is
// 5381 * 33 + 97 = 177670, which selects bucket 0 of 2.
quint32 gnuHash(const QByteArray& name)
{
    quint32 h = 5381;
    for (char c : name)
        h = h * 33 + static_cast<unsigned char>(c);
    return h;
}

// readelf's histograms: for each table, in section order, its bucket count and
// how many buckets have each chain length.
struct Histogram
{
    unsigned int buckets = 0;
    QMap<int, int> bucketsByLength;
};

// Walks readelf's output line by line: a title line opens a table, and the rows after it belong to
// that table until the next title. A file without hash tables yields an empty map.
QMap<QString, Histogram> readelfHistograms(const QString& path)
{
    QMap<QString, Histogram> histograms;
    // The quoted section name is optional in the title. When it is absent, group 2 is empty and
    // the table is filed under ".hash".
    const QRegularExpression title(QStringLiteral("^Histogram for (`(\\S+)' )?bucket list length \\(total of (\\d+) buckets\\)"));
    const QRegularExpression row(QStringLiteral("^\\s+(\\d+)\\s+(\\d+)\\s"));
    // Null until the first title, so that a row-like line before it is ignored. It points into the
    // map and is set anew right after each insertion, so no pointer from before an insertion is
    // used.
    Histogram* current = nullptr;
    for (const QString& line : runTool(QStringLiteral("readelf"), {QStringLiteral("--histogram"), QStringLiteral("-W"), path}).split('\n')) {
        const QRegularExpressionMatch titleMatch = title.match(line);
        if (titleMatch.hasMatch()) {
            const QString name = titleMatch.captured(2).isEmpty() ? QStringLiteral(".hash") : titleMatch.captured(2);
            current = &histograms[name];
            current->buckets = titleMatch.captured(3).toUInt();
            continue;
        }
        const QRegularExpressionMatch rowMatch = row.match(line);
        // Lengths that no bucket has are left out, so the map holds only counts above zero.
        // compiledTables must build its own map by the same rule for the two to compare equal.
        if (current && rowMatch.hasMatch() && rowMatch.captured(2).toInt() > 0)
            current->bucketsByLength[rowMatch.captured(1).toInt()] = rowMatch.captured(2).toInt();
    }
    return histograms;
}

} // namespace

// QtTest runs each private slot as a test, and calls the slot of the same name ending in _data
// first to fill the rows that QFETCH reads. A new test therefore needs matching names for the
// pair.
class TestHash : public QObject
{
    Q_OBJECT

private slots:
    void compiledTables_data();
    void compiledTables();
    void bucketsHoldTheirSymbols_data();
    void bucketsHoldTheirSymbols();
    void sysvTable_data();
    void sysvTable();
    void gnuTable_data();
    void gnuTable();
    void fileWithoutHashSection();
};

void TestHash::compiledTables_data()
{
    QTest::addColumn<QString>("fixture");
    QTest::addColumn<QStringList>("tables");
    QTest::newRow("gnu only") << "libshared.so" << QStringList{".gnu.hash"};
    // The order counts, since the lists are compared element by element: ".hash" must be found
    // before ".gnu.hash".
    QTest::newRow("both styles") << "libhashboth.so" << QStringList{".hash", ".gnu.hash"};
    QTest::newRow("sysv only") << "libhashsysv.so" << QStringList{".hash"};
    QTest::newRow("executable") << "pie" << QStringList{".gnu.hash"};
    // With no table expected, the loops over the tables do not run, and the test rests on both the
    // parsed list and readelf's map being empty.
    QTest::newRow("object file") << "object.o" << QStringList{};
}

// The tables found, their bucket counts and the spread of their chain lengths
// are the ones readelf reports.
void TestHash::compiledTables()
{
    QFETCH(QString, fixture);
    QFETCH(QStringList, tables);
    const QByteArray bytes = readFixture(fixture);
    QVERIFY(!bytes.isEmpty());
    ElfData data;
    QCOMPARE(elfFile(bytes.constData(), size_t(bytes.size()), &data), 0);

    QStringList names;
    for (elfHash* table : *data.getHashes()) {
        names.append(QString::fromUtf8(table->name));
        QVERIFY(table->section > 0 && table->section < size_t(data.getSectionHeaders()->size()));
        QCOMPARE(data.getSectionHeaders()->at(qsizetype(table->section))->name, table->name);
    }
    QCOMPARE(names, tables);

    const QMap<QString, Histogram> histograms = readelfHistograms(fixturePath(fixture));
    QCOMPARE(histograms.size(), tables.size());
    for (elfHash* table : *data.getHashes()) {
        const Histogram expected = histograms.value(QString::fromUtf8(table->name));
        QCOMPARE(table->bucketCount, expected.buckets);
        QMap<int, int> bucketsByLength;
        for (const elfHashBucket& bucket : table->buckets)
            ++bucketsByLength[int(bucket.names.size())];
        bucketsByLength[0] = int(table->bucketCount) - int(table->buckets.size());
        if (bucketsByLength[0] == 0)
            bucketsByLength.remove(0);
        QCOMPARE(bucketsByLength, expected.bucketsByLength);
    }
}

void TestHash::bucketsHoldTheirSymbols_data()
{
    QTest::addColumn<QString>("fixture");
    QTest::newRow("gnu only") << "libshared.so";
    QTest::newRow("both styles") << "libhashboth.so";
    QTest::newRow("sysv only") << "libhashsysv.so";
}

// Every name sits in the bucket its hash selects, and each table lists each
// symbol it covers once: all dynamic symbols for ".hash", the defined ones for
// ".gnu.hash".
void TestHash::bucketsHoldTheirSymbols()
{
    QFETCH(QString, fixture);
    const QByteArray bytes = readFixture(fixture);
    ElfData data;
    QCOMPARE(elfFile(bytes.constData(), size_t(bytes.size()), &data), 0);
    QVERIFY(!data.getHashes()->isEmpty());

    for (elfHash* table : *data.getHashes()) {
        const bool gnu = table->name == ".gnu.hash";
        QStringList listed;
        for (const elfHashBucket& bucket : table->buckets) {
            for (const QByteArray& name : bucket.names) {
                const quint32 hash = gnu ? gnuHash(name) : sysvHash(name);
                QCOMPARE(hash % table->bucketCount, bucket.index);
                listed.append(QString::fromUtf8(name));
            }
        }
        QStringList covered;
        const QList<elfSymbol*>& dynSymbols = *data.getDynSymbols();
        for (int i = 1; i < dynSymbols.size(); ++i) {
            if (!gnu || !dynSymbols[i]->st_shndx.isEmpty())
                covered.append(QString::fromUtf8(dynSymbols[i]->name));
        }
        listed.sort();
        covered.sort();
        QCOMPARE(listed, covered);
        QCOMPARE(table->symbolCount, unsigned(gnu ? covered.size() : dynSymbols.size()));
        QVERIFY(listed.contains("lib_add"));
    }
}

void TestHash::sysvTable_data()
{
    QTest::addColumn<QList<quint32>>("words");
    QTest::addColumn<bool>("bigEndian");
    QTest::addColumn<quint64>("offset");
    QTest::addColumn<quint64>("size");
    QTest::addColumn<int>("fileSize");
    QTest::addColumn<int>("dynSymbols");
    QTest::addColumn<QStringList>("expected");

    // nbucket, nchain, buckets, chains: bucket 0 chains 1 then 3, bucket 1 holds 2.
    const QList<quint32> valid = {2, 4, 1, 2, 0, 3, 0, 0};
    const QStringList validTables = {".hash 2 4", "0: s1 s3", "1: s2"};
    // Copies the valid table and replaces one word. Words 0 and 1 are the counts, 2 and 3 the
    // buckets, and 4 to 7 the chain entries of symbols 0 to 3.
    auto with = [&](int word, quint32 value) {
        QList<quint32> words = valid;
        words[word] = value;
        return words;
    };
    // The quint64 casts are needed: QtTest requires the type of each value to match its column
    // exactly.
    QTest::newRow("valid") << valid << false << quint64(0) << quint64(32) << 32 << 4 << validTables;
    QTest::newRow("valid big-endian") << valid << true << quint64(0) << quint64(32) << 32 << 4 << validTables;
    // 32 bytes are 8 words. Less the two counts, 6 are left, and all of them go to the buckets, so
    // no chain entry remains and no bucket can list a name.
    QTest::newRow("bucket count beyond section: cut, no chains left")
        << with(0, 0xffffffff) << false << quint64(0) << quint64(32) << 32 << 4 << QStringList{".hash 6 0"};
    QTest::newRow("chain count beyond section: cut to the chains present")
        << with(1, 0xffffffff) << false << quint64(0) << quint64(32) << 32 << 4 << validTables;
    // Word 7 is the chain entry of symbol 3. Set to 1 it gives 1, 3, 1 and so on, and the walk
    // must end before it lists s1 again.
    QTest::newRow("looping chain stops where it loops")
        << with(7, 1) << false << quint64(0) << quint64(32) << 32 << 4 << validTables;
    QTest::newRow("chain pointing at itself") << with(5, 1) << false << quint64(0) << quint64(32) << 32 << 4
                                             << QStringList{".hash 2 4", "0: s1", "1: s2"};
    // Bucket 1 now starts at symbol 3, which bucket 0 has already listed. A symbol is listed once
    // per table, so bucket 1 ends up empty and gets no line.
    QTest::newRow("two buckets sharing a chain") << with(3, 3) << false << quint64(0) << quint64(32) << 32 << 4
                                                 << QStringList{".hash 2 4", "0: s1 s3"};
    QTest::newRow("chain running past the table")
        << with(7, 9) << false << quint64(0) << quint64(32) << 32 << 4 << validTables;
    QTest::newRow("section size beyond file end: cut to the file")
        << valid << false << quint64(0) << quint64(1000) << 32 << 4 << validTables;
    // 28 bytes hold 7 words: two counts, two buckets and 3 chain entries. Symbol 3 has lost its
    // entry, so bucket 0 stops after s1.
    QTest::newRow("file ending inside the chains") << valid << false << quint64(0) << quint64(32) << 28 << 4
                                                   << QStringList{".hash 2 3", "0: s1", "1: s2"};
    // Three dynamic symbols are "", s1 and s2, so index 3 has no name to show. The count stays at
    // 4, as it comes from the table and not from the symbols.
    QTest::newRow("chain reaching beyond the dynamic symbols")
        << valid << false << quint64(0) << quint64(32) << 32 << 3 << QStringList{".hash 2 4", "0: s1", "1: s2"};
    QTest::newRow("section outside the file") << valid << false << quint64(1000) << quint64(32) << 32 << 4
                                              << QStringList{};
    // Six bytes cannot hold the two counts, so no table is reported at all, unlike the rows above,
    // where a cut table is still listed.
    QTest::newRow("header cut short") << valid << false << quint64(0) << quint64(6) << 32 << 4 << QStringList{};
}

void TestHash::sysvTable()
{
    QFETCH(QList<quint32>, words);
    QFETCH(bool, bigEndian);
    QFETCH(quint64, offset);
    QFETCH(quint64, size);
    QFETCH(int, fileSize);
    QFETCH(int, dynSymbols);
    QFETCH(QStringList, expected);

    const QByteArray bytes = words32(words, bigEndian).left(fileSize);
    ElfData data;
    const SectionTable sections = fillModel(&data, SHT_HASH, offset, size, dynSymbols);
    storeHashTables(readHashTables(ByteReader(bytes.constData(), quint64(bytes.size()), bigEndian), sections, &data), &data);
    QCOMPARE(describe(&data), expected);
}

void TestHash::gnuTable_data()
{
    QTest::addColumn<QList<quint32>>("words");
    QTest::addColumn<bool>("bigEndian");
    QTest::addColumn<int>("dynSymbols");
    QTest::addColumn<QStringList>("expected");

    // nbuckets, symoffset, bloom words, bloom shift, one 64-bit bloom word,
    // buckets, chain words of symbols 1 to 3 (low bit: last of its chain).
    const QList<quint32> valid = {2, 1, 1, 6, 0, 0, 1, 3, 0, 1, 1};
    const QStringList validTables = {".gnu.hash 2 3", "0: s1 s2", "1: s3"};
    // Words 0 to 3 are the header, 4 and 5 the bloom word, 6 and 7 the buckets, and 8 to 10 the
    // chain words.
    auto with = [&](int word, quint32 value) {
        QList<quint32> words = valid;
        words[word] = value;
        return words;
    };
    QTest::newRow("valid") << valid << false << 4 << validTables;
    QTest::newRow("valid big-endian") << valid << true << 4 << validTables;
    // 0x20000000 bloom words of 8 bytes are 2^32 bytes, which would come out as 0 in 32-bit
    // arithmetic and put the buckets right after the header. The table is still listed, with both
    // counts at 0.
    QTest::newRow("bloom beyond section: nothing after it is read")
        << with(2, 0x20000000) << false << 4 << QStringList{".gnu.hash 0 0"};
    QTest::newRow("bloom size wrapping 32 bits") << with(2, 0x80000000) << false << 4 << QStringList{".gnu.hash 0 0"};
    // Of the 11 words, 6 come before the buckets, so at most 5 buckets fit and nothing is left for
    // chains.
    QTest::newRow("bucket count beyond section: cut, no chains left")
        << with(0, 0xffffffff) << false << 4 << QStringList{".gnu.hash 5 0"};
    // No chain word has its low bit set, so bucket 0 runs on through s3. Bucket 1 starts at that
    // same symbol and, with s3 already listed, gets no line.
    QTest::newRow("chain without end mark stops at the table end")
        << QList<quint32>{2, 1, 1, 6, 0, 0, 1, 3, 0, 0, 0} << false << 4 << QStringList{".gnu.hash 2 3", "0: s1 s2 s3"};
    QTest::newRow("empty bucket") << with(6, 0) << false << 4 << QStringList{".gnu.hash 2 3", "1: s3"};
    // With the first hashed symbol at 2, bucket 0 points at symbol 1, which has no chain word, and
    // is skipped. Bucket 1 finds symbol 3 at the second chain word, whose low bit ends the chain.
    QTest::newRow("bucket below the first hashed symbol")
        << with(1, 2) << false << 4 << QStringList{".gnu.hash 2 3", "1: s3"};
    QTest::newRow("bucket beyond the chains") << with(7, 40) << false << 4
                                              << QStringList{".gnu.hash 2 3", "0: s1 s2"};
    QTest::newRow("chain reaching beyond the dynamic symbols")
        << valid << false << 3 << QStringList{".gnu.hash 2 3", "0: s1 s2"};
}

void TestHash::gnuTable()
{
    QFETCH(QList<quint32>, words);
    QFETCH(bool, bigEndian);
    QFETCH(int, dynSymbols);
    QFETCH(QStringList, expected);

    const QByteArray bytes = words32(words, bigEndian);
    ElfData data;
    const SectionTable sections = fillModel(&data, SHT_GNU_HASH, 0, quint64(bytes.size()), dynSymbols);
    storeHashTables(readHashTables(ByteReader(bytes.constData(), quint64(bytes.size()), bigEndian), sections, &data), &data);
    QCOMPARE(describe(&data), expected);
}

void TestHash::fileWithoutHashSection()
{
    const QByteArray bytes = words32({2, 4, 1, 2, 0, 3, 0, 0}, false);
    ElfData data;
    const SectionTable sections = fillModel(&data, SHT_PROGBITS, 0, quint64(bytes.size()), 4);
    storeHashTables(readHashTables(ByteReader(bytes.constData(), quint64(bytes.size()), false), sections, &data), &data);
    QVERIFY(data.getHashes()->isEmpty());
}

QTEST_GUILESS_MAIN(TestHash)
#include "test_hash.moc"
