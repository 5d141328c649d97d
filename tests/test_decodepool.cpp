// The parallel decoder: the instructions it delivers for each run, at any
// number of threads and any chunk size, against the driver decoding run after
// run; its order, its empty runs, its progress and its cancel.
#include "codereferences.h"
#include "decodepool.h"
#include "disasasm.h"
#include "elfsymbolmodel.h"
#include "testsupport.h"
#include "testshard.h"

#include <QCryptographicHash>
#include <QDir>
#include <QRandomGenerator>
#include <QtTest>

#include <cstdlib>
#include <cstring>
#include <elf.h>
#include <limits>
#include <memory>
#include <sched.h>

namespace {

struct ResultFree
{
    void operator()(disas_result* result) const { disas_free(result); }
};
using Result = std::unique_ptr<disas_result, ResultFree>;

// The fields of one instruction on one line, so that a failure shows it.
QByteArray instructionLine(const disas_entry& entry)
{
    const size_t byteCount = size_t(std::clamp<int64_t>(entry.size, 0, sizeof entry.opcodes));
    return QByteArray::number(qulonglong(entry.address), 16) + ' '
        + QByteArray(reinterpret_cast<const char*>(entry.opcodes), qsizetype(byteCount)).toHex() + ' '
        + QByteArray::number(qlonglong(entry.size)) + ' ' + QByteArray(entry.code);
}

QByteArray instructionLine(const elfObjectDisas& record)
{
    return QByteArray::number(record.address, 16) + ' ' + record.opcodes.toByteArray().toHex() + ' ' +
           QByteArray::number(record.size) + ' ' + record.code.toByteArray();
}

template<typename T>
T load(const QByteArray& file, uint64_t offset)
{
    T value{};
    if (offset <= uint64_t(file.size()) && sizeof(T) <= uint64_t(file.size()) - offset)
        std::memcpy(&value, file.constData() + offset, sizeof(T));
    return value;
}

// The runs a reader could hand over for a gcc-built file: every symbol with a
// size in an executable section (from .symtab, or .dynsym when it has none), in
// table order, then each executable section whole (runs much longer than a
// chunk, so decoded in parts).
std::vector<CodeRun> codeRunsOf(const QByteArray& file)
{
    const auto header = load<Elf64_Ehdr>(file, 0);
    std::vector<Elf64_Shdr> sections(header.e_shnum);
    for (size_t i = 0; i < sections.size(); ++i)
        sections[i] = load<Elf64_Shdr>(file, header.e_shoff + i * sizeof(Elf64_Shdr));
    const auto executable = [&](size_t index) {
        return index < sections.size() && sections[index].sh_type == SHT_PROGBITS
            && (sections[index].sh_flags & SHF_EXECINSTR);
    };
    const Elf64_Shdr* table = nullptr;
    for (uint32_t type : {uint32_t(SHT_SYMTAB), uint32_t(SHT_DYNSYM)}) {
        for (const Elf64_Shdr& section : sections) {
            if (!table && section.sh_type == type)
                table = &section;
        }
    }
    std::vector<CodeRun> runs;
    for (uint64_t i = 0; table && i < table->sh_size / sizeof(Elf64_Sym); ++i) {
        const auto symbol = load<Elf64_Sym>(file, table->sh_offset + i * sizeof(Elf64_Sym));
        if (symbol.st_size == 0 || !executable(symbol.st_shndx))
            continue;
        const Elf64_Shdr& section = sections[symbol.st_shndx];
        const uint64_t into = symbol.st_value - section.sh_addr;
        if (symbol.st_value < section.sh_addr || into > section.sh_size || symbol.st_size > section.sh_size - into)
            continue;
        runs.push_back({section.sh_offset + into, symbol.st_size, symbol.st_value});
    }
    for (size_t i = 0; i < sections.size(); ++i) {
        if (executable(i))
            runs.push_back({sections[i].sh_offset, sections[i].sh_size, sections[i].sh_addr});
    }
    return runs;
}

// Every instruction of every run, in the order delivered.
using Listing = std::vector<QByteArrayList>;

// What the driver gives for each run alone: the order a single-threaded reader
// files them in.
Listing runByRun(const QByteArray& file, const std::vector<CodeRun>& runs)
{
    Listing listing(runs.size());
    for (size_t i = 0; i < runs.size(); ++i) {
        const CodeRun& run = runs[i];
        if (run.size > uint64_t(file.size()) || run.offset > uint64_t(file.size()) - run.size)
            continue;
        Result result(disas_asm(reinterpret_cast<const unsigned char*>(file.constData()) + run.offset, run.address,
                                run.size));
        for (int32_t j = 0; result && j < result->count; ++j)
            listing[i].append(instructionLine(result->entries[j]));
    }
    return listing;
}

// A fixture, the runs a reader hands over for it and what the driver gives
// for each run alone.
struct DecodedFixture
{
    explicit DecodedFixture(const QByteArray& bytes)
        : file(bytes), runs(codeRunsOf(file)), expected(runByRun(file, runs))
    {
    }
    const QByteArray file;
    const std::vector<CodeRun> runs;
    const Listing expected;
};

// What the pool delivers, checking as it goes that the runs come in order, each
// once or in several calls in a row.
struct Delivery
{
    Listing listing;
    std::vector<int> calls;
    bool inOrder = true;
    size_t nextRun = 0;

