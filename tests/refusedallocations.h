#ifndef REFUSEDALLOCATIONS_H
#define REFUSEDALLOCATIONS_H

// While it lives, the next `count` allocations through operator new made on a
// thread other than the one that made it fail (std::bad_alloc, or nullptr for
// the nothrow forms), as they do on work aside that runs out of memory while
// the caller's own allocations, and the later ones, still succeed. A test
// program that uses it links refusedallocations.cpp, which replaces the
// program's operator new.
class RefusedAllocations
{
public:
    explicit RefusedAllocations(int count = 1);
    ~RefusedAllocations();
    RefusedAllocations(const RefusedAllocations&) = delete;
    RefusedAllocations& operator=(const RefusedAllocations&) = delete;

    // How many allocations have been refused so far.
    int refused() const;
};

#endif // REFUSEDALLOCATIONS_H
