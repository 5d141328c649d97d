#include "decodepool.h"

#include "bytereader.h"
#include "codereferences.h"
#include "disasasm.h"
#include "elfsymbolmodel.h"

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <optional>

#include <pthread.h>
#include <sched.h>

namespace {

using Clock = std::chrono::steady_clock;

constexpr std::chrono::milliseconds pollInterval(25);
// Setting up the decoder for a run costs about what decoding this many bytes
// does, so that a chunk of many tiny runs is not many times slower than others.
constexpr uint64_t runCost = 16;
// How many chunks per thread may be decoded ahead of the caller: one being
// decoded, the others waiting for the caller while a slower chunk before them
// finishes or the caller's thread is off its CPU on a busy machine. With fewer,
// workers stand idle for a third of the time on 15 CPUs.
constexpr size_t chunksAheadPerThread = 6;
// Keeps every offset into a chunk's block within its 16-bit field: a part of a
// long run reaches an instruction past the chunk's end.
constexpr uint64_t largestChunkBytes = 32 * 1024;

// What one chunk decodes: short runs [firstRun, endRun) whole, or part number
// part of one run longer than a chunk, which starts part chunks into the run.
// Chunks are numbered in run order, and each can be decoded on its own.
struct ChunkPlan
{
    size_t firstRun = 0;
    size_t endRun = 0;
    bool longRun = false;
    uint64_t part = 0;
};

// What a chunk holds of one run: entries [first, first + count) of its result.
struct Part
{
    size_t run = 0;
    int32_t first = 0;
    int32_t count = 0;
};

// The instructions of one chunk, decoded by a worker and delivered by the caller.
// The caller reads it once it is ready, and a worker refills it only after the
// caller has released it.
struct Chunk
{
    disas_result* result = nullptr; // reused from chunk to chunk; null without memory
    std::vector<Part> parts;        // of short runs; a long run's part is the whole result
    std::shared_ptr<const CodeBlock> block; // the result in the store's form, when asked for
    ReferencePart references;               // of the whole result, when asked for
    uint64_t bytes = 0;       // of code covered, for the progress
    bool stoppedEarly = false; // a long run's part that met bytes it cannot decode
    bool ready = false;
    // For the one worker whose next chunk goes into this slot once the caller
    // has released it: waking only that worker keeps the caller from handing
    // its lock to every waiting thread at each chunk.
    std::condition_variable released;
};

// Short runs are grouped until the next would pass chunkBytes; a longer run is cut
// into parts of chunkBytes.
std::vector<ChunkPlan> planChunks(const std::vector<CodeRun>& runs, uint64_t chunkBytes)
{
    std::vector<ChunkPlan> plans;
    uint64_t groupCost = 0;
    bool groupOpen = false;
    for (size_t run = 0; run < runs.size(); ++run) {
        const uint64_t size = runs[run].size;
        if (size > chunkBytes) {
            const uint64_t parts = size / chunkBytes + (size % chunkBytes != 0);
            for (uint64_t part = 0; part < parts; ++part)
                plans.push_back({run, run + 1, true, part});
            groupOpen = false;
            continue;
        }
        const uint64_t cost = size + runCost;
        if (groupOpen && cost <= chunkBytes - std::min(groupCost, chunkBytes)) {
            plans.back().endRun = run + 1;
            groupCost += cost;
        } else {
            plans.push_back({run, run + 1, false, 0});
            groupCost = cost;
            groupOpen = true;
        }
    }
    return plans;
}

uint64_t positionIn(const CodeRun& run, const disas_entry& entry)
{
    return entry.address - run.address;
}

// Decodes one planned chunk into chunk; stops early, leaving the chunk
// unfinished, once stop is set. A run that does not lie in the file, or that no
// memory is left for, has no instruction.
void decodeChunk(const ByteReader& file, const std::vector<CodeRun>& runs, uint64_t chunkBytes,
                 const ChunkPlan& plan, Chunk* chunk, const std::atomic<bool>& stop)
{
    chunk->parts.clear();
    chunk->bytes = 0;
    chunk->stoppedEarly = false;
    disas_result* result = chunk->result;
    if (result)
        disas_clear(result);
    const auto count = [result] { return result ? result->count : 0; };
    if (plan.longRun) {
        const CodeRun& code = runs[plan.firstRun];
        const uint64_t start = plan.part * chunkBytes;
        const uint64_t left = code.size - start;
        const unsigned char* bytes = file.at(code.offset, code.size);
        if (bytes && result) {
            const uint64_t decoded = disas_append(result, bytes + start, code.address + start, left, chunkBytes);
            chunk->stoppedEarly = decoded < std::min(chunkBytes, left);
        }
        chunk->bytes = std::min(chunkBytes, left);
        return;
    }
    for (size_t run = plan.firstRun; run < plan.endRun && !stop.load(std::memory_order_relaxed); ++run) {
        const CodeRun& code = runs[run];
        const unsigned char* bytes = file.at(code.offset, code.size);
        const int32_t first = count();
        if (bytes && result)
            disas_append(result, bytes, code.address, code.size, code.size);
        chunk->parts.push_back({run, first, count() - first});
        chunk->bytes += code.size;
    }
}

// The chunk's result as a block: one part per run, or the long run's one part,
// each record's bytes viewing the file's.
std::shared_ptr<const CodeBlock> blockOf(const ByteReader& file, const std::vector<CodeRun>& runs,
                                         const ChunkPlan& plan, const Chunk& chunk)
{
    auto block = std::make_shared<CodeBlock>();
    const disas_entry* entries = chunk.result ? chunk.result->entries : nullptr;
    if (entries)
        block->reserveFor(entries, chunk.result->count, false);
    const auto append = [&](size_t run, int32_t first, int32_t count) {
        const CodeRun& code = runs[run];
        block->appendPart(entries ? entries + first : nullptr, entries ? count : 0, file.at(code.offset, code.size),
                          code.address);
    };
    if (plan.longRun) {
        append(plan.firstRun, 0, chunk.result ? chunk.result->count : 0);
    } else {
        for (const Part& part : chunk.parts)
            append(part.run, part.first, part.count);
    }
    return block;
}

// Joins the parts of a long run, each decoded from its own start, into what one
// decode from the run's start gives. That decode reaches part k where part k-1's
// last instruction ends; part k most likely starts inside an instruction, but
// decoding the same bytes from two starts soon meets at one instruction, and
// from there both agree. Where part k has an instruction starting at that point,
// it is taken from there on; where it has not, the caller decodes on from that
// point itself, an instruction at a time, until the two meet or the part ends.
class LongRunJoiner
{
public:
    LongRunJoiner(const ByteReader& fileBytes, const std::vector<CodeRun>& codeRuns, uint64_t chunkSize)
        : file(fileBytes), runs(codeRuns), chunkBytes(chunkSize)
    {
    }

