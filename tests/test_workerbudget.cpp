// The worker budget: the count of threads it gives, work that still finishes
// when threads cannot start, failures of the threads carried to the thread
// that waits for them, and work told to stop that is waited for.

#include "decodepool.h"
#include "elfdata.h"
#include "elfsymbolmodel.h"
#include "openedelf.h"
#include "refusedallocations.h"
#include "sharedwork.h"
#include "testsupport.h"
#include "workerbudget.h"

#include <QCryptographicHash>
#include <QDir>
#include <QtTest>

#include <elf.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <mutex>
#include <new>
#include <set>
#include <stdexcept>
#include <thread>

namespace {

int threadsOfProcess()
{
    return int(QDir(QStringLiteral("/proc/self/task")).entryList(QDir::Dirs | QDir::NoDotAndDotDot).size());
}

// The executable sections of a fixture, whole, as runs of code.
std::vector<CodeRun> executableSections(const QByteArray& file)
{
    std::vector<CodeRun> runs;
    Elf64_Ehdr header;
    if (size_t(file.size()) < sizeof header)
        return runs;
    std::memcpy(&header, file.constData(), sizeof header);
    for (uint64_t i = 0; i < header.e_shnum; ++i) {
        Elf64_Shdr section;
        const uint64_t at = header.e_shoff + i * sizeof section;
        if (at > uint64_t(file.size()) || uint64_t(file.size()) - at < sizeof section)
            break;
        std::memcpy(&section, file.constData() + at, sizeof section);
        if (section.sh_type == SHT_PROGBITS && (section.sh_flags & SHF_EXECINSTR))
            runs.push_back({section.sh_offset, section.sh_size, section.sh_addr});
    }
    return runs;
}

// A digest of every instruction delivered, in the order delivered.
QByteArray decodedDigest(const QByteArray& file, int threads)
{
    QCryptographicHash digest(QCryptographicHash::Sha256);
    const std::vector<CodeRun> runs = executableSections(file);
    const bool finished = DecodePool(threads, 4096).decode(
        file.constData(), uint64_t(file.size()), runs, [&](size_t run, const CodeSlice& slice) {
            digest.addData(QByteArray::number(qulonglong(run)));
            if (!slice.block)
                return;
            const CodeBlock::Part& part = slice.block->part(slice.part);
            for (uint32_t j = 0; j < slice.count; ++j) {
                const elfObjectDisas record = slice.block->instruction(part, slice.first + j);
                digest.addData(QByteArray::number(record.address, 16) + ' ' + record.code.toByteArray() + '\n');
            }
        });
    return finished ? digest.result().toHex() : QByteArray();
}

// A digest of every store of an open file: its symbols and their instructions.
QByteArray storeDigest(ElfData* data)
{
    QCryptographicHash digest(QCryptographicHash::Sha256);
    const QHash<uint32_t, ElfSymbolModel*> stores = data->getAllSections();
    QList<uint32_t> sections = stores.keys();
    std::sort(sections.begin(), sections.end());
    for (const uint32_t section : sections) {
        digest.addData(QByteArray::number(section) + ' ' + data->getStoreName(section) + '\n');
        for (elfSymbol* symbol : stores.value(section)->getKeysByAddress()) {
            digest.addData(symbol->name + ' ' + symbol->st_value.toHex() + '\n');
            const SymbolCode* code = stores.value(section)->getASMCode(symbol);
            for (qsizetype i = 0; code && i < code->size(); ++i)
                digest.addData(code->at(i).code.toByteArray() + '\n');
        }
    }
    return digest.result().toHex();
}

} // namespace

class TestWorkerBudget : public QObject
{
    Q_OBJECT

private slots:
    void countIsTheOverrideOrTheUsableCpus();
    void overriddenCountIsTheThreadsThatShareWork();

    void sharedWorkFinishesWhenStartsFail_data();
    void sharedWorkFinishesWhenStartsFail();
    void decodeIsTheSameWhenStartsFail_data();
    void decodeIsTheSameWhenStartsFail();
    void openIsTheSameWhenStartsFail_data();
    void openIsTheSameWhenStartsFail();

    void workerFailureReachesTheCaller_data();
    void workerFailureReachesTheCaller();
    void workerOutOfMemoryRefusesTheOpen();

    void stoppedWorkIsWaitedFor();
    void workWithoutThreadRunsOnTheCaller();
};

