#include "disasasm.h"
#include "elfdata.h"
#include "elfsymbolmodel.h"

#include <QtTest>

#include <cstring>
#include <vector>

namespace {

disas_entry makeEntry(const QByteArray& text, const QByteArray& bytes, uint64_t address)
{
    disas_entry entry;
    std::memset(&entry, 0, sizeof entry);
    std::memcpy(entry.code, text.constData(), size_t(text.size()));
    std::memcpy(entry.opcodes, bytes.constData(), size_t(bytes.size()));
    entry.size = bytes.size();
    entry.address = address;
    return entry;
}

// Entry i: a text and bytes of lengths that vary with i, so records land at
// every position of the blocks and across their ends.
std::vector<disas_entry> numberedEntries(int count)
{
    std::vector<disas_entry> entries;
    for (int i = 0; i < count; ++i) {
        const QByteArray text = "insn " + QByteArray::number(i) + QByteArray(i % 40, 'x');
        const QByteArray bytes = QByteArray(1 + i % 15, char(i));
        entries.push_back(makeEntry(text, bytes, 0x1000 + uint64_t(i) * 16));
    }
    return entries;
}

void compareRecord(const elfObjectDisas* record, const disas_entry& entry)
{
    QCOMPARE(record->code, QByteArray(entry.code));
    QCOMPARE(record->opcodes, QByteArray(reinterpret_cast<const char*>(entry.opcodes), qsizetype(entry.size)));
    QCOMPARE(record->size, entry.size);
    QCOMPARE(record->address, entry.address);
}

} // namespace

class TestStoreBlocks : public QObject
{
    Q_OBJECT

private slots:
    void keepsEveryField_data();
    void keepsEveryField();
    void longestTextAndBytes();
    void runsAndSingleRecordsShareOneList();
    void emptyRunTakesNothing();
    void symbolsKeepTheirOwnLists();
    void runAddressOrdersKeys();
    void singleRecordBytesAreCopied();
};

void TestStoreBlocks::keepsEveryField_data()
{
    QTest::addColumn<int>("count");
    QTest::newRow("one instruction") << 1;
    QTest::newRow("the first record block exactly") << 64;
    QTest::newRow("one past the first record block") << 65;
    QTest::newRow("past the largest record block") << 4096 + 300;
    QTest::newRow("many byte blocks") << 20000;
}

// A record or text placed across the end of a block would show another
// instruction's text or bytes.
void TestStoreBlocks::keepsEveryField()
{
    QFETCH(int, count);
    const std::vector<disas_entry> entries = numberedEntries(count);
    ElfSymbolModel store;
    auto* symbol = new elfSymbol;
    store.setSymbolCode(symbol, entries[0].address, entries.data(), count);

    const QList<elfObjectDisas*>* code = store.getASMCode(symbol);
    QVERIFY(code);
    QCOMPARE(code->size(), qsizetype(count));
    for (int i = 0; i < count; ++i) {
        compareRecord(code->at(i), entries[size_t(i)]);
        if (QTest::currentTestFailed()) {
            qWarning("at record %d", i);
            return;
        }
    }
}

// The text is read up to 63 characters even without a NUL in the field, and
// stays terminated in the store like any other text.
void TestStoreBlocks::longestTextAndBytes()
{
    disas_entry entry = makeEntry(QByteArray(63, 'm'), QByteArray(15, '\x0f'), 0x7fffffffffffffffULL);
    ElfSymbolModel store;
    auto* symbol = new elfSymbol;
    store.setSymbolCode(symbol, entry.address, &entry, 1);

    const elfObjectDisas* record = store.getASMCode(symbol)->first();
    QCOMPARE(record->code, QByteArray(63, 'm'));
    QCOMPARE(record->code.constData()[63], '\0');
    QCOMPARE(record->opcodes, QByteArray(15, '\x0f'));
    QCOMPARE(record->size, 15);
}

// Records given one by one and runs filed in bulk for the same symbol follow one
// another in the order they came; destroying the store frees both kinds.
void TestStoreBlocks::runsAndSingleRecordsShareOneList()
{
    const std::vector<disas_entry> run = numberedEntries(3);
    ElfSymbolModel store;
    auto* symbol = new elfSymbol;
    auto* first = new elfObjectDisas;
    auto* last = new elfObjectDisas;
    store.setSymbol(symbol, first);
    store.setSymbolCode(symbol, run[0].address, run.data(), 3);
    store.setSymbol(symbol, last);

    QCOMPARE(store.getKeys(), QList<elfSymbol*>{symbol});
    const QList<elfObjectDisas*>* code = store.getASMCode(symbol);
    QCOMPARE(code->size(), 5);
    QCOMPARE(code->first(), first);
    QCOMPARE(code->last(), last);
    for (int i = 0; i < 3; ++i)
        compareRecord(code->at(i + 1), run[size_t(i)]);
}

void TestStoreBlocks::emptyRunTakesNothing()
{
    ElfSymbolModel store;
    elfSymbol symbol;
    store.setSymbolCode(&symbol, 0, nullptr, 0);
    QVERIFY(store.getKeys().isEmpty());
    QVERIFY(!store.getASMCode(&symbol));
}

// Two symbols of the same name filed in turn each keep only their own run.
void TestStoreBlocks::symbolsKeepTheirOwnLists()
{
    const std::vector<disas_entry> entries = numberedEntries(10);
    ElfSymbolModel store;
    auto* a = new elfSymbol;
    auto* b = new elfSymbol;
    a->name = b->name = "twin";
    store.setSymbolCode(a, entries[0].address, entries.data(), 4);
    store.setSymbolCode(b, entries[4].address, entries.data() + 4, 6);

    QCOMPARE(store.getASMCode(a)->size(), 4);
    QCOMPARE(store.getASMCode(b)->size(), 6);
    compareRecord(store.getASMCode(a)->last(), entries[3]);
    compareRecord(store.getASMCode(b)->first(), entries[4]);
}

// The address given with a run orders the keys, not the symbol's display bytes:
// a symbol record whose value bytes are empty still lands where its code lies.
void TestStoreBlocks::runAddressOrdersKeys()
{
    const std::vector<disas_entry> entries = numberedEntries(6);
    ElfSymbolModel store;
    auto* high = new elfSymbol;
    auto* low = new elfSymbol;
    auto* alias = new elfSymbol;
    store.setSymbolCode(high, entries[3].address, entries.data() + 3, 3);
    store.setSymbolCode(low, entries[0].address, entries.data(), 3);
    store.setSymbolCode(alias, entries[3].address, entries.data() + 3, 3);
    QCOMPARE(store.getKeysByAddress(), (QList<elfSymbol*>{low, high, alias}));
}

// A record given on its own may view bytes that its caller releases right after:
// the store keeps a copy of its own.
void TestStoreBlocks::singleRecordBytesAreCopied()
{
    ElfSymbolModel store;
    auto* symbol = new elfSymbol;
    auto* record = new elfObjectDisas;
    {
        const QByteArray text("nop");
        const QByteArray bytes("\x90", 1);
        record->code = text;
        record->opcodes = bytes;
        store.setSymbol(symbol, record);
    }
    QCOMPARE(record->code, QByteArrayView("nop"));
    QCOMPARE(record->code.constData()[3], '\0');
    QCOMPARE(record->opcodes, QByteArrayView("\x90", 1));
}

QTEST_APPLESS_MAIN(TestStoreBlocks)
#include "test_store_blocks.moc"
