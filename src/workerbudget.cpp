#include "workerbudget.h"

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <system_error>

#include <sched.h>

namespace {

// 0: no override.
std::atomic<int> overriddenThreads{0};
// Starts still allowed while starts are refused; -1: no limit.
std::atomic<int> startsAllowed{-1};

} // namespace

// The affinity mask may be wider than a cpu_set_t on very large machines; the
// call fails with EINVAL for a set too small, so the set grows until it fits.
int WorkerBudget::usableCpus()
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

int WorkerBudget::threads()
{
    const int overridden = overriddenThreads.load();
    return overridden > 0 ? overridden : usableCpus();
}

WorkerBudget::CountOverride::CountOverride(int threads) : before(overriddenThreads.exchange(std::max(1, threads)))
{
}

WorkerBudget::CountOverride::~CountOverride()
{
    overriddenThreads.store(before);
}

WorkerBudget::RefusedStarts::RefusedStarts(int allowed) : before(startsAllowed.exchange(std::max(0, allowed)))
{
}

WorkerBudget::RefusedStarts::~RefusedStarts()
{
    startsAllowed.store(before);
}

bool WorkerBudget::_mayStart()
{
    int allowed = startsAllowed.load();
    while (allowed >= 0) {
        if (allowed == 0)
            return false;
        if (startsAllowed.compare_exchange_weak(allowed, allowed - 1))
            return true;
    }
    return true;
}

// The thread gets the work by its address, which stays where it is whatever
// becomes of this object; so a start that fails leaves the work whole.
void WorkerThread::_start()
{
    if (!WorkerBudget::_mayStart())
        return;
    Job* job = task.get();
    try {
        thread = std::thread([job] { job->execute(); });
    } catch (const std::system_error&) {
    } catch (const std::bad_alloc&) {
    }
}
