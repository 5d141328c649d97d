#ifndef SHAREDWORK_H
#define SHAREDWORK_H

#include "workerbudget.h"

#include <atomic>
#include <cstddef>
#include <memory>
#include <utility>

// Runs work on the calling thread and on up to workers - 1 threads of the
// budget beside it, and returns once every run has returned. The runs share
// the items out among themselves (an atomic counter of the next item, say), so
// a thread that cannot be started only leaves its share to the others. What a
// run throws is thrown here once all have returned; the runs that are still
// going finish their share.
template<typename Work>
void runShared(size_t workers, const Work& work)
{
    WorkerGroup beside(workers > 1 ? workers - 1 : 0, [&work] { work(); });
    beside.failures().run(work);
    beside.join();
}

// Work started on a thread of the budget, or run here when no thread can be
// started, whose failure is carried back: join() throws what it threw. It is
// waited for when it goes, its failure then dropped, so that a caller leaving
// by an exception of its own does not end the process.
class AsideWork
{
public:
    template<typename Work>
    explicit AsideWork(Work&& work)
    {
        // Without memory to hand the work over, it is still whole.
        try {
            thread = WorkerThread(std::forward<Work>(work));
        } catch (const std::bad_alloc&) {
            ranHere.run(work);
            return;
        }
        thread.runHere();
    }
    AsideWork(const AsideWork&) = delete;
    AsideWork& operator=(const AsideWork&) = delete;

    void join()
    {
        thread.join();
        ranHere.rethrow();
    }

private:
    WorkFailure ranHere;
    WorkerThread thread;
};

// Work beside the caller that the caller may stop, the latest start winning:
// a start first stops the work before it and waits for it. The work gets a
// flag that says stop, which it should look at often; the flag stays with the
// work, so that work that keeps a copy of it sees it raised. When no thread
// can be started the work runs on the caller, within start(). What it throws
// ends it without a result, and goes with it when it is stopped or replaced.
class StoppableWork
{
public:
    using Flag = std::shared_ptr<std::atomic<bool>>;

    StoppableWork() = default;
    ~StoppableWork() { stop(); }
    StoppableWork(const StoppableWork&) = delete;
    StoppableWork& operator=(const StoppableWork&) = delete;

    // work(const Flag&) runs on a thread of its own, or here.
    template<typename Work>
    void start(Work work)
    {
        stop();
        stopping = std::make_shared<std::atomic<bool>>(false);
        const Flag flag = stopping;
        try {
            thread = WorkerThread([flag, work] { work(flag); });
        } catch (const std::bad_alloc&) {
            WorkFailure().run([&] { work(flag); });
            return;
        }
        thread.runHere();
    }
    // Raises the flag of the work running, if any, and waits for it.
    void stop()
    {
        if (stopping)
            stopping->store(true);
        thread = WorkerThread();
    }

private:
    Flag stopping;
    WorkerThread thread;
};

#endif // SHAREDWORK_H
