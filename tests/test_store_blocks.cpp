#include "disasasm.h"
#include "elfdata.h"
#include "elfsymbolmodel.h"

#include <QtTest>

#include <cstring>
#include <memory>
#include <vector>

namespace {

disas_entry makeEntry(const QByteArray& text, const QByteArray& bytes, uint64_t address,
                      InstructionKind kind = InstructionKind::Other, TargetUse use = TargetUse::None,
                      uint64_t target = 0)
{
    disas_entry entry;
    std::memset(&entry, 0, sizeof entry);
    std::memcpy(entry.code, text.constData(), size_t(text.size()));
    std::memcpy(entry.opcodes, bytes.constData(), size_t(bytes.size()));
    entry.size = bytes.size();
    entry.address = address;
    entry.kind = kind;
    entry.targetUse = use;
    entry.target = target;
    return entry;
}

// Entry i: a text and bytes of lengths that vary with i, and every third one
// a call with a target, so records land at every position of the tables.
std::vector<disas_entry> numberedEntries(int count)
{
    std::vector<disas_entry> entries;
    for (int i = 0; i < count; ++i) {
        const QByteArray text = "insn " + QByteArray::number(i) + QByteArray(i % 40, 'x');
        const QByteArray bytes = QByteArray(1 + i % 15, char(i));
        const bool call = i % 3 == 0;
        entries.push_back(makeEntry(text, bytes, 0x1000 + uint64_t(i) * 16,
                                    call ? InstructionKind::Call : InstructionKind::Other,
                                    call ? TargetUse::Branch : TargetUse::None, call ? 0x900000 + uint64_t(i) : 0));
    }
    return entries;
}

// One run of code laid out as a file holds it: count instructions back to
// back, with their entries as the decoder gives them.
struct RunInFile
{
    QByteArray bytes;
    std::vector<disas_entry> entries;
};

RunInFile runInFile(int count, uint64_t address)
{
    RunInFile run;
    for (int i = 0; i < count; ++i) {
        const QByteArray bytes(1 + i % 7, char(0x40 + i % 50));
        run.entries.push_back(makeEntry("op " + QByteArray::number(i), bytes, address + uint64_t(run.bytes.size()),
                                        i % 2 ? InstructionKind::ConditionalJump : InstructionKind::Other,
                                        i % 2 ? TargetUse::Branch : TargetUse::None, address + uint64_t(i)));
        run.bytes += bytes;
    }
    return run;
}

void compareRecord(const elfObjectDisas& record, const disas_entry& entry)
{
    QCOMPARE(record.code, QByteArray(entry.code));
    QCOMPARE(record.opcodes, QByteArray(reinterpret_cast<const char*>(entry.opcodes), qsizetype(entry.size)));
    QCOMPARE(record.size, entry.size);
    QCOMPARE(record.address, entry.address);
    QCOMPARE(record.kind, entry.kind);
    QCOMPARE(record.targetUse, entry.targetUse);
    QCOMPARE(record.target, entry.targetUse == TargetUse::None ? 0 : entry.target);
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
    void factsKeepKindAndTarget_data();
    void factsKeepKindAndTarget();
    void slicesViewTheFileBytes();
    void slicesOfSeveralBlocksMakeOneList();
    void copiesInBlockMemoryReadAsBuilt();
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

    const SymbolCode* code = store.getASMCode(symbol);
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

// The text fills the field up to its last character before the NUL, and
// stays terminated in the store like any other text.
void TestStoreBlocks::longestTextAndBytes()
{
    const int longest = int(sizeof(disas_entry::code)) - 1;
    disas_entry entry = makeEntry(QByteArray(longest, 'm'), QByteArray(15, '\x0f'), 0x7fffffffffffffffULL);
    ElfSymbolModel store;
    auto* symbol = new elfSymbol;
    store.setSymbolCode(symbol, entry.address, &entry, 1);

    const elfObjectDisas record = store.getASMCode(symbol)->first();
    QCOMPARE(record.code, QByteArray(longest, 'm'));
    QCOMPARE(record.code.constData()[longest], '\0');
    QCOMPARE(record.opcodes, QByteArray(15, '\x0f'));
    QCOMPARE(record.size, 15);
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
    first->address = 0x10;
    last->address = 0x20000;
    last->kind = InstructionKind::Return;
    store.setSymbol(symbol, first);
    store.setSymbolCode(symbol, run[0].address, run.data(), 3);
    store.setSymbol(symbol, last);

    QCOMPARE(store.getKeys(), QList<elfSymbol*>{symbol});
    const SymbolCode* code = store.getASMCode(symbol);
    QCOMPARE(code->size(), 5);
    QCOMPARE(code->first().address, 0x10);
    QCOMPARE(code->last().address, 0x20000);
    QCOMPARE(code->last().kind, InstructionKind::Return);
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
// the store keeps a copy of its own, and releases the record.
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
    const elfObjectDisas stored = store.getASMCode(symbol)->first();
    QCOMPARE(stored.code, QByteArrayView("nop"));
    QCOMPARE(stored.code.constData()[3], '\0');
    QCOMPARE(stored.opcodes, QByteArrayView("\x90", 1));
}

void TestStoreBlocks::factsKeepKindAndTarget_data()
{
    QTest::addColumn<int>("kind");
    QTest::addColumn<int>("use");
    QTest::addColumn<qulonglong>("target");
    QTest::newRow("plain instruction") << int(InstructionKind::Other) << int(TargetUse::None) << 0ull;
    QTest::newRow("jump") << int(InstructionKind::Jump) << int(TargetUse::Branch) << 0x401000ull;
    QTest::newRow("conditional jump") << int(InstructionKind::ConditionalJump) << int(TargetUse::Branch) << 0x10ull;
    QTest::newRow("call to the top address") << int(InstructionKind::Call) << int(TargetUse::Branch)
                                             << 0xffffffffffffffffull;
    QTest::newRow("return") << int(InstructionKind::Return) << int(TargetUse::None) << 0ull;
    QTest::newRow("read") << int(InstructionKind::Other) << int(TargetUse::Read) << 0x404040ull;
    QTest::newRow("write") << int(InstructionKind::Other) << int(TargetUse::Write) << 0x404048ull;
    QTest::newRow("address taken") << int(InstructionKind::Other) << int(TargetUse::Address) << 0ull;
    QTest::newRow("indirect call") << int(InstructionKind::Call) << int(TargetUse::None) << 0ull;
}

// Each fact sits between plain instructions, so a target read from the side
// table for the wrong record, or a kind packed over a neighbour's, shows.
void TestStoreBlocks::factsKeepKindAndTarget()
{
    QFETCH(int, kind);
    QFETCH(int, use);
    QFETCH(qulonglong, target);
    const std::vector<disas_entry> entries = {
        makeEntry("before", "\x90", 0x1000, InstructionKind::Call, TargetUse::Branch, 0x1234),
        makeEntry("it", "\xe8\x00\x00\x00\x00", 0x1001, InstructionKind(kind), TargetUse(use), target),
        makeEntry("after", "\xc3", 0x1006, InstructionKind::Return, TargetUse::None, 0x9999),
    };
    ElfSymbolModel store;
    auto* symbol = new elfSymbol;
    store.setSymbolCode(symbol, 0x1000, entries.data(), int(entries.size()));
    const SymbolCode* code = store.getASMCode(symbol);
    for (int i = 0; i < 3; ++i)
        compareRecord(code->at(i), entries[size_t(i)]);
}

// Blocks from a file's runs keep no copy of the bytes: each instruction's bytes
// are the file's own, from a slice that starts anywhere in its part.
void TestStoreBlocks::slicesViewTheFileBytes()
{
    const RunInFile run = runInFile(40, 0x5000);
    const QByteArray file = QByteArray(100, '\0') + run.bytes;
    const auto* runBytes = reinterpret_cast<const unsigned char*>(file.constData()) + 100;
    auto block = std::make_shared<CodeBlock>();
    block->reserveFor(run.entries.data(), 40, false);
    block->appendPart(run.entries.data(), 40, runBytes, 0x5000);

    ElfSymbolModel store;
    auto* symbol = new elfSymbol;
    store.setSymbolCode(symbol, 0x5000, CodeSlice{block, 0, 7, 30});
    block.reset();
    const SymbolCode* code = store.getASMCode(symbol);
    QCOMPARE(code->size(), 30);
    for (int i = 0; i < 30; ++i) {
        const disas_entry& entry = run.entries[size_t(i + 7)];
        const elfObjectDisas record = code->at(i);
        compareRecord(record, entry);
        QCOMPARE(record.opcodes.data(), file.constData() + 100 + (entry.address - 0x5000));
        QCOMPARE(code->addressAt(i), entry.address);
    }
}

// A run cut in chunks comes as slices of many blocks, some continuing one
// another in one part: the symbol's list reads as the run, in order, from
// every index, as it does through its iterator.
void TestStoreBlocks::slicesOfSeveralBlocksMakeOneList()
{
    const RunInFile run = runInFile(100, 0x8000);
    const auto* bytes = reinterpret_cast<const unsigned char*>(run.bytes.constData());
    ElfSymbolModel store;
    auto* symbol = new elfSymbol;
    for (int first = 0; first < 100; first += 25) {
        auto block = std::make_shared<CodeBlock>();
        block->appendPart(run.entries.data() + first, 25, bytes, 0x8000);
        store.setSymbolCode(symbol, 0x8000, CodeSlice{block, 0, 0, 10});
        store.setSymbolCode(symbol, 0x8000, CodeSlice{block, 0, 10, 15});
    }
    const SymbolCode* code = store.getASMCode(symbol);
    QCOMPARE(code->size(), 100);
    for (int i = 99; i >= 0; --i)
        compareRecord(code->at(i), run.entries[size_t(i)]);
    int i = 0;
    for (const elfObjectDisas record : *code)
        compareRecord(record, run.entries[size_t(i++)]);
    QCOMPARE(i, 100);
    // The span a list takes without reading the blocks is the run's own.
    QCOMPARE(code->firstAddress(), run.entries.front().address);
    QCOMPARE(code->lastAddress(), run.entries.back().address);
    QCOMPARE(code->lastSize(), static_cast<long long>(run.entries.back().size));
}

// What a worker hands on is a copy of its scratch block in the file's block
// memory: small blocks share a slab, one bigger than a slab gets its own, and
// every record reads as it was built, while the memory outlives the store.
void TestStoreBlocks::copiesInBlockMemoryReadAsBuilt()
{
    const std::vector<disas_entry> small = numberedEntries(300);
    const std::vector<disas_entry> big = numberedEntries(120000);
    const RunInFile run = runInFile(500, 0x8000);
    const auto* runBytes = reinterpret_cast<const unsigned char*>(run.bytes.constData());
    BlockMemory memory;
    BlockMemory::Cursor cursor;
    ElfSymbolModel store;
    struct Filed
    {
        elfSymbol* symbol;
        const std::vector<disas_entry>* entries;
    };
    std::vector<Filed> filed;
    const auto file = [&](const std::vector<disas_entry>& entries, const unsigned char* bytes) {
        CodeBlock scratch;
        scratch.appendPart(entries.data(), int32_t(entries.size()), bytes, entries.front().address);
        const auto copy = std::make_shared<const CodeBlock>(scratch, &memory, &cursor);
        auto* symbol = new elfSymbol;
        for (uint32_t part = 0; part < copy->partCount(); ++part)
            store.setSymbolCode(symbol, entries.front().address,
                                CodeSlice{copy, part, copy->part(part).firstRecord, copy->part(part).count});
        filed.push_back({symbol, &entries});
    };
    file(small, nullptr);
    file(run.entries, runBytes);
    file(big, nullptr);
    file(small, nullptr);
    for (const Filed& entry : filed) {
        const SymbolCode* code = store.getASMCode(entry.symbol);
        QCOMPARE(size_t(code->size()), entry.entries->size());
        for (qsizetype i = 0; i < code->size(); ++i)
            compareRecord(code->at(i), (*entry.entries)[size_t(i)]);
    }
}

QTEST_APPLESS_MAIN(TestStoreBlocks)
#include "test_store_blocks.moc"
