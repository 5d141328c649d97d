#include "decodepool.h"

#include "bytereader.h"
#include "disasasm.h"

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <mutex>

#include <pthread.h>
#include <sched.h>

namespace {

using Clock = std::chrono::steady_clock;

constexpr std::chrono::milliseconds pollInterval(25);
// Setting up the decoder for a run costs about what decoding this many bytes
// does, so that a chunk of many tiny runs is not many times slower than others.
constexpr uint64_t runCost = 16;
// How many chunks per thread may be decoded ahead of the caller: one being
// decoded, one waiting for the caller while a slower chunk before it finishes.
constexpr size_t chunksAheadPerThread = 2;

// Runs decoded together as one chunk, or one run longer than a chunk decoded in
// parts, a chunk each. Chunks are numbered in run order across all jobs.
struct Job
{
    size_t firstRun = 0;
    size_t endRun = 0;
    size_t firstChunk = 0;
    size_t chunkCount = 1;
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
    std::vector<Part> parts;
    uint64_t bytes = 0; // of code covered, for the progress
    bool ready = false;
};

// Short runs are grouped until the next would pass chunkBytes; a longer run is a
// job of its own, with room for as many parts as it has chunks: a part covers at
// least chunkBytes unless it ends the run, so that many always suffice.
std::vector<Job> planJobs(const std::vector<CodeRun>& runs, uint64_t chunkBytes, size_t* chunkTotal)
{
    std::vector<Job> jobs;
    size_t chunks = 0;
    uint64_t groupCost = 0;
    bool groupOpen = false;
    for (size_t run = 0; run < runs.size(); ++run) {
        const uint64_t size = runs[run].size;
        if (size > chunkBytes) {
            const size_t parts = size_t(size / chunkBytes + (size % chunkBytes != 0));
            jobs.push_back({run, run + 1, chunks, parts});
            chunks += parts;
            groupOpen = false;
            continue;
        }
        const uint64_t cost = size + runCost;
        if (groupOpen && cost <= chunkBytes - std::min(groupCost, chunkBytes)) {
            jobs.back().endRun = run + 1;
            groupCost += cost;
        } else {
            jobs.push_back({run, run + 1, chunks, 1});
            ++chunks;
            groupCost = cost;
            groupOpen = true;
        }
    }
    *chunkTotal = chunks;
    return jobs;
}

// Decodes the chunks of one job in order; a long run's parts each go on where the
// last one stopped, which only the previous part can tell.
class JobDecoder
{
public:
    JobDecoder(const ByteReader& fileBytes, const std::vector<CodeRun>& codeRuns, uint64_t partBytes,
               const Job& planned)
        : file(fileBytes), runs(codeRuns), chunkBytes(partBytes), job(planned)
    {
    }

    // Decodes the job's chunk number index into chunk; stops early, leaving the
    // chunk unfinished, once stop is set.
    void decodeChunk(size_t index, Chunk* chunk, const std::atomic<bool>& stop)
    {
        chunk->parts.clear();
        chunk->bytes = 0;
        if (chunk->result)
            disas_clear(chunk->result);
        if (job.chunkCount > 1) {
            _decodePart(index, chunk);
            return;
        }
        for (size_t run = job.firstRun; run < job.endRun && !stop.load(std::memory_order_relaxed); ++run)
            _decodeRun(run, chunk);
    }

private:
    int32_t _count(const Chunk* chunk) const { return chunk->result ? chunk->result->count : 0; }

    // A run that does not lie in the file, or that no memory is left for, has no
    // instruction.
    void _decodeRun(size_t run, Chunk* chunk)
    {
        const CodeRun& code = runs[run];
        const unsigned char* bytes = file.at(code.offset, code.size);
        const int32_t first = _count(chunk);
        if (bytes && chunk->result)
            disas_append(chunk->result, bytes, code.address, code.size, code.size);
        chunk->parts.push_back({run, first, _count(chunk) - first});
        chunk->bytes += code.size;
    }

    // The run's first part is always delivered, later ones when they hold
    // instructions; once the run has ended the remaining chunks stay empty.
    void _decodePart(size_t index, Chunk* chunk)
    {
        if (ended)
            return;
        const CodeRun& code = runs[job.firstRun];
        const unsigned char* bytes = file.at(code.offset, code.size);
        const uint64_t left = code.size - offset;
        const int32_t first = _count(chunk);
        uint64_t decoded = 0;
        if (bytes && chunk->result)
            decoded = disas_append(chunk->result, bytes + offset, code.address + offset, left, chunkBytes);
        if (index == 0 || _count(chunk) > first)
            chunk->parts.push_back({job.firstRun, first, _count(chunk) - first});
        // Fewer bytes than asked for means the rest cannot be decoded.
        ended = decoded >= left || decoded < std::min(chunkBytes, left);
        chunk->bytes += ended ? left : decoded;
        offset += decoded;
    }

