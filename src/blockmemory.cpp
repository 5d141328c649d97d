#include "blockmemory.h"

#include <sys/mman.h>

#include <algorithm>
#include <cstdint>

#if defined(__has_feature)
#if __has_feature(address_sanitizer)
#define QUARNEL_ADDRESS_SANITIZER
#endif
#endif
#if defined(__SANITIZE_ADDRESS__) && !defined(QUARNEL_ADDRESS_SANITIZER)
#define QUARNEL_ADDRESS_SANITIZER
#endif

#if defined(QUARNEL_ADDRESS_SANITIZER)
#include <sanitizer/asan_interface.h>
#define QUARNEL_POISON(at, size) ASAN_POISON_MEMORY_REGION(at, size)
#define QUARNEL_UNPOISON(at, size) ASAN_UNPOISON_MEMORY_REGION(at, size)
#else
#define QUARNEL_POISON(at, size) ((void)(at), (void)(size))
#define QUARNEL_UNPOISON(at, size) ((void)(at), (void)(size))
#endif

namespace {

// A few dozen mappings for a program of millions of instructions; the pages a
// slab's last worker leaves untouched cost no memory.
constexpr size_t slabBytes = size_t(4) << 20;
constexpr size_t alignment = alignof(std::max_align_t);

size_t roundUp(size_t bytes, size_t unit)
{
    return (bytes + unit - 1) / unit * unit;
}

} // namespace

BlockMemory::~BlockMemory()
{
    for (const auto& slab : slabs) {
        QUARNEL_UNPOISON(slab.first, slab.second);
        munmap(slab.first, slab.second);
    }
}

// Under the sanitizer, only the bytes handed out are addressable, so that a
// read past one array of a block into the next is reported as on the heap.
void* BlockMemory::take(Cursor* cursor, size_t bytes)
{
    if (bytes > SIZE_MAX / 2)
        return nullptr;
    const size_t taken = roundUp(std::max<size_t>(bytes, 1), alignment);
    if (size_t(cursor->end - cursor->next) < taken) {
        const size_t size = std::max(slabBytes, taken);
        void* slab = mmap(nullptr, size, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
        if (slab == MAP_FAILED)
            return nullptr;
        try {
            const std::lock_guard<std::mutex> guard(lock);
            slabs.emplace_back(slab, size);
        } catch (const std::bad_alloc&) {
            munmap(slab, size);
            return nullptr;
        }
        QUARNEL_POISON(slab, size);
        cursor->next = static_cast<char*>(slab);
        cursor->end = cursor->next + size;
    }
    void* at = cursor->next;
    cursor->next += taken;
    QUARNEL_UNPOISON(at, bytes);
    return at;
}