    ~LongRunJoiner()
    {
        if (own)
            disas_free(own);
    }

    LongRunJoiner(const LongRunJoiner&) = delete;
    LongRunJoiner& operator=(const LongRunJoiner&) = delete;

    // The run's first call comes with its first part, even when empty.
    void deliver(const ChunkPlan& plan, const Chunk& chunk, const DecodedCode& sink)
    {
        const CodeRun& run = runs[plan.firstRun];
        bytes = file.at(run.offset, run.size);
        if (plan.part == 0) {
            next = 0;
            ended = false;
            called = false;
        }
        ended = ended || !bytes || !chunk.result;
        if (!ended)
            _join(plan, chunk, run, sink);
        if (!called)
            sink(plan.firstRun, nullptr, 0);
        called = true;
    }

private:
    // Decoded one instruction at a time this often before the rest of the part
    // is decoded at once.
    static constexpr int singleSteps = 16;

    void _join(const ChunkPlan& plan, const Chunk& chunk, const CodeRun& run, const DecodedCode& sink)
    {
        const disas_entry* entries = chunk.result->entries;
        const int32_t count = chunk.result->count;
        const uint64_t partEnd = std::min(run.size, (plan.part + 1) * chunkBytes);
        int32_t at = _firstAtOrAfter(run, entries, count, 0);
        if (!_meets(run, entries, count, at) && next < partEnd)
            at = _decodeUntilMeeting(plan.firstRun, entries, count, at, partEnd, sink);
        if (!ended && _meets(run, entries, count, at)) {
            _send(plan.firstRun, entries + at, count - at, sink);
            next = positionIn(run, entries[count - 1]) + uint64_t(entries[count - 1].size);
            ended = chunk.stoppedEarly;
        }
        ended = ended || next >= run.size;
    }

