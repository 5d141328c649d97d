#include "refusedallocations.h"

#include <atomic>
#include <cstdlib>
#include <new>
#include <thread>

namespace {

std::atomic<int> toRefuse{0};
std::atomic<int> refusedCount{0};
std::atomic<std::thread::id> sparedThread;

bool refusedHere()
{
    if (toRefuse.load(std::memory_order_relaxed) <= 0 || std::this_thread::get_id() == sparedThread.load())
        return false;
    // Of threads racing for the last refusal, one alone takes it.
    int left = toRefuse.load();
    while (left > 0 && !toRefuse.compare_exchange_weak(left, left - 1)) {
    }
    if (left <= 0)
        return false;
    ++refusedCount;
    return true;
}

} // namespace

RefusedAllocations::RefusedAllocations(int count)
{
    refusedCount = 0;
    sparedThread = std::this_thread::get_id();
    toRefuse = count;
}

RefusedAllocations::~RefusedAllocations()
{
    toRefuse = 0;
}

int RefusedAllocations::refused() const
{
    return refusedCount.load();
}

// Every form of the plain operator new and delete, so that all of them pass
// through the same allocator whatever the runtime intercepts.
void* operator new(size_t size)
{
    if (refusedHere())
        throw std::bad_alloc();
    if (void* block = std::malloc(size > 0 ? size : 1))
        return block;
    throw std::bad_alloc();
}

void* operator new[](size_t size)
{
    return operator new(size);
}

void* operator new(size_t size, const std::nothrow_t&) noexcept
{
    return refusedHere() ? nullptr : std::malloc(size > 0 ? size : 1);
}

void* operator new[](size_t size, const std::nothrow_t& nothrow) noexcept
{
    return operator new(size, nothrow);
}

void operator delete(void* block) noexcept
{
    std::free(block);
}

void operator delete[](void* block) noexcept
{
    std::free(block);
}

void operator delete(void* block, size_t) noexcept
{
    std::free(block);
}

void operator delete[](void* block, size_t) noexcept
{
    std::free(block);
}

void operator delete(void* block, const std::nothrow_t&) noexcept
{
    std::free(block);
}

void operator delete[](void* block, const std::nothrow_t&) noexcept
{
    std::free(block);
}