void TestWorkerBudget::countIsTheOverrideOrTheUsableCpus()
{
    QCOMPARE(WorkerBudget::threads(), WorkerBudget::usableCpus());
    {
        const WorkerBudget::CountOverride three(3);
        QCOMPARE(WorkerBudget::threads(), 3);
        QCOMPARE(DecodePool().threadCount(), 3);
        {
            const WorkerBudget::CountOverride one(0);
            QCOMPARE(WorkerBudget::threads(), 1);
        }
        QCOMPARE(WorkerBudget::threads(), 3);
    }
    QCOMPARE(WorkerBudget::threads(), WorkerBudget::usableCpus());
    {
        // The process narrowed to one CPU, as the benchmark narrows it.
        OneCpu oneCpu;
        QCOMPARE(WorkerBudget::usableCpus(), 1);
        QCOMPARE(WorkerBudget::threads(), 1);
        QCOMPARE(DecodePool().threadCount(), 1);
        const WorkerBudget::CountOverride four(4);
        QCOMPARE(WorkerBudget::threads(), 4);
    }
}

// runShared with the budget's count puts that many threads on the work, the
// caller's included, whatever the machine's CPUs.
void TestWorkerBudget::overriddenCountIsTheThreadsThatShareWork()
{
    const WorkerBudget::CountOverride five(5);
    std::mutex mutex;
    std::condition_variable arrived;
    std::set<std::thread::id> seen;
    const auto work = [&] {
        std::unique_lock<std::mutex> lock(mutex);
        seen.insert(std::this_thread::get_id());
        arrived.notify_all();
        // Each run waits for the others, so that no run takes two shares.
        arrived.wait_for(lock, std::chrono::seconds(10), [&] { return seen.size() >= 5; });
    };
    const int before = threadsOfProcess();
    runShared(size_t(WorkerBudget::threads()), work);
    QCOMPARE(int(seen.size()), 5);
    QVERIFY(seen.count(std::this_thread::get_id()) == 1);
    QCOMPARE(threadsOfProcess(), before);
}

// Work shared out by a counter reaches the same result on however many
// threads started: the caller takes what no thread took.
void TestWorkerBudget::sharedWorkFinishesWhenStartsFail_data()
{
    QTest::addColumn<int>("allowed");
    QTest::newRow("no thread starts") << 0;
    QTest::newRow("one thread starts") << 1;
    QTest::newRow("three threads start") << 3;
    QTest::newRow("every thread starts") << 100;
}

void TestWorkerBudget::sharedWorkFinishesWhenStartsFail()
{
    QFETCH(int, allowed);
    const WorkerBudget::RefusedStarts refused(allowed);
    const size_t items = 100000;
    std::atomic<size_t> next{0};
    std::atomic<uint64_t> sum{0};
    std::mutex mutex;
    std::set<std::thread::id> threads;
    runShared(8, [&] {
        {
            const std::lock_guard<std::mutex> lock(mutex);
            threads.insert(std::this_thread::get_id());
        }
        for (size_t item = next++; item < items; item = next++)
            sum += item;
    });
    QCOMPARE(sum.load(), uint64_t(items) * (items - 1) / 2);
    QVERIFY(threads.count(std::this_thread::get_id()) == 1);
    QVERIFY(int(threads.size()) <= std::min(allowed, 7) + 1);
}

// The parallel decode, its workers short of threads, delivers what one thread
// does.
void TestWorkerBudget::decodeIsTheSameWhenStartsFail_data()
{
    QTest::addColumn<int>("allowed");
    QTest::newRow("no worker starts") << 0;
    QTest::newRow("one worker starts") << 1;
    QTest::newRow("two of four workers start") << 2;
}

void TestWorkerBudget::decodeIsTheSameWhenStartsFail()
{
    QFETCH(int, allowed);
    const QByteArray file = readFixture(QStringLiteral("static"));
    QVERIFY(!file.isEmpty());
    const QByteArray alone = decodedDigest(file, 1);
    QVERIFY(!alone.isEmpty());
    QCOMPARE(decodedDigest(file, 4), alone);
    const WorkerBudget::RefusedStarts refused(allowed);
    QCOMPARE(decodedDigest(file, 4), alone);
}

// A whole open (read, tables, decode, references) with its threads short
// gives the same stores.
void TestWorkerBudget::openIsTheSameWhenStartsFail_data()
{
    QTest::addColumn<QString>("fixture");
    QTest::addColumn<int>("allowed");
    for (const char* name : {"static", "go"}) {
        for (const int allowed : {0, 2}) {
            const QByteArray row = QByteArray(name) + ", " + QByteArray::number(allowed) + " threads start";
            QTest::newRow(row.constData()) << QString::fromLatin1(name) << allowed;
        }
    }
}

void TestWorkerBudget::openIsTheSameWhenStartsFail()
{
    QFETCH(QString, fixture);
    QFETCH(int, allowed);
    const WorkerBudget::CountOverride four(4);
    QFile file(fixturePath(fixture));
    OpenedElf spread;
    QCOMPARE(spread.open(file), OpenedElf::Opened);
    const QByteArray expected = storeDigest(spread.getElfData());
    spread.close();
    OpenedElf short_;
    {
        const WorkerBudget::RefusedStarts refused(allowed);
        QCOMPARE(short_.open(file), OpenedElf::Opened);
    }
    QCOMPARE(storeDigest(short_.getElfData()), expected);
}