    // Returns the first of the part's instructions from where the two meet, or
    // count when they do not meet within the part.
    int32_t _decodeUntilMeeting(size_t index, const disas_entry* entries, int32_t count, int32_t at,
                                uint64_t partEnd, const DecodedCode& sink)
    {
        if (!_ownResult()) {
            ended = true;
            return at;
        }
        const CodeRun& run = runs[index];
        disas_clear(own);
        for (int step = 0; !_meets(run, entries, count, at) && next < partEnd && !ended; ++step) {
            const uint64_t limit = step < singleSteps ? 1 : partEnd - next;
            const uint64_t decoded = disas_append(own, bytes + next, run.address + next, run.size - next, limit);
            ended = decoded < std::min(limit, run.size - next);
            next += decoded;
            at = _firstAtOrAfter(run, entries, count, at);
        }
        _send(index, own->entries, own->count, sink);
        return at;
    }

    bool _ownResult()
    {
        if (!own)
            own = disas_new();
        return own != nullptr;
    }

    // The first of the part's instructions that starts at or after next.
    int32_t _firstAtOrAfter(const CodeRun& run, const disas_entry* entries, int32_t count, int32_t from) const
    {
        while (from < count && positionIn(run, entries[from]) < next)
            ++from;
        return from;
    }

    bool _meets(const CodeRun& run, const disas_entry* entries, int32_t count, int32_t at) const
    {
        return at < count && positionIn(run, entries[at]) == next;
    }

    void _send(size_t run, const disas_entry* entries, int32_t count, const DecodedCode& sink)
    {
        if (count == 0)
            return;
        sink(run, entries, count);
        called = true;
    }

    const ByteReader& file;
    const std::vector<CodeRun>& runs;
    const uint64_t chunkBytes;
    disas_result* own = nullptr; // what the caller decodes itself
    const unsigned char* bytes = nullptr;
    uint64_t next = 0; // where the decode from the run's start is, into the run
    bool ended = false;
    bool called = false;
};

// One call of DecodePool::decode(): the plan, the chunks in flight and the
// caller's progress. Workers take chunks in order and may decode one only while
// it is fewer than window chunks ahead of the next one to deliver, which is
// always taken or next to be taken, so the work always goes on.
class Decoding
{
public:
    // Exactly one of the sinks is given; with blockSink, the workers build
    // blocks. With collect, they also collect references for index.
    Decoding(const ByteReader& fileBytes, const std::vector<CodeRun>& codeRuns, uint64_t chunkSize, size_t window,
             const DecodedCode* entries, const DecodedBlocks* blocks, const ReferenceCollector* collect,
             ReferenceIndex* index)
        : file(fileBytes), runs(codeRuns), chunkBytes(chunkSize), plans(planChunks(codeRuns, chunkSize)),
          chunks(window), entrySink(entries), blockSink(blocks), collector(collect), references(index),
          joiner(fileBytes, codeRuns, chunkSize)
    {
        for (const CodeRun& run : runs)
            total += run.size;
        for (Chunk& chunk : chunks)
            chunk.result = disas_new();
    }

    ~Decoding()
    {
        for (Chunk& chunk : chunks) {
            if (chunk.result)
                disas_free(chunk.result);
        }
    }

