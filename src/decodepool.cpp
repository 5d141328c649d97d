#include "decodepool.h"

#include "blockmemory.h"
#include "bytereader.h"
#include "codereferences.h"
#include "datarows.h"
#include "decodememo.h"
#include "disasasm.h"
#include "elfsymbolmodel.h"
#include "sharedwork.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <optional>

namespace {

using Clock = std::chrono::steady_clock;

constexpr std::chrono::milliseconds pollInterval(25);
// Setting up the decoder for a run costs about what decoding this many bytes
// does, so that a chunk of many tiny runs is not many times slower than others.
constexpr uint64_t runCost = 16;
// How many chunks per thread may be decoded ahead of the caller: one being
// decoded, the others waiting for the caller while a slower chunk before them
// finishes or the caller's thread is off its CPU on a busy machine. With fewer,
// the workers of a machine of many CPUs wait idle for the caller.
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

// The instructions of one chunk, decoded by a worker and delivered by the caller:
// a block of one part per run of the chunk, in run order, or of the long run's
// one part. The caller reads it once it is ready, and a worker refills it only
// after the caller has released it.
struct Chunk
{
    std::shared_ptr<const CodeBlock> block;
    ReferencePart references; // of the whole block, when asked for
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

// Where a worker keeps the blocks it hands on: the pool's block memory,
// through a cursor of its own, or the heap.
struct BlockHome
{
    BlockMemory* memory = nullptr;
    BlockMemory::Cursor cursor;
};

std::shared_ptr<const CodeBlock> keptCopy(const CodeBlock& built, BlockHome* home)
{
    if (!home->memory)
        return std::make_shared<const CodeBlock>(built);
    return std::make_shared<const CodeBlock>(built, home->memory, &home->cursor);
}

// Decodes one planned chunk into scratch, a block of the caller's that keeps
// its room from chunk to chunk, and hands chunk a copy of just the size it
// needs, kept in home; stops early, leaving the chunk unfinished, once stop is
// set. A run that does not lie in the file has no instruction.
void decodeChunk(const ByteReader& file, const std::vector<CodeRun>& runs, uint64_t chunkBytes,
                 const ChunkPlan& plan, CodeBlock* scratch, BlockHome* home, DecodeMemo* memo, Chunk* chunk,
                 const std::atomic<bool>& stop)
{
    scratch->clear();
    chunk->bytes = 0;
    chunk->stoppedEarly = false;
    BlockFiller filler(scratch);
    if (plan.longRun) {
        const CodeRun& code = runs[plan.firstRun];
        const uint64_t start = plan.part * chunkBytes;
        const uint64_t left = code.size - start;
        const unsigned char* bytes = file.at(code.offset, code.size);
        scratch->startPart(code.address + start, bytes ? bytes + start : nullptr);
        if (bytes && code.data) {
            dataRows(&filler, bytes, code.address, code.size, start, chunkBytes);
        } else if (bytes) {
            const uint64_t decoded = disas_decode(&filler, bytes + start, code.address + start, left, chunkBytes, memo);
            chunk->stoppedEarly = decoded < std::min(chunkBytes, left);
        }
        chunk->bytes = std::min(chunkBytes, left);
    } else {
        for (size_t run = plan.firstRun; run < plan.endRun && !stop.load(std::memory_order_relaxed); ++run) {
            const CodeRun& code = runs[run];
            const unsigned char* bytes = file.at(code.offset, code.size);
            scratch->startPart(code.address, bytes);
            if (bytes && code.data)
                dataRows(&filler, bytes, code.address, code.size, 0, code.size);
            else if (bytes)
                disas_decode(&filler, bytes, code.address, code.size, code.size, memo);
            chunk->bytes += code.size;
        }
    }
    chunk->block = keptCopy(*scratch, home);
}

// Hands on slices of a long run's blocks; own tells the instructions that the
// joiner decoded itself from those of a chunk.
using JoinedCode = std::function<void(const CodeSlice& slice, bool own)>;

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

