#ifndef DECODEPOOL_H
#define DECODEPOOL_H

#include "workerbudget.h"

#include <cstddef>
#include <cstdint>
#include <functional>
#include <vector>

class BlockMemory;
class CodeBlock;
struct CodeSlice;
class ReferenceIndex;
class ReferencePart;

// One run of code to decode: size bytes at offset in the file, the first of them
// at address; a run of data is shown as data rows instead (see datarows.h).
struct CodeRun
{
    uint64_t offset = 0;
    uint64_t size = 0;
    uint64_t address = 0;
    bool data = false;
};

// Collects into references the references of the instructions of one part of
// a block, all of one run. Called on the worker that decoded them (and, for
// the few instructions it decodes itself, on the caller's thread), so it must
// only read what it shares.
using ReferenceCollector =
    std::function<void(size_t run, const CodeBlock& block, size_t part, ReferencePart* references)>;

// Receives the decoded instructions of the runs on the thread that called
// decode(), in run order, as slices of blocks that the workers built, one block
// per chunk, whose bytes view the file's buffer. Every run gets at least one
// call (a slice of no record when it has no instruction or does not lie in
// the file), and a run longer than a chunk comes in several calls,
// each going on where the last one stopped.
using DecodedBlocks = std::function<void(size_t run, const CodeSlice& slice)>;

// Called on the thread that called decode() about every 25 ms while the work goes
// on, with the bytes of code delivered so far and the bytes of all runs; returning
// false cancels the decoding.
using DecodeProgress = std::function<bool(uint64_t done, uint64_t total)>;

// Decodes runs of x86-64 code on worker threads and hands their instructions to
// the caller in run order, so that the caller files them exactly as one thread
// decoding run after run would. Workers get nothing but the read-only file bytes
// and their runs, and each decodes with a decoder set-up of its own. The work is
// cut into chunks of about chunkBytes of code (many short runs together, a long
// run in parts); only a few chunks per thread are decoded ahead of the caller,
// each already in the store's compact form, so the instructions in flight stay
// within a few MB per thread whatever the file's size.
class DecodePool
{
public:
    // Each chunk costs its worker and the caller a hand-over, a wake-up of a
    // waiting thread at least, and a set-up of the decoder: a chunk is big
    // enough for these to be small beside its decoding, and small enough for a
    // big program's code to make many chunks per CPU, shared out evenly.
    static constexpr uint64_t defaultChunkBytes = 16 * 1024;

    // With one thread no thread is started: the caller's thread decodes. Chunks
    // are at most 32 KiB, so that a block's offsets fit their fields.
    explicit DecodePool(int threads = WorkerBudget::threads(), uint64_t chunkBytes = defaultChunkBytes);

    int threadCount() const;
    // Where the blocks handed on are kept: memory's slabs, which must outlive
    // every slice of them; by default, the heap.
    void keepBlocksIn(BlockMemory* memory);

    // Decodes the runs of the length bytes at bytes; the caller chooses the runs,
    // and with them how much code is decoded at most. The caller files a chunk
    // at the cost of a few calls, whatever its size. Returns true when every
    // run was delivered, false when the progress callback cancelled: then the
    // sink has had the runs before some point, and every worker has stopped
    // before decode() returns.
    bool decode(const char* bytes, uint64_t length, const std::vector<CodeRun>& runs, const DecodedBlocks& sink,
                const DecodeProgress& progress = DecodeProgress()) const;
    // The same, with each worker also collecting the references of its chunk
    // into a part of its own; the parts are appended to *references in run
    // order, on the caller's thread, so the index is what one thread decoding
    // run after run would collect. The caller finishes the index.
    bool decode(const char* bytes, uint64_t length, const std::vector<CodeRun>& runs, const DecodedBlocks& sink,
                const ReferenceCollector& collect, ReferenceIndex* references,
                const DecodeProgress& progress = DecodeProgress()) const;

private:
    bool _decode(const char* bytes, uint64_t length, const std::vector<CodeRun>& runs, const DecodedBlocks& sink,
                 const ReferenceCollector* collect, ReferenceIndex* references, const DecodeProgress& progress) const;

    int threads;
    uint64_t chunkBytes;
    BlockMemory* blockMemory = nullptr;
};

#endif // DECODEPOOL_H