    Decoding(const Decoding&) = delete;
    Decoding& operator=(const Decoding&) = delete;

    size_t chunkCount() const { return plans.size(); }

    // A worker's life: chunks one after another until none is left or the
    // decoding is cancelled.
    void work()
    {
        for (;;) {
            const size_t index = nextChunk.fetch_add(1);
            if (index >= plans.size())
                return;
            Chunk* chunk = _waitForRoom(index);
            if (!chunk)
                return;
            _decode(plans[index], chunk);
            _publish(index);
        }
    }

    // The caller's side while workers decode: each chunk in order, as soon as it
    // is ready. False when the progress callback cancelled.
    bool deliverFromWorkers(const DecodeProgress& progress)
    {
        for (size_t index = 0; index < plans.size(); ++index) {
            Chunk& chunk = chunks[index % chunks.size()];
            if (!_waitUntilReady(chunk, progress))
                return false;
            _deliver(plans[index], chunk);
            _release(index);
            if (!_pollWhenDue(progress))
                return false;
        }
        return true;
    }

    // Without workers: the caller decodes each chunk itself, then delivers it.
    bool decodeHere(const DecodeProgress& progress)
    {
        Chunk& chunk = chunks.front();
        for (const ChunkPlan& plan : plans) {
            _decode(plan, &chunk);
            _deliver(plan, chunk);
            if (!_pollWhenDue(progress))
                return false;
        }
        return true;
    }

    void cancel()
    {
        {
            std::lock_guard<std::mutex> lock(mutex);
            cancelled = true;
        }
        for (Chunk& chunk : chunks)
            chunk.released.notify_all();
    }

private:
    void _decode(const ChunkPlan& plan, Chunk* chunk)
    {
        decodeChunk(file, runs, chunkBytes, plan, chunk, cancelled);
        if (blockSink)
            chunk->block = blockOf(file, runs, plan, *chunk);
        if (collector)
            _collect(plan, chunk);
    }

    void _collect(const ChunkPlan& plan, Chunk* chunk) const
    {
        chunk->references = ReferencePart();
        if (!chunk->result)
            return;
        const disas_entry* entries = chunk->result->entries;
        if (plan.longRun) {
            (*collector)(plan.firstRun, entries, chunk->result->count, &chunk->references);
            return;
        }
        for (const Part& part : chunk->parts)
            (*collector)(part.run, entries + part.first, part.count, &chunk->references);
    }

    // A long run's part is decoded from the part's start, and only what the
    // joiner hands on of it counts: its references from where that starts,
    // none when it hands on nothing of the part.
    void _handOnReferences(const ChunkPlan& plan, Chunk& chunk)
    {
        if (!references)
            return;
        if (plan.longRun) {
            if (!joinedFrom)
                chunk.references = ReferencePart();
            else
                chunk.references.dropSourcesBelow(*joinedFrom);
        }
        references->append(std::move(chunk.references));
    }

    Chunk* _waitForRoom(size_t index)
    {
        std::unique_lock<std::mutex> lock(mutex);
        chunks[index % chunks.size()].released.wait(
            lock, [&] { return cancelled || index < delivered + chunks.size(); });
        return cancelled ? nullptr : &chunks[index % chunks.size()];
    }

    void _publish(size_t index)
    {
        std::lock_guard<std::mutex> lock(mutex);
        chunks[index % chunks.size()].ready = true;
        if (index == delivered)
            readyForCaller.notify_one();
    }

    bool _waitUntilReady(Chunk& chunk, const DecodeProgress& progress)
    {
        std::unique_lock<std::mutex> lock(mutex);
        while (!chunk.ready) {
            if (readyForCaller.wait_until(lock, nextPoll) == std::cv_status::no_timeout)
                continue;
            lock.unlock();
            if (!_pollWhenDue(progress))
                return false;
            lock.lock();
        }
        return true;
    }