    explicit Delivery(size_t runs) : listing(runs), calls(runs, 0) {}

    // Notes the call; false when it comes out of order.
    bool call(size_t run)
    {
        if (run != nextRun && run + 1 != nextRun) {
            inOrder = false;
            return false;
        }
        nextRun = run + 1;
        ++calls[run];
        return true;
    }

    // Each instruction of a slice, whose bytes must be the file's own.
    void take(size_t run, const CodeSlice& slice, const QByteArray& file)
    {
        if (!call(run) || !slice.block)
            return;
        const CodeBlock::Part& part = slice.block->part(slice.part);
        for (uint32_t j = 0; j < slice.count; ++j) {
            const elfObjectDisas record = slice.block->instruction(part, slice.first + j);
            const qsizetype at = record.opcodes.data() - file.constData();
            if (at < 0 || at > file.size() - record.opcodes.size())
                bytesInFile = false;
            listing[run].append(instructionLine(record));
        }
    }
    bool bytesInFile = true;
};

// The instructions as the reader files them: slices of the blocks the workers
// built.
Delivery decodeWithPool(const QByteArray& file, const std::vector<CodeRun>& runs, int threads, uint64_t chunk,
                        bool* finished)
{
    Delivery delivery(runs.size());
    *finished = DecodePool(threads, chunk).decode(
        file.constData(), uint64_t(file.size()), runs,
        [&](size_t run, const CodeSlice& slice) { delivery.take(run, slice, file); });
    return delivery;
}

// Every reference of the runs, as one decode per run collects them, or as the
// pool's workers do, chunk by chunk.
std::vector<Reference> referencesRunByRun(const QByteArray& file, const std::vector<CodeRun>& runs)
{
    ReferenceIndex index;
    for (const CodeRun& run : runs)
        index.append(referencesOfCode(reinterpret_cast<const unsigned char*>(file.constData()) + run.offset,
                                      run.address, run.size, run.size));
    index.finish();
    return index.referencesTo(0, std::numeric_limits<uint64_t>::max());
}

std::vector<Reference> referencesWithPool(const QByteArray& file, const std::vector<CodeRun>& runs, int threads,
                                          uint64_t chunk)
{
    ReferenceIndex index;
    DecodePool(threads, chunk)
        .decode(file.constData(), uint64_t(file.size()), runs, [](size_t, const CodeSlice&) {},
                [](size_t, const CodeBlock& block, size_t part, ReferencePart* references) {
                    references->collect(block, part);
                },
                &index);
    index.finish();
    return index.referencesTo(0, std::numeric_limits<uint64_t>::max());
}

// One digest per run, for files too big to hold every instruction as text.
std::vector<QByteArray> digestsWithPool(const QByteArray& file, const std::vector<CodeRun>& runs, int threads)
{
    std::vector<std::unique_ptr<QCryptographicHash>> hashes;
    for (size_t i = 0; i < runs.size(); ++i)
        hashes.push_back(std::make_unique<QCryptographicHash>(QCryptographicHash::Sha1));
    DecodePool(threads).decode(file.constData(), uint64_t(file.size()), runs,
                               [&](size_t run, const CodeSlice& slice) {
                                   for (uint32_t j = 0; j < slice.count; ++j) {
                                       const CodeBlock::Part& part = slice.block->part(slice.part);
                                       hashes[run]->addData(instructionLine(slice.block->instruction(part, slice.first + j)));
                                       hashes[run]->addData("\n");
                                   }
                               });
    std::vector<QByteArray> digests;
    for (const auto& hash : hashes)
        digests.push_back(hash->result());
    return digests;
}

int threadsOfProcess()
{
    return int(QDir(QStringLiteral("/proc/self/task")).entryList(QDir::Dirs | QDir::NoDotAndDotDot).size());
}

QString systemLibrary(const QString& pattern)
{
    const QDir dir(QStringLiteral("/usr/lib/x86_64-linux-gnu"));
    const QStringList found = dir.entryList({pattern}, QDir::Files, QDir::Name);
    return found.isEmpty() ? QString() : dir.filePath(found.last());
}

} // namespace