    LongRunJoiner(const LongRunJoiner&) = delete;
    LongRunJoiner& operator=(const LongRunJoiner&) = delete;

    // The run's first call comes with its first part, even when empty.
    void deliver(const ChunkPlan& plan, const Chunk& chunk, const JoinedCode& sink)
    {
        const CodeRun& run = runs[plan.firstRun];
        bytes = file.at(run.offset, run.size);
        if (plan.part == 0) {
            next = 0;
            ended = false;
            called = false;
        }
        ended = ended || !bytes;
        if (!ended)
            _join(plan, chunk, run, sink);
        if (!called)
            sink(CodeSlice(), false);
        called = true;
    }

private:
    // Decoded one instruction at a time this often before the rest of the part
    // is decoded at once.
    static constexpr int singleSteps = 16;

    // The chunk's records are those of its block's one part.
    void _join(const ChunkPlan& plan, const Chunk& chunk, const CodeRun& run, const JoinedCode& sink)
    {
        const CodeBlock& block = *chunk.block;
        const CodeBlock::Part& part = block.part(0);
        const uint64_t partEnd = std::min(run.size, (plan.part + 1) * chunkBytes);
        uint32_t at = _firstAtOrAfter(run, block, 0);
        if (!_meets(run, block, at) && next < partEnd)
            at = _decodeUntilMeeting(run, block, at, partEnd, sink);
        if (!ended && _meets(run, block, at)) {
            _send(CodeSlice{chunk.block, 0, part.firstRecord + at, part.count - at}, false, sink);
            const uint32_t last = part.firstRecord + part.count - 1;
            next = _positionOf(run, block, part.count - 1) + block.sizeOf(last);
            ended = chunk.stoppedEarly;
        }
        ended = ended || next >= run.size;
    }

    // Returns the first of the part's instructions from where the two meet, or
    // the part's count when they do not meet within the part.
    uint32_t _decodeUntilMeeting(const CodeRun& run, const CodeBlock& block, uint32_t at, uint64_t partEnd,
                                 const JoinedCode& sink)
    {
        own.clear();
        own.startPart(run.address + next, bytes + next);
        BlockFiller filler(&own);
        for (int step = 0; !_meets(run, block, at) && next < partEnd && !ended; ++step) {
            const uint64_t limit = step < singleSteps ? 1 : partEnd - next;
            const uint64_t decoded = disas_decode(&filler, bytes + next, run.address + next, run.size - next, limit);
            ended = decoded < std::min(limit, run.size - next);
            next += decoded;
            at = _firstAtOrAfter(run, block, at);
        }
        const auto decoded = std::make_shared<const CodeBlock>(own);
        for (size_t i = 0; i < decoded->partCount(); ++i) {
            const CodeBlock::Part& part = decoded->part(i);
            _send(CodeSlice{decoded, uint32_t(i), part.firstRecord, part.count}, true, sink);
        }
        return at;
    }

    // Where the chunk's instruction number index lies in the run.
    uint64_t _positionOf(const CodeRun& run, const CodeBlock& block, uint32_t index) const
    {
        const CodeBlock::Part& part = block.part(0);
        return block.addressOf(part, part.firstRecord + index) - run.address;
    }

    // The first of the chunk's instructions that starts at or after next.
    uint32_t _firstAtOrAfter(const CodeRun& run, const CodeBlock& block, uint32_t from) const
    {
        const uint32_t count = block.part(0).count;
        while (from < count && _positionOf(run, block, from) < next)
            ++from;
        return from;
    }

    bool _meets(const CodeRun& run, const CodeBlock& block, uint32_t at) const
    {
        return at < block.part(0).count && _positionOf(run, block, at) == next;
    }

    void _send(const CodeSlice& slice, bool decodedHere, const JoinedCode& sink)
    {
        if (slice.count == 0)
            return;
        sink(slice, decodedHere);
        called = true;
    }