    // Frees the chunk's slot for the chunk chunks.size() later, whose worker
    // alone may be waiting on it; woken after the lock is let go, it does not
    // block on it at once.
    void _release(size_t index)
    {
        Chunk& chunk = chunks[index % chunks.size()];
        {
            std::lock_guard<std::mutex> lock(mutex);
            chunk.ready = false;
            delivered = index + 1;
        }
        chunk.released.notify_all();
    }

    void _deliver(const ChunkPlan& plan, Chunk& chunk)
    {
        joinedFrom.reset();
        if (plan.longRun) {
            joiner.deliver(plan, chunk, [&](size_t run, const disas_entry* entries, int32_t count) {
                _emit(run, chunk, entries, count);
            });
        } else if (blockSink) {
            for (size_t i = 0; i < chunk.parts.size(); ++i) {
                const CodeBlock::Part& part = chunk.block->part(i);
                (*blockSink)(chunk.parts[i].run, CodeSlice{chunk.block, uint32_t(i), part.firstRecord, part.count});
            }
        } else {
            for (const Part& part : chunk.parts)
                (*entrySink)(part.run, chunk.result ? chunk.result->entries + part.first : nullptr, part.count);
        }
        chunk.block.reset();
        _handOnReferences(plan, chunk);
        done += chunk.bytes;
    }

    // What the joiner hands on of a long run: entries of the chunk's own
    // result, a slice of its block; those the joiner decoded itself, a block
    // of their own.
    void _emit(size_t run, const Chunk& chunk, const disas_entry* entries, int32_t count)
    {
        _noteReferences(run, chunk, entries, count);
        if (!blockSink) {
            (*entrySink)(run, entries, count);
            return;
        }
        if (count == 0) {
            (*blockSink)(run, CodeSlice());
            return;
        }
        const disas_entry* own = chunk.result ? chunk.result->entries : nullptr;
        if (own && entries >= own && entries < own + chunk.result->count) {
            const CodeBlock::Part& part = chunk.block->part(0);
            (*blockSink)(run, CodeSlice{chunk.block, 0, part.firstRecord + uint32_t(entries - own), uint32_t(count)});
            return;
        }
        const CodeRun& code = runs[run];
        auto block = std::make_shared<CodeBlock>();
        block->reserveFor(entries, count, false);
        block->appendPart(entries, count, file.at(code.offset, code.size), code.address);
        (*blockSink)(run, CodeSlice{block, 0, 0, uint32_t(count)});
    }

    // Where the chunk's own entries are handed on from; the references of
    // entries the joiner decoded itself are collected here, before the
    // chunk's, which follow them.
    void _noteReferences(size_t run, const Chunk& chunk, const disas_entry* entries, int32_t count)
    {
        if (!references || count == 0)
            return;
        const disas_entry* own = chunk.result ? chunk.result->entries : nullptr;
        if (own && entries >= own && entries < own + chunk.result->count) {
            if (!joinedFrom)
                joinedFrom = entries->address;
            return;
        }
        ReferencePart part;
        (*collector)(run, entries, count, &part);
        references->append(std::move(part));
    }

    bool _pollWhenDue(const DecodeProgress& progress)
    {
        const Clock::time_point now = Clock::now();
        if (now < nextPoll)
            return true;
        nextPoll = now + pollInterval;
        if (!progress || progress(done, total))
            return true;
        cancel();
        return false;
    }

    const ByteReader& file;
    const std::vector<CodeRun>& runs;
    const uint64_t chunkBytes;
    const std::vector<ChunkPlan> plans;
    std::atomic<size_t> nextChunk{0};

    std::mutex mutex;
    std::condition_variable readyForCaller; // the next chunk to deliver is ready
    std::vector<Chunk> chunks;              // chunk i in chunks[i % size]
    const DecodedCode* entrySink;
    const DecodedBlocks* blockSink;
    const ReferenceCollector* collector;
    ReferenceIndex* references;
    size_t delivered = 0;                   // chunks delivered so far
    std::atomic<bool> cancelled{false};