// What a worker throws comes out of the call that waited for it, on the
// caller's thread; the process goes on.
void TestWorkerBudget::workerFailureReachesTheCaller_data()
{
    QTest::addColumn<QString>("kind");
    QTest::newRow("shared work") << QStringLiteral("shared");
    QTest::newRow("a group of workers") << QStringLiteral("group");
    QTest::newRow("work aside") << QStringLiteral("aside");
}

void TestWorkerBudget::workerFailureReachesTheCaller()
{
    QFETCH(QString, kind);
    const std::thread::id caller = std::this_thread::get_id();
    std::atomic<int> thrownOnWorkers{0};
    const auto work = [&] {
        if (std::this_thread::get_id() != caller) {
            ++thrownOnWorkers;
            throw std::bad_alloc();
        }
    };
    bool caught = false;
    try {
        if (kind == QLatin1String("shared")) {
            runShared(4, work);
        } else if (kind == QLatin1String("group")) {
            WorkerGroup group(3, work);
            QCOMPARE(group.size(), size_t(3));
            group.join();
        } else {
            AsideWork aside(work);
            aside.join();
        }
    } catch (const std::bad_alloc&) {
        caught = true;
    }
    QVERIFY(caught);
    QVERIFY(thrownOnWorkers > 0);

    // A failure left unclaimed when its owner goes is dropped, not thrown.
    {
        AsideWork dropped([] { throw std::runtime_error("dropped"); });
    }
}

// Memory that runs out on the open's worker threads alone ends the open in
// its refusal, told to the caller, with nothing held; the next open succeeds.
void TestWorkerBudget::workerOutOfMemoryRefusesTheOpen()
{
    const WorkerBudget::CountOverride four(4);
    QFile file(fixturePath(QStringLiteral("static")));
    OpenedElf opened;
    OpenedElf::Result result = OpenedElf::Opened;
    int refused = 0;
    {
        // Every allocation off this thread fails while it lives.
        const RefusedAllocations failing(std::numeric_limits<int>::max());
        result = opened.open(file);
        refused = failing.refused();
    }
    QVERIFY(refused > 0);
    QCOMPARE(result, OpenedElf::OutOfMemory);
    QCOMPARE(opened.refusal(), QStringLiteral("Not enough memory to open static"));
    QVERIFY(!opened.isOpen());
    QVERIFY(!opened.getFileInfo());
    QCOMPARE(opened.open(file), OpenedElf::Opened);
    QVERIFY(opened.refusal().isEmpty());
}

// Stopping work (a find typed over) raises its flag and returns once the work
// has ended: its thread is gone, and what it reads may go.
void TestWorkerBudget::stoppedWorkIsWaitedFor()
{
    const int before = threadsOfProcess();
    std::atomic<bool> running{false};
    std::atomic<bool> ended{false};
    StoppableWork work;
    const auto endless = [&](const StoppableWork::Flag& stop) {
        running = true;
        while (!stop->load())
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
        ended = true;
    };
    work.start(endless);
    QTRY_VERIFY(running.load());
    QCOMPARE(threadsOfProcess(), before + 1);
    work.stop();
    QVERIFY(ended.load());
    QCOMPARE(threadsOfProcess(), before);

    // A new start stops the work before it first.
    running = false;
    ended = false;
    work.start(endless);
    QTRY_VERIFY(running.load());
    std::atomic<bool> secondRan{false};
    std::atomic<bool> firstEndedBefore{false};
    work.start([&](const StoppableWork::Flag&) {
        firstEndedBefore = ended.load();
        secondRan = true;
    });
    work.stop();
    QVERIFY(secondRan.load());
    QVERIFY(firstEndedBefore.load());
    QCOMPARE(threadsOfProcess(), before);
}

// Without a thread, work aside runs on the caller as it is made, and
// stoppable work within start(), its flag down.
void TestWorkerBudget::workWithoutThreadRunsOnTheCaller()
{
    const WorkerBudget::RefusedStarts refused;
    std::thread::id asideOn;
    AsideWork aside([&] { asideOn = std::this_thread::get_id(); });
    QCOMPARE(asideOn, std::this_thread::get_id());
    aside.join();
    std::thread::id stoppableOn;
    bool stopped = true;
    StoppableWork work;
    work.start([&](const StoppableWork::Flag& stop) {
        stoppableOn = std::this_thread::get_id();
        stopped = stop->load();
    });
    QCOMPARE(stoppableOn, std::this_thread::get_id());
    QVERIFY(!stopped);
}

QTEST_GUILESS_MAIN(TestWorkerBudget)
#include "test_workerbudget.moc"