    const ByteReader& file;
    const std::vector<CodeRun>& runs;
    const uint64_t chunkBytes;
    const Job job;
    uint64_t offset = 0; // into a long run, where its next part starts
    bool ended = false;
};

// One call of DecodePool::decode(): the plan, the chunks in flight and the
// caller's progress. Workers take jobs in order and may decode a chunk only
// while it is fewer than window chunks ahead of the next one to deliver; the
// next chunk always belongs to a job already taken or the next to be taken, so
// the work always goes on.
class Decoding
{
public:
    Decoding(const ByteReader& fileBytes, const std::vector<CodeRun>& codeRuns, uint64_t chunkSize, size_t window)
        : file(fileBytes), runs(codeRuns), chunkBytes(chunkSize), jobs(planJobs(codeRuns, chunkSize, &chunkTotal)),
          chunks(window)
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

    size_t jobCount() const { return jobs.size(); }

    // A worker's life: jobs one after another until none is left or the
    // decoding is cancelled.
    void work()
    {
        for (;;) {
            const size_t next = nextJob.fetch_add(1);
            if (next >= jobs.size())
                return;
            const Job& job = jobs[next];
            JobDecoder decoder(file, runs, chunkBytes, job);
            for (size_t i = 0; i < job.chunkCount; ++i) {
                const size_t index = job.firstChunk + i;
                Chunk* chunk = _waitForRoom(index);
                if (!chunk)
                    return;
                decoder.decodeChunk(i, chunk, cancelled);
                _publish(index);
            }
        }
    }

    // The caller's side while workers decode: each chunk in order, as soon as it
    // is ready. False when the progress callback cancelled.
    bool deliverFromWorkers(const DecodedCode& sink, const DecodeProgress& progress)
    {
        for (size_t index = 0; index < chunkTotal; ++index) {
            Chunk& chunk = chunks[index % chunks.size()];
            if (!_waitUntilReady(chunk, progress))
                return false;
            _deliver(chunk, sink);
            _release(index);
            if (!_pollWhenDue(progress))
                return false;
        }
        return true;
    }

    // Without workers: the caller decodes each chunk itself, then delivers it.
    bool decodeHere(const DecodedCode& sink, const DecodeProgress& progress)
    {
        Chunk& chunk = chunks.front();
        for (const Job& job : jobs) {
            JobDecoder decoder(file, runs, chunkBytes, job);
            for (size_t i = 0; i < job.chunkCount; ++i) {
                decoder.decodeChunk(i, &chunk, cancelled);
                _deliver(chunk, sink);
                if (!_pollWhenDue(progress))
                    return false;
            }
        }
        return true;
    }

    void cancel()
    {
        std::lock_guard<std::mutex> lock(mutex);
        cancelled = true;
        room.notify_all();
    }

private:
    Chunk* _waitForRoom(size_t index)
    {
        std::unique_lock<std::mutex> lock(mutex);
        room.wait(lock, [&] { return cancelled || index < delivered + chunks.size(); });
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

    void _release(size_t index)
    {
        std::lock_guard<std::mutex> lock(mutex);
        chunks[index % chunks.size()].ready = false;
        delivered = index + 1;
        room.notify_all();
    }

    void _deliver(const Chunk& chunk, const DecodedCode& sink)
    {
        for (const Part& part : chunk.parts)
            sink(part.run, chunk.result ? chunk.result->entries + part.first : nullptr, part.count);
        done += chunk.bytes;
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
    size_t chunkTotal = 0;
    const std::vector<Job> jobs;
    std::atomic<size_t> nextJob{0};

    std::mutex mutex;
    std::condition_variable room;           // for workers: a chunk was delivered, or cancelled
    std::condition_variable readyForCaller; // the next chunk to deliver is ready
    std::vector<Chunk> chunks;              // chunk i in chunks[i % size]
    size_t delivered = 0;                   // chunks delivered so far
    std::atomic<bool> cancelled{false};

    // The caller's own.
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
        const int count = known ? CPU_COUNT_S(size, set) : 0;
        CPU_FREE(set);
        if (known)
            return std::max(1, count);
        if (errno != EINVAL)
            return 1;
    }
    return 1;
}

DecodePool::DecodePool(int threadCount, uint64_t chunkSize)
    : threads(std::max(1, threadCount)), chunkBytes(std::max<uint64_t>(1, chunkSize))
{
}

int DecodePool::threadCount() const
{
    return threads;
}

bool DecodePool::decode(const char* bytes, uint64_t length, const std::vector<CodeRun>& runs,
                        const DecodedCode& sink, const DecodeProgress& progress) const
{
    const ByteReader file(bytes, length);
    const size_t window = threads > 1 ? chunksAheadPerThread * size_t(threads) : 1;
    Decoding decoding(file, runs, chunkBytes, window);
    const size_t workerCount = std::min(size_t(threads), decoding.jobCount());
    if (workerCount <= 1)
        return decoding.decodeHere(sink, progress);
    Workers workers(&decoding, workerCount);
    if (!workers.started())
        return decoding.decodeHere(sink, progress);
    return decoding.deliverFromWorkers(sink, progress);
}
