#ifndef BLOCKMEMORY_H
#define BLOCKMEMORY_H

#include <algorithm>
#include <cstddef>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <new>
#include <type_traits>
#include <utility>
#include <vector>

// The memory of one file's decoded blocks: slabs of a few MiB taken from the
// system as the decode workers need them, handed out from a cursor of each
// worker's own, and given back all at once when the memory goes. A block built
// from a chunk never grows or frees anything before then. From the heap, the
// workers' copies would grow their threads' arenas a few pages at a time, each
// growth a system call that holds up every other thread's page faults (tens of
// thousands of them for a big program), and the arenas' freed tops would stay
// with the process after the file is closed.
class BlockMemory
{
public:
    // Where a worker takes its next bytes: the rest of its current slab.
    struct Cursor
    {
        char* next = nullptr;
        char* end = nullptr;
    };

    BlockMemory() = default;
    ~BlockMemory();
    BlockMemory(const BlockMemory&) = delete;
    BlockMemory& operator=(const BlockMemory&) = delete;

    // bytes from the cursor's slab, or from a new slab when they do not fit:
    // aligned for any type, valid until the memory goes; null when the system
    // has no memory left. Only the cursor's owner calls it with that cursor.
    void* take(Cursor* cursor, size_t bytes);

private:
    std::mutex lock;
    std::vector<std::pair<void*, size_t>> slabs;
};

// An array of plain values of a block. While the block is built it lives on
// the heap and doubles as it grows; the copy that a worker hands on is just
// its size, in a slab of block memory, and frees nothing on its own.
template<typename T>
class BlockArray
{
    static_assert(std::is_trivially_copyable<T>::value, "a block holds plain values only");

public:
    BlockArray() = default;
    BlockArray(const BlockArray& other) { append(other.begin(), other.size()); }
    BlockArray(const BlockArray& other, BlockMemory* memory, BlockMemory::Cursor* cursor)
    {
        if (other.empty())
            return;
        void* taken = memory->take(cursor, other.size() * sizeof(T));
        if (!taken)
            throw std::bad_alloc();
        items = static_cast<T*>(taken);
        std::memcpy(items, other.items, other.size() * sizeof(T));
        count = room = other.size();
        onHeap = false;
    }
    BlockArray& operator=(const BlockArray&) = delete;
    ~BlockArray()
    {
        if (onHeap)
            std::free(items);
    }

    size_t size() const { return count; }
    bool empty() const { return count == 0; }
    const T* data() const { return items; }
    const T* begin() const { return items; }
    const T* end() const { return items + count; }
    const T& operator[](size_t index) const { return items[index]; }
    T& back() { return items[count - 1]; }
    const T& back() const { return items[count - 1]; }

    void push_back(const T& value)
    {
        if (count == room)
            _grow(count + 1);
        items[count++] = value;
    }

    void append(const T* values, size_t added)
    {
        if (added == 0)
            return;
        if (room - count < added)
            _grow(count + added);
        std::memcpy(items + count, values, added * sizeof(T));
        count += added;
    }

    void reserve(size_t wanted)
    {
        if (wanted > room)
            _resize(wanted);
    }

    void clear() { count = 0; }

private:
    // Only a heap array is built on; a copy in block memory is never changed.
    void _grow(size_t needed)
    {
        _resize(std::max({needed, 2 * room, size_t(16)}));
    }

    void _resize(size_t wanted)
    {
        if (wanted > size_t(-1) / sizeof(T))
            throw std::bad_alloc();
        void* resized = std::realloc(items, wanted * sizeof(T));
        if (!resized)
            throw std::bad_alloc();
        items = static_cast<T*>(resized);
        room = wanted;
    }

    T* items = nullptr;
    size_t count = 0;
    size_t room = 0;
    bool onHeap = true;
};

#endif // BLOCKMEMORY_H