class TestDecodePool : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void sameAsRunByRun_data();
    void sameAsRunByRun();
    void sameAtAnyThreadCountOnSystemLibrary_data();
    void sameAtAnyThreadCountOnSystemLibrary();
    void longRunsJoinAsOne_data();
    void longRunsJoinAsOne();

    void emptyRunsGetOneCall_data();
    void emptyRunsGetOneCall();
    void noRuns();

    void cancelStopsTheWork_data();
    void cancelStopsTheWork();
    void progressCountsDeliveredBytes();
    void failuresReachTheCaller_data();
    void failuresReachTheCaller();

    void oneCpuStartsNoThread();
};

void TestDecodePool::init()
{
    if (rowOfAnotherShard())
        QSKIP("run by another CTest entry of this program");
}

void TestDecodePool::sameAsRunByRun_data()
{
    QTest::addColumn<QString>("fixture");
    QTest::addColumn<int>("threads");
    QTest::addColumn<qulonglong>("chunk");
    for (const char* fixture : {"static", "libshared.so", "object.o", "go"}) {
        for (int threads : {1, 2, 8}) {
            for (qulonglong chunk : {qulonglong(DecodePool::defaultChunkBytes), qulonglong(64)})
                QTest::addRow("%s, %d threads, chunks of %llu bytes", fixture, threads, chunk)
                    << QString::fromLatin1(fixture) << threads << chunk;
        }
    }
}

// Every instruction of every run, with its address, bytes, size and text, as
// the driver gives it for the run alone; runs come in order, each at least
// once.
void TestDecodePool::sameAsRunByRun()
{
    QFETCH(QString, fixture);
    QFETCH(int, threads);
    QFETCH(qulonglong, chunk);
    // The rows of a fixture share its file, runs and run-by-run listing, which
    // do not depend on the pool's settings.
    static QHash<QString, std::shared_ptr<const DecodedFixture>> decoded;
    std::shared_ptr<const DecodedFixture>& known = decoded[fixture];
    if (!known)
        known = std::make_shared<const DecodedFixture>(readFixture(fixture));
    const QByteArray& file = known->file;
    QVERIFY(!file.isEmpty());
    const std::vector<CodeRun>& runs = known->runs;
    QVERIFY(runs.size() > 3);

    const Listing& expected = known->expected;
    bool finished = false;
    const Delivery delivery = decodeWithPool(file, runs, threads, chunk, &finished);
    QVERIFY(finished);
    QVERIFY(delivery.inOrder);
    QVERIFY(delivery.bytesInFile);
    for (size_t i = 0; i < runs.size(); ++i) {
        QVERIFY2(delivery.calls[i] >= 1, qPrintable(QStringLiteral("run %1 never delivered").arg(i)));
        QCOMPARE(delivery.listing[i], expected[i]);
    }
}

