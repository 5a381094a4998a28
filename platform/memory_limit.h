#pragma once
// A limit on the memory that the process holds through C++ allocations
// (operator new, which every container and the PDF library use). While a
// MemoryLimit lives, an allocation that would take the bytes in use above
// its ceiling fails with std::bad_alloc, as if memory had run out: damaged
// or hostile input that asks for gigabytes then ends in the ordinary
// out-of-memory failure long before the machine runs short. Memory taken
// with malloc directly (the toolkits, zlib's small state) is not counted.

#include <cstddef>
#include <cstdint>

namespace folimo::platform {

// Bytes allocated through operator new and not yet freed.
std::size_t memoryInUse();

// Gives back to the system what the allocator still holds of the memory
// freed on this thread (it keeps freed pages for a while, to use again), after
// a large amount was let go at once.
void returnFreedMemory();

// The most a process may take on this machine: a share of its physical
// memory and, in a 32-bit process, a share of the address space it really
// has (2, 3 or 4 GiB, or less under an address-space limit) that leaves
// room for the program, its stacks and the allocator's own use.
std::size_t machineMemoryBound();

// Whether allocations are counted (not under a sanitizer, whose own
// allocator must see every allocation as it is).
bool memoryLimitEnforced();

class MemoryLimit {
  public:
    // Allows `bytes` more than are in use now, never more than `most` in
    // all; limits do not nest (the innermost one holds until it ends, then
    // there is none).
    MemoryLimit(std::size_t bytes, std::size_t most);

    // Allows `bytes` more under the limit in force, up to its most; from
    // any thread. Without a limit, nothing changes.
    static void allowMore(std::size_t bytes);
    ~MemoryLimit();
    MemoryLimit(const MemoryLimit&) = delete;

    // Whether an allocation was refused, while this limit lived, on the
    // thread that made it. Libraries may catch the std::bad_alloc and go on
    // without what they could not read; the caller must then still fail.
    // A refusal on another thread is that thread's to report (see below).
    bool exceeded() const;
    MemoryLimit& operator=(const MemoryLimit&) = delete;

    // Allocations refused on the calling thread since it began; compare two
    // readings to learn whether work done between them ran short, whatever
    // other threads ran into meanwhile.
    static std::uint64_t refusalsOnThisThread();

  private:
    std::uint64_t refusalsBefore_;
};

}  // namespace folimo::platform
