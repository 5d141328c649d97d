#ifndef WORKERBUDGET_H
#define WORKERBUDGET_H

#include <cstddef>
#include <exception>
#include <memory>
#include <mutex>
#include <new>
#include <thread>
#include <type_traits>
#include <utility>
#include <vector>

// The threads of the program. Every thread starts here, under one count of
// threads for a piece of work; each is joined by the scope that started it,
// and what its work throws is carried back to the thread that joins it, so
// that running out of memory on a thread ends the work, not the program. A
// thread that cannot be started (no thread left, no memory for one) leaves its
// work to the threads that did start, or to the caller.
class WorkerBudget
{
public:
    // The CPUs this process may run on (its affinity, not the machine's
    // count), at least 1.
    static int usableCpus();
    // How many threads share one piece of work, the caller's included: the
    // count of the override that lives, else usableCpus().
    static int threads();

    // Sets threads() to a count of its own while it lives, for tests and
    // measures that want a given count whatever the machine.
    class CountOverride
    {
    public:
        explicit CountOverride(int threads);
        ~CountOverride();
        CountOverride(const CountOverride&) = delete;
        CountOverride& operator=(const CountOverride&) = delete;

    private:
        int before;
    };

    // While it lives, every start after the first `allowed` ones fails, as it
    // does when the system has no thread left: for tests of the work's way
    // round a thread that does not start.
    class RefusedStarts
    {
    public:
        explicit RefusedStarts(int allowed = 0);
        ~RefusedStarts();
        RefusedStarts(const RefusedStarts&) = delete;
        RefusedStarts& operator=(const RefusedStarts&) = delete;

    private:
        int before;
    };

private:
    friend class WorkerThread;
    // Whether a thread may be started now: false while RefusedStarts says so.
    static bool _mayStart();
};

// The first failure of work run on several threads, kept to be thrown again on
// the thread that waits for them all.
class WorkFailure
{
public:
    // Runs work, keeping what it throws.
    template<typename Work>
    void run(Work&& work) noexcept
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
        const std::lock_guard<std::mutex> lock(mutex);
        if (failure)
            std::rethrow_exception(failure);
    }

private:
    mutable std::mutex mutex;
    std::exception_ptr failure;
};

// One piece of work for a thread of its own, started when the budget and the
// system allow. When it does not start, the work stays here untouched: the
// owner runs it with runHere() or lets it go. join() waits for it and throws
// what it threw; when this goes, the thread is joined and a failure dropped,
// so that no thread outlives its owner and an owner leaving by an exception of
// its own does not end the process. Making it may throw std::bad_alloc.
class WorkerThread
{
public:
    WorkerThread() = default;
    template<typename Work>
    explicit WorkerThread(Work&& work) : task(std::make_unique<Task<std::decay_t<Work>>>(std::forward<Work>(work)))
    {
        _start();
    }
    ~WorkerThread() { _wait(); }
    WorkerThread(WorkerThread&& other) noexcept = default;
    WorkerThread& operator=(WorkerThread&& other) noexcept
    {
        _wait();
        thread = std::move(other.thread);
        task = std::move(other.task);
        return *this;
    }

    bool started() const { return thread.joinable(); }
    // Runs the work on this thread when no thread took it, once.
    void runHere()
    {
        if (task && !started() && !task->ran) {
            task->ran = true;
            task->execute();
        }
    }
    // Waits for the work, then throws what it threw, if any. Work that no
    // thread took and that was not run here is not run.
    void join()
    {
        _wait();
        if (task)
            task->failure.rethrow();
    }

private:
    struct Job
    {
        virtual ~Job() = default;
        virtual void run() = 0;
        void execute() noexcept
        {
            failure.run([this] { run(); });
        }
        WorkFailure failure;
        bool ran = false;
    };
    template<typename Callable>
    struct Task final : Job
    {
        template<typename Given>
        explicit Task(Given&& given) : callable(std::forward<Given>(given))
        {
        }
        void run() override { callable(); }
        Callable callable;
    };

    void _start();
    void _wait() noexcept
    {
        if (thread.joinable())
            thread.join();
    }

    std::unique_ptr<Job> task;
    std::thread thread;
};

// Up to count threads of the budget, each running a copy of work (which should
// hold references to what the threads share), joined when this goes or at
// join(), which throws what a run threw first. A thread that cannot start ends
// the starting: those that did start share the work, or the caller does it
// when none did (size() is 0).
class WorkerGroup
{
public:
    template<typename Work>
    WorkerGroup(size_t count, const Work& work)
    {
        try {
            threads.reserve(count);
        } catch (const std::bad_alloc&) {
            return;
        }
        try {
            for (size_t i = 0; i < count; ++i) {
                WorkerThread thread([this, work] { failure.run(work); });
                if (!thread.started())
                    break;
                threads.push_back(std::move(thread));
            }
        } catch (const std::bad_alloc&) {
        }
    }
    WorkerGroup(const WorkerGroup&) = delete;
    WorkerGroup& operator=(const WorkerGroup&) = delete;

    size_t size() const { return threads.size(); }
    // The group's failure, which a run here may share so that its failure is
    // the group's too.
    WorkFailure& failures() { return failure; }
    void join()
    {
        threads.clear();
        failure.rethrow();
    }

private:
    // Declared first, so that it outlives the threads that report to it.
    WorkFailure failure;
    std::vector<WorkerThread> threads;
};

#endif // WORKERBUDGET_H