void TestDecodePool::sameAtAnyThreadCountOnSystemLibrary_data()
{
    QTest::addColumn<QString>("path");
    const QString path = systemLibrary(QStringLiteral("libpython3*.so.1.0"));
    QTest::newRow(path.isEmpty() ? "no libpython" : qPrintable(QFileInfo(path).fileName())) << path;
}

// A big real library (its 3 MB .text whole among its functions), decoded with
// one thread and with every CPU, run by run.
void TestDecodePool::sameAtAnyThreadCountOnSystemLibrary()
{
    QFETCH(QString, path);
    if (path.isEmpty())
        QSKIP("libpython is not installed");
    QFile library(path);
    QVERIFY(library.open(QIODevice::ReadOnly));
    const QByteArray file = library.readAll();
    const std::vector<CodeRun> runs = codeRunsOf(file);
    QVERIFY(!runs.empty());
    const int many = std::max(4, WorkerBudget::usableCpus());
    const std::vector<QByteArray> alone = digestsWithPool(file, runs, 1);
    const std::vector<QByteArray> together = digestsWithPool(file, runs, many);
    for (size_t i = 0; i < runs.size(); ++i)
        QVERIFY2(alone[i] == together[i], qPrintable(QStringLiteral("run %1 at 0x%2 differs at %3 threads")
                                                         .arg(i)
                                                         .arg(runs[i].address, 0, 16)
                                                         .arg(many)));
}

void TestDecodePool::longRunsJoinAsOne_data()
{
    QTest::addColumn<QByteArray>("code");
    QTest::addColumn<qulonglong>("chunk");
    QTest::addColumn<int>("threads");
    QByteArray noise(64 * 1024, '\0');
    QRandomGenerator generator(12);
    for (char& byte : noise)
        byte = char(generator.bounded(256));
    const QByteArray program = readFixture("static").mid(0x1100, 32 * 1024);
    const struct
    {
        const char* name;
        QByteArray code;
        qulonglong chunk;
    } cases[] = {
        // Each part starts between two instructions of the decode from the run's
        // start, which never meets it: the caller decodes the whole run.
        {"5-byte instructions, parts that never meet", QByteArray(8192, '\x05'), 64},
        {"5-byte instructions, parts of 7 bytes", QByteArray(8192, '\x05'), 7},
        {"one-byte instructions, parts of 7 bytes", QByteArray(8192, '\x90'), 7},
        {"random bytes, parts of 64 bytes", noise, 64},
        // A part per byte: thousands of parts out of step with the decode from
        // the run's start are as many as a fault of the join needs, and each
        // part is a handover between the threads.
        {"random bytes, parts of one byte", noise.left(16 * 1024), 1},
        {"program code, parts of one byte", program.left(8 * 1024), 1},
        {"program code, parts of 100 bytes", program, 100},
    };
    for (const auto& row : cases) {
        for (int threads : {1, 4})
            QTest::addRow("%s, %d threads", row.name, threads) << row.code << row.chunk << threads;
    }
}

// A run longer than a chunk is decoded in parts, each from its own start, and
// joined: the result is what one decode from the run's start gives, also where
// the parts fall out of step with it; so are the references the workers
// collect, none from where a part was out of step.
void TestDecodePool::longRunsJoinAsOne()
{
    QFETCH(QByteArray, code);
    QFETCH(qulonglong, chunk);
    QFETCH(int, threads);
    const uint64_t size = uint64_t(code.size());
    const std::vector<CodeRun> runs = {{0, size, 0x400000}, {1, size - 1, 0x400001}, {3, 20, 0x400003}};
    const Listing expected = runByRun(code, runs);
    bool finished = false;
    const Delivery delivery = decodeWithPool(code, runs, threads, chunk, &finished);
    QVERIFY(finished);
    QVERIFY(delivery.inOrder);
    QVERIFY(delivery.bytesInFile);
    for (size_t i = 0; i < runs.size(); ++i)
        QCOMPARE(delivery.listing[i], expected[i]);
    QVERIFY(referencesWithPool(code, runs, threads, chunk) == referencesRunByRun(code, runs));
}