    // The caller's own.
    LongRunJoiner joiner;
    std::optional<uint64_t> joinedFrom; // of the chunk being delivered
    uint64_t done = 0;
    uint64_t total = 0;
    Clock::time_point nextPoll = Clock::now() + pollInterval;
};

void* runWorker(void* decoding)
{
    static_cast<Decoding*>(decoding)->work();
    return nullptr;
}

// Worker threads for one decoding, joined when this goes: after a cancel, or
// once they have run out of jobs. A thread that cannot be started is left out.
class Workers
{
public:
    Workers(Decoding* decoding, size_t count)
    {
        for (size_t i = 0; i < count; ++i) {
            pthread_t thread;
            if (pthread_create(&thread, nullptr, runWorker, decoding) == 0)
                threads.push_back(thread);
        }
    }

    ~Workers()
    {
        for (pthread_t thread : threads)
            pthread_join(thread, nullptr);
    }

    Workers(const Workers&) = delete;
    Workers& operator=(const Workers&) = delete;

    bool started() const { return !threads.empty(); }

private:
    std::vector<pthread_t> threads;
};

} // namespace

// The affinity mask may be wider than a cpu_set_t on very large machines; the
// call fails with EINVAL for a set too small, so the set grows until it fits.
int usableCpuCount()
{
    for (int cpus = CPU_SETSIZE; cpus <= (1 << 16); cpus *= 2) {
        cpu_set_t* set = CPU_ALLOC(cpus);
        if (!set)
            return 1;
        const size_t size = CPU_ALLOC_SIZE(cpus);
        CPU_ZERO_S(size, set);
        const bool known = sched_getaffinity(0, size, set) == 0;
        const bool tooSmall = !known && errno == EINVAL;
        const int count = known ? CPU_COUNT_S(size, set) : 0;
        CPU_FREE(set);
        if (!tooSmall)
            return std::max(1, count);
    }
    return 1;
}

DecodePool::DecodePool(int threadCount, uint64_t chunkSize)
    : threads(std::max(1, threadCount)), chunkBytes(std::clamp<uint64_t>(chunkSize, 1, largestChunkBytes))
{
}

int DecodePool::threadCount() const
{
    return threads;
}

bool DecodePool::decode(const char* bytes, uint64_t length, const std::vector<CodeRun>& runs,
                        const DecodedCode& sink, const DecodeProgress& progress) const
{
    return _decode(bytes, length, runs, &sink, nullptr, nullptr, nullptr, progress);
}

bool DecodePool::decode(const char* bytes, uint64_t length, const std::vector<CodeRun>& runs,
                        const DecodedBlocks& sink, const DecodeProgress& progress) const
{
    return _decode(bytes, length, runs, nullptr, &sink, nullptr, nullptr, progress);
}

bool DecodePool::decode(const char* bytes, uint64_t length, const std::vector<CodeRun>& runs,
                        const DecodedBlocks& sink, const ReferenceCollector& collect, ReferenceIndex* references,
                        const DecodeProgress& progress) const
{
    const bool collecting = collect && references;
    return _decode(bytes, length, runs, nullptr, &sink, collecting ? &collect : nullptr,
                   collecting ? references : nullptr, progress);
}

bool DecodePool::_decode(const char* bytes, uint64_t length, const std::vector<CodeRun>& runs,
                         const DecodedCode* entrySink, const DecodedBlocks* blockSink,
                         const ReferenceCollector* collect, ReferenceIndex* references,
                         const DecodeProgress& progress) const
{
    const ByteReader file(bytes, length);
    const size_t window = threads > 1 ? chunksAheadPerThread * size_t(threads) : 1;
    Decoding decoding(file, runs, chunkBytes, window, entrySink, blockSink, collect, references);
    const size_t workerCount = std::min(size_t(threads), decoding.chunkCount());
    if (workerCount <= 1)
        return decoding.decodeHere(progress);
    Workers workers(&decoding, workerCount);
    if (!workers.started())
        return decoding.decodeHere(progress);
    return decoding.deliverFromWorkers(progress);
}