    const ByteReader& file;
    const std::vector<CodeRun>& runs;
    const uint64_t chunkBytes;
    CodeBlock own; // what the caller decodes itself
    const unsigned char* bytes = nullptr;
    uint64_t next = 0; // where the decode from the run's start is, into the run
    bool ended = false;
    bool called = false;
};

// One call of DecodePool::decode(): the plan, the chunks in flight and the
// caller's progress. Workers take chunks in order and may decode one only while
// it is fewer than window chunks ahead of the next one to deliver, which is
// always taken or next to be taken, so the work always goes on. Each worker
// builds its chunks' blocks in a scratch block of its own, which stays in its
// cache and keeps its room; a chunk then holds just its block's size.
class Decoding
{
public:
    // With collect, the workers also collect references for index.
    Decoding(const ByteReader& fileBytes, const std::vector<CodeRun>& codeRuns, uint64_t chunkSize, size_t window,
             const DecodedBlocks& blocks, const ReferenceCollector* collect, ReferenceIndex* index,
             BlockMemory* memory)
        : file(fileBytes), runs(codeRuns), chunkBytes(chunkSize), plans(planChunks(codeRuns, chunkSize)),
          chunks(window), sink(blocks), collector(collect), references(index), blockMemory(memory),
          joiner(fileBytes, codeRuns, chunkSize)
    {
        for (const CodeRun& run : runs)
            total += run.size;
    }

    Decoding(const Decoding&) = delete;
    Decoding& operator=(const Decoding&) = delete;

    size_t chunkCount() const { return plans.size(); }

    // A worker's life, its failure kept for the caller: what it throws (no
    // memory left for a block) stops the decoding as a cancel does, and is
    // thrown again on the caller's thread once the workers are joined.
    void work()
    {
        failure.run([this] { _work(); });
        if (failure.failed())
            cancel();
    }

    void rethrowFailure() const { failure.rethrow(); }

    // The caller's side while workers decode: each chunk in order, as soon as it
    // is ready. False when the progress callback cancelled or a worker failed.
    bool deliverFromWorkers(const DecodeProgress& progress)
    {
        try {
            return _deliverFromWorkers(progress);
        } catch (...) {
            // The workers must stop before they are joined.
            cancel();
            throw;
        }
    }

    // Without workers: the caller decodes each chunk itself, then delivers it.
    bool decodeHere(const DecodeProgress& progress)
    {
        CodeBlock scratch;
        BlockHome home{blockMemory, {}};
        DecodeMemo memo;
        Chunk& chunk = chunks.front();
        for (const ChunkPlan& plan : plans) {
            _decode(plan, &scratch, &home, &memo, &chunk);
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
        readyForCaller.notify_all();
        for (Chunk& chunk : chunks)
            chunk.released.notify_all();
    }

private:
    // Chunks one after another until none is left or the decoding is cancelled.
    void _work()
    {
        CodeBlock scratch;
        BlockHome home{blockMemory, {}};
        DecodeMemo memo;
        for (;;) {
            const size_t index = nextChunk.fetch_add(1);
            if (index >= plans.size())
                return;
            Chunk* chunk = _waitForRoom(index);
            if (!chunk)
                return;
            _decode(plans[index], &scratch, &home, &memo, chunk);
            _publish(index);
        }
    }

    bool _deliverFromWorkers(const DecodeProgress& progress)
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

    void _decode(const ChunkPlan& plan, CodeBlock* scratch, BlockHome* home, DecodeMemo* memo, Chunk* chunk)
    {
        decodeChunk(file, runs, chunkBytes, plan, scratch, home, memo, chunk, cancelled);
        if (collector)
            _collect(plan, chunk);
    }

    // Part i of a chunk's block is the chunk's run firstRun + i.
    void _collect(const ChunkPlan& plan, Chunk* chunk) const
    {
        chunk->references = ReferencePart();
        const CodeBlock& block = *chunk->block;
        for (size_t part = 0; part < block.partCount(); ++part)
            (*collector)(plan.firstRun + part, block, part, &chunk->references);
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
            if (cancelled)
                return false;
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
            joiner.deliver(plan, chunk, [&](const CodeSlice& slice, bool own) { _emit(plan.firstRun, slice, own); });
        } else {
            const CodeBlock& block = *chunk.block;
            for (size_t i = 0; i < block.partCount(); ++i) {
                const CodeBlock::Part& part = block.part(i);
                sink(plan.firstRun + i, CodeSlice{chunk.block, uint32_t(i), part.firstRecord, part.count});
            }
        }
        chunk.block.reset();
        _handOnReferences(plan, chunk);
        done += chunk.bytes;
    }

