#ifndef SHAREDWORK_H
#define SHAREDWORK_H

#include <cstddef>
#include <system_error>
#include <thread>
#include <vector>

// Runs work on the calling thread and on up to workers - 1 threads beside it,
// and returns once every run has returned. The runs share the items out among
// themselves (an atomic counter of the next item, say), so a thread that cannot
// be started only leaves its share to the others.
template<typename Work>
void runShared(size_t workers, const Work& work)
{
    std::vector<std::thread> threads;
    try {
        for (size_t i = 1; i < workers; ++i)
            threads.emplace_back(work);
    } catch (const std::system_error&) {
    }
    work();
    for (std::thread& thread : threads)
        thread.join();
}

// Starts work on a thread of its own, or runs it here when no thread can be
// started; the thread returned is then not joinable.
template<typename Work>
std::thread startAside(const Work& work)
{
    try {
        return std::thread(work);
    } catch (const std::system_error&) {
        work();
        return std::thread();
    }
}

#endif // SHAREDWORK_H
