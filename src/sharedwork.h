#ifndef SHAREDWORK_H
#define SHAREDWORK_H

#include <cstddef>
#include <exception>
#include <mutex>
#include <new>
#include <system_error>
#include <thread>
#include <utility>
#include <vector>

// The first failure of work run on several threads, kept to be thrown again on
// the thread that waits for them all: an exception that leaves a thread's
// function ends the process, and running out of memory on one of the threads
// must end the work, not the program.
class WorkFailure
{
public:
    // Runs work, keeping what it throws.
    template<typename Work>
    void run(const Work& work) noexcept
    {
        try {
            work();
        } catch (...) {
            const std::lock_guard<std::mutex> lock(mutex);
            if (!failure)
                failure = std::current_exception();
        }
    }

    bool failed() const
    {
        const std::lock_guard<std::mutex> lock(mutex);
        return bool(failure);
    }

    // Throws what a run threw first, if any.
    void rethrow() const
    {
        if (failure)
            std::rethrow_exception(failure);
    }

private:
    mutable std::mutex mutex;
    std::exception_ptr failure;
};

// Starts a thread running work, or gives a thread that is not joinable when
// none can start (no thread left, or no memory for one).
template<typename Work>
std::thread tryStartThread(Work&& work)
{
    try {
        return std::thread(std::forward<Work>(work));
    } catch (const std::system_error&) {
    } catch (const std::bad_alloc&) {
    }
    return std::thread();
}

// Runs work on the calling thread and on up to workers - 1 threads beside it,
// and returns once every run has returned. The runs share the items out among
// themselves (an atomic counter of the next item, say), so a thread that cannot
// be started only leaves its share to the others. What a run throws is thrown
// here once all have returned; the runs that are still going finish their share.
template<typename Work>
void runShared(size_t workers, const Work& work)
{
    WorkFailure failure;
    const auto guarded = [&] { failure.run(work); };
    std::vector<std::thread> threads;
    try {
        threads.reserve(workers > 0 ? workers - 1 : 0);
    } catch (const std::bad_alloc&) {
    }
    for (size_t i = 1; i < workers && threads.size() < threads.capacity(); ++i) {
        std::thread thread = tryStartThread(guarded);
        if (!thread.joinable())
            break;
        threads.push_back(std::move(thread));
    }
    guarded();
    for (std::thread& thread : threads)
        thread.join();
    failure.rethrow();
}

// Work started on a thread of its own, or run here when no thread can be
// started, whose failure is carried back: join() throws what it threw. It is
// waited for when it goes, its failure then dropped, so that a caller leaving
// by an exception of its own does not end the process.
class AsideWork
{
public:
    template<typename Work>
    explicit AsideWork(const Work& work)
    {
        const auto guarded = [this, work] { failure.run(work); };
        thread = tryStartThread(guarded);
        if (!thread.joinable())
            guarded();
    }
    ~AsideWork()
    {
        if (thread.joinable())
            thread.join();
    }
    AsideWork(const AsideWork&) = delete;
    AsideWork& operator=(const AsideWork&) = delete;

    void join()
    {
        if (thread.joinable())
            thread.join();
        failure.rethrow();
    }

private:
    WorkFailure failure;
    std::thread thread;
};

#endif // SHAREDWORK_H
