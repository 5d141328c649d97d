// The integers behind the model's symbol records, as the windows' logic takes
// them: a table record's from the file's table, a store entry's from its
// store's section and its code. The records' own value bytes, decoded here,
// are the oracle.
#include "elfdata.h"
#include "elfsymbolmodel.h"
#include "parsingelf.h"
#include "symbolentry.h"
#include "testsupport.h"

#include <QtTest>

class TestSymbolEntry : public QObject
{
    Q_OBJECT
private slots:
    void entriesMatchTheirRecords_data();
    void entriesMatchTheirRecords();
    void otherRecordsHaveNone();
};

void TestSymbolEntry::entriesMatchTheirRecords_data()
{
    QTest::addColumn<QString>("fixture");
    for (const char* name : {"pie", "object.o", "twotext.o", "stripped", "libshared.so"})
        QTest::newRow(name) << QString::fromLatin1(name);
}

void TestSymbolEntry::entriesMatchTheirRecords()
{
    QFETCH(QString, fixture);
    ElfData data;
    const QByteArray bytes = readFixture(fixture);
    QCOMPARE(elfFile(bytes.constData(), size_t(bytes.size()), &data), 0);
    int checked = 0;
    for (const QList<elfSymbol*>* table : {data.getSymbols(), data.getDynSymbols()}) {
        for (const elfSymbol* record : *table) {
            const std::optional<SymbolEntry> entry = symbolEntryOf(&data, record);
            QVERIFY2(entry, record->name.constData());
            QCOMPARE(entry->section, valueOf(record->st_shndx));
            QCOMPARE(entry->value, valueOf(record->st_value));
            QCOMPARE(entry->size, valueOf(record->st_size));
            ++checked;
        }
    }
    // An entry's code spans its size, in its own store's section, even where
    // sections share a name.
    for (const uint32_t section : data.getStoreSections()) {
        ElfSymbolModel* store = data.getSymbolsBySection(section);
        for (const elfSymbol* key : store->getKeys()) {
            const std::optional<SymbolEntry> entry = symbolEntryOf(&data, key);
            QVERIFY2(entry, key->name.constData());
            QCOMPARE(entry->section, uint64_t(section));
            QCOMPARE(entry->value, valueOf(key->st_value));
            QCOMPARE(entry->size, valueOf(key->st_size));
            ++checked;
        }
    }
    QVERIFY(checked > 5);
}

void TestSymbolEntry::otherRecordsHaveNone()
{
    ElfData data;
    const QByteArray bytes = readFixture(QStringLiteral("pie"));
    QCOMPARE(elfFile(bytes.constData(), size_t(bytes.size()), &data), 0);
    elfSymbol loose;
    QVERIFY(!symbolEntryOf(&data, &loose));
    QVERIFY(!symbolEntryOf(&data, nullptr));
    ElfData empty;
    QVERIFY(!symbolEntryOf(&empty, data.getSymbols()->value(1)));
}

QTEST_MAIN(TestSymbolEntry)
#include "test_symbolentry.moc"