void TestDecodePool::emptyRunsGetOneCall_data()
{
    QTest::addColumn<int>("threads");
    QTest::addColumn<qulonglong>("chunk");
    QTest::newRow("one thread") << 1 << qulonglong(DecodePool::defaultChunkBytes);
    QTest::newRow("four threads, a chunk per run") << 4 << qulonglong(16);
}

// Runs of size 0 and runs that do not lie in the file each get one call with no
// instruction, in their place among the others.
void TestDecodePool::emptyRunsGetOneCall()
{
    QFETCH(int, threads);
    QFETCH(qulonglong, chunk);
    const QByteArray file = QByteArray::fromHex("554889e5") + QByteArray(64, '\x90');
    const uint64_t size = uint64_t(file.size());
    const std::vector<CodeRun> runs = {
        {0, 0, 0x1000},    {0, 4, 0x1000},           {2, 0, 0x1002},  {size, 1, 0},
        {size - 1, 2, 0},  {~0ull, 2, 0},            {4, 64, 0x1004}, {size, 0, 0},
    };
    const std::vector<int> counts = {0, 2, 0, 0, 0, 0, 64, 0};
    bool finished = false;
    const Delivery delivery = decodeWithPool(file, runs, threads, chunk, &finished);
    QVERIFY(finished);
    QVERIFY(delivery.inOrder);
    for (size_t i = 0; i < runs.size(); ++i) {
        QCOMPARE(int(delivery.listing[i].size()), counts[i]);
        if (counts[i] == 0)
            QCOMPARE(delivery.calls[i], 1);
    }
    QCOMPARE(delivery.listing[1], (QByteArrayList{"1000 55 1 push   %rbp", "1001 4889e5 3 mov    %rsp,%rbp"}));
}

void TestDecodePool::noRuns()
{
    int calls = 0;
    const bool finished = DecodePool(4).decode(
        "", 0, {}, [&](size_t, const CodeSlice&) { ++calls; },
        [&](uint64_t, uint64_t) {
            ++calls;
            return true;
        });
    QVERIFY(finished);
    QCOMPARE(calls, 0);
}

void TestDecodePool::cancelStopsTheWork_data()
{
    QTest::addColumn<int>("threads");
    QTest::addColumn<int>("cancelAtPoll");
    QTest::newRow("one thread, first poll") << 1 << 1;
    QTest::newRow("one thread, fourth poll") << 1 << 4;
    QTest::newRow("all CPUs, first poll") << std::max(2, WorkerBudget::usableCpus()) << 1;
    QTest::newRow("all CPUs, fourth poll") << std::max(2, WorkerBudget::usableCpus()) << 4;
}

// Each symbol of a static program, then its whole .text over and over: hours of
// work, so a cancel that did not stop the workers would run into the suite's
// timeout. After the poll says stop, nothing more is delivered, the poll is not
// called again, what was delivered is a prefix of the runs, and no worker thread
// is left.
void TestDecodePool::cancelStopsTheWork()
{
    QFETCH(int, threads);
    QFETCH(int, cancelAtPoll);
    const QByteArray file = readFixture("static");
    std::vector<CodeRun> runs = codeRunsOf(file);
    const CodeRun whole = *std::max_element(runs.begin(), runs.end(),
                                            [](const CodeRun& a, const CodeRun& b) { return a.size < b.size; });
    runs.insert(runs.end(), 20000, whole);
    const int threadsBefore = threadsOfProcess();

    int polls = 0;
    bool cancelled = false;
    bool calledAfterCancel = false;
    Delivery delivery(runs.size());
    const bool finished = DecodePool(threads).decode(
        file.constData(), uint64_t(file.size()), runs,
        [&](size_t run, const CodeSlice&) {
            calledAfterCancel = calledAfterCancel || cancelled;
            delivery.call(run);
        },
        [&](uint64_t, uint64_t) {
            calledAfterCancel = calledAfterCancel || cancelled;
            cancelled = ++polls >= cancelAtPoll;
            return !cancelled;
        });
    QVERIFY(!finished);
    QCOMPARE(polls, cancelAtPoll);
    QVERIFY(!calledAfterCancel);
    QVERIFY(delivery.inOrder);
    QVERIFY(delivery.nextRun < runs.size());
    QCOMPARE(threadsOfProcess(), threadsBefore);
}