    // What the joiner hands on of a long run. The references of instructions
    // it decoded itself are collected here, before the chunk's, which follow
    // them from the first of the chunk's own instructions handed on.
    void _emit(size_t run, const CodeSlice& slice, bool own)
    {
        if (references && slice.count > 0) {
            if (own) {
                ReferencePart part;
                (*collector)(run, *slice.block, slice.part, &part);
                references->append(std::move(part));
            } else if (!joinedFrom) {
                joinedFrom = slice.block->addressOf(slice.block->part(slice.part), slice.first);
            }
        }
        sink(run, slice);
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
    const DecodedBlocks& sink;
    const ReferenceCollector* collector;
    ReferenceIndex* references;
    BlockMemory* const blockMemory; // null: the heap
    size_t delivered = 0;                   // chunks delivered so far
    std::atomic<bool> cancelled{false};
    WorkFailure failure; // of the first worker that failed

    // The caller's own.
    LongRunJoiner joiner;
    std::optional<uint64_t> joinedFrom; // of the chunk being delivered
    uint64_t done = 0;
    uint64_t total = 0;
    Clock::time_point nextPoll = Clock::now() + pollInterval;
};

} // namespace

DecodePool::DecodePool(int threadCount, uint64_t chunkSize)
    : threads(std::max(1, threadCount)), chunkBytes(std::clamp<uint64_t>(chunkSize, 1, largestChunkBytes))
{
}

int DecodePool::threadCount() const
{
    return threads;
}

void DecodePool::keepBlocksIn(BlockMemory* memory)
{
    blockMemory = memory;
}

bool DecodePool::decode(const char* bytes, uint64_t length, const std::vector<CodeRun>& runs,
                        const DecodedBlocks& sink, const DecodeProgress& progress) const
{
    return _decode(bytes, length, runs, sink, nullptr, nullptr, progress);
}

bool DecodePool::decode(const char* bytes, uint64_t length, const std::vector<CodeRun>& runs,
                        const DecodedBlocks& sink, const ReferenceCollector& collect, ReferenceIndex* references,
                        const DecodeProgress& progress) const
{
    const bool collecting = collect && references;
    return _decode(bytes, length, runs, sink, collecting ? &collect : nullptr, collecting ? references : nullptr,
                   progress);
}

bool DecodePool::_decode(const char* bytes, uint64_t length, const std::vector<CodeRun>& runs,
                         const DecodedBlocks& sink, const ReferenceCollector* collect, ReferenceIndex* references,
                         const DecodeProgress& progress) const
{
    const ByteReader file(bytes, length);
    const size_t window = threads > 1 ? chunksAheadPerThread * size_t(threads) : 1;
    Decoding decoding(file, runs, chunkBytes, window, sink, collect, references, blockMemory);
    const size_t workerCount = std::min(size_t(threads), decoding.chunkCount());
    if (workerCount <= 1)
        return decoding.decodeHere(progress);
    bool delivered = false;
    {
        WorkerGroup workers(workerCount, [&decoding] { decoding.work(); });
        if (workers.size() == 0)
            return decoding.decodeHere(progress);
        delivered = decoding.deliverFromWorkers(progress);
    }
    decoding.rethrowFailure();
    return delivered;
}