// The progress goes from the bytes already delivered up to the bytes of all
// runs, never back.
void TestDecodePool::progressCountsDeliveredBytes()
{
    const QByteArray file = readFixture("static");
    std::vector<CodeRun> runs;
    for (int i = 0; i < 4; ++i) {
        const std::vector<CodeRun> code = codeRunsOf(file);
        runs.insert(runs.end(), code.begin(), code.end());
    }
    uint64_t allBytes = 0;
    for (const CodeRun& run : runs)
        allBytes += run.size;
    uint64_t lastDone = 0;
    int polls = 0;
    bool consistent = true;
    const bool finished = DecodePool(1).decode(
        file.constData(), uint64_t(file.size()), runs, [](size_t, const CodeSlice&) {},
        [&](uint64_t done, uint64_t total) {
            consistent = consistent && total == allBytes && done >= lastDone && done <= total;
            lastDone = done;
            ++polls;
            return true;
        });
    QVERIFY(finished);
    QVERIFY(polls > 0);
    QVERIFY(consistent);
    QVERIFY(lastDone > 0);
}

void TestDecodePool::failuresReachTheCaller_data()
{
    QTest::addColumn<int>("threads");
    QTest::addColumn<bool>("onWorker");
    const int all = std::max(2, WorkerBudget::usableCpus());
    QTest::newRow("on a worker, all CPUs") << all << true;
    QTest::newRow("in the sink, all CPUs") << all << false;
    QTest::newRow("on the one thread") << 1 << true;
}

// Running out of memory while a chunk is decoded, on a worker or on the
// caller's thread, stops the decoding and reaches the caller as the
// exception: the process goes on, and no worker thread is left.
void TestDecodePool::failuresReachTheCaller()
{
    QFETCH(int, threads);
    QFETCH(bool, onWorker);
    const QByteArray file = readFixture("static");
    std::vector<CodeRun> runs = codeRunsOf(file);
    const size_t failing = runs.size() / 2;
    const int threadsBefore = threadsOfProcess();
    ReferenceIndex references;
    const ReferenceCollector collect = [&](size_t run, const CodeBlock&, size_t, ReferencePart*) {
        if (onWorker && run == failing)
            throw std::bad_alloc();
    };
    const DecodedBlocks sink = [&](size_t run, const CodeSlice&) {
        if (!onWorker && run == failing)
            throw std::bad_alloc();
    };
    bool thrown = false;
    try {
        DecodePool(threads).decode(file.constData(), uint64_t(file.size()), runs, sink, collect, &references);
    } catch (const std::bad_alloc&) {
        thrown = true;
    }
    QVERIFY(thrown);
    QCOMPARE(threadsOfProcess(), threadsBefore);
}

// The pool's size follows the process's affinity; with one CPU it decodes on
// the calling thread, while more threads are started otherwise.
void TestDecodePool::oneCpuStartsNoThread()
{
    const QByteArray file = readFixture("static");
    const std::vector<CodeRun> runs = codeRunsOf(file);
    const int threadsBefore = threadsOfProcess();
    int most = 0;
    const auto decodeCountingThreads = [&](const DecodePool& pool) {
        most = 0;
        return pool.decode(file.constData(), uint64_t(file.size()), runs,
                           [&](size_t, const CodeSlice&) { most = std::max(most, threadsOfProcess()); });
    };
    {
        OneCpu oneCpu;
        QCOMPARE(WorkerBudget::usableCpus(), 1);
        const DecodePool pool;
        QCOMPARE(pool.threadCount(), 1);
        QVERIFY(decodeCountingThreads(pool));
        QCOMPARE(most, threadsBefore);
    }
    QVERIFY(decodeCountingThreads(DecodePool(4, 256)));
    QVERIFY(most > threadsBefore);
    QCOMPARE(threadsOfProcess(), threadsBefore);
}

QTEST_GUILESS_MAIN(TestDecodePool)
#include "test_decodepool.moc"
