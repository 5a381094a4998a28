#include "platform/memory_limit.h"

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <cstdlib>
#include <limits>
#include <new>

#ifdef _WIN32
#include <windows.h>
#else
#include <sys/personality.h>
#include <sys/resource.h>
#include <sys/utsname.h>
#include <unistd.h>

#include <cstring>
#endif

#if FOLIMO_MIMALLOC
#include <mimalloc.h>
#else
#include <malloc.h>  // the size of a block: malloc_usable_size, or _msize on Windows
#endif

#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
#define FOLIMO_COUNT_MEMORY 0
#elif defined(__has_feature)
#if __has_feature(address_sanitizer) || __has_feature(thread_sanitizer) || __has_feature(memory_sanitizer)
#define FOLIMO_COUNT_MEMORY 0
#endif
#endif
#ifndef FOLIMO_COUNT_MEMORY
#define FOLIMO_COUNT_MEMORY 1
#endif

namespace folimo::platform {

namespace {

// Signed: one thread may bring in a free before another brings in the
// allocation. 64 bits on every system, so that a 32-bit count cannot wrap.
std::atomic<std::int64_t> inUse{0};
std::atomic<std::size_t> ceiling{std::numeric_limits<std::size_t>::max()};
std::atomic<std::size_t> most{std::numeric_limits<std::size_t>::max()};  // of the limit in force
// Counted per thread, so that a refusal is told about by the thread whose
// work it cut short: the reading thread fails the input it reads, and the
// merge does not fail the input it writes for it.
thread_local std::uint64_t refusedHere = 0;

}  // namespace

std::size_t memoryInUse() {
    const std::int64_t now = inUse.load(std::memory_order_relaxed);
    if (now <= 0) {
        return 0;
    }
    const auto most = static_cast<std::uint64_t>(std::numeric_limits<std::size_t>::max());
    return static_cast<std::uint64_t>(now) > most ? std::numeric_limits<std::size_t>::max()
                                                  : static_cast<std::size_t>(now);
}

bool memoryLimitEnforced() {
    return FOLIMO_COUNT_MEMORY != 0;
}

namespace {

// The size of a 32-bit process's address space.
#ifdef _WIN32
std::uint64_t addressSpace() {
    // Its user part: 2 GiB; 4 GiB for a large-address-aware program on
    // 64-bit Windows, 3 GiB on 32-bit Windows started with /3GB.
    MEMORYSTATUSEX status{};
    status.dwLength = sizeof status;
    return ::GlobalMemoryStatusEx(&status) ? status.ullTotalVirtual : 0;
}
#else
std::uint64_t addressSpace() {
    // 4 GiB on a 64-bit kernel, 3 GiB (its usual split) on a 32-bit one or
    // when the process asks for that limit; no more than its address-space
    // limit.
    constexpr std::uint64_t kGiB = std::uint64_t{1} << 30;
    struct utsname system {};
    const bool wideKernel = ::uname(&system) == 0 && std::strstr(system.machine, "64") != nullptr;
    const int persona = ::personality(0xffffffff);
    std::uint64_t total =
        wideKernel && (persona == -1 || (persona & ADDR_LIMIT_3GB) == 0) ? 4 * kGiB : 3 * kGiB;
    struct rlimit limit {};
    if (::getrlimit(RLIMIT_AS, &limit) == 0 && limit.rlim_cur != RLIM_INFINITY) {
        total = std::min<std::uint64_t>(total, limit.rlim_cur);
    }
    return total;
}
#endif

}  // namespace

void returnFreedMemory() {
#if FOLIMO_MIMALLOC
    mi_collect(true);
#endif
}

std::size_t machineMemoryBound() {
    std::uint64_t physical = 0;
#ifdef _WIN32
    MEMORYSTATUSEX status{};
    status.dwLength = sizeof status;
    if (::GlobalMemoryStatusEx(&status)) {
        physical = status.ullTotalPhys;
    }
#else
    const long pages = ::sysconf(_SC_PHYS_PAGES);
    const long pageSize = ::sysconf(_SC_PAGESIZE);
    if (pages > 0 && pageSize > 0) {
        physical = static_cast<std::uint64_t>(pages) * static_cast<std::uint64_t>(pageSize);
    }
#endif
    // Three quarters of the machine's memory: the rest is for the system and
    // the files it caches; unknown, a gigabyte.
    std::uint64_t bound = physical > 0 ? physical / 4 * 3 : std::uint64_t{1} << 30;
    // A 32-bit process: three quarters of its address space, the rest for
    // the program, its libraries and stacks, the allocator's own use and the
    // pieces the free space comes in. (What is mapped now is no guide: the
    // allocator keeps what an earlier merge freed, for the next one.)
    if (sizeof(void*) <= 4) {
        const std::uint64_t space = addressSpace();
        bound = std::min(bound, space > 0 ? space / 4 * 3 : std::uint64_t{1536} << 20);
    }
    return static_cast<std::size_t>(std::min<std::uint64_t>(bound, std::numeric_limits<std::size_t>::max()));
}

MemoryLimit::MemoryLimit(std::size_t bytes, std::size_t mostBytes) : refusalsBefore_(refusedHere) {
    const std::size_t now = memoryInUse();
    const std::size_t all = mostBytes;
    most.store(all);
    ceiling.store(std::min(bytes > all - std::min(now, all) ? all : now + bytes, all));
}

void MemoryLimit::allowMore(std::size_t bytes) {
    std::size_t now = ceiling.load();
    if (now == std::numeric_limits<std::size_t>::max()) {
        return;
    }
    std::size_t raised = 0;
    const std::size_t all = most.load();
    do {
        raised = bytes > all - std::min(now, all) ? all : now + bytes;
    } while (!ceiling.compare_exchange_weak(now, raised));
}

bool MemoryLimit::exceeded() const {
    return refusedHere != refusalsBefore_;
}

std::uint64_t MemoryLimit::refusalsOnThisThread() {
    return refusedHere;
}

MemoryLimit::~MemoryLimit() {
    most.store(std::numeric_limits<std::size_t>::max());
    ceiling.store(std::numeric_limits<std::size_t>::max());
}

}  // namespace folimo::platform

#if FOLIMO_COUNT_MEMORY

// Blocks come from mimalloc where it was found at build time: the engine
// makes millions of small objects, and it is much faster at that than the
// C library. What a block counts is what the allocator gives for it (its
// usable size), so that frees give back exactly what the allocation added
// whatever form of delete is used, without a header that would make every
// small block larger.
namespace {

using folimo::platform::ceiling;
using folimo::platform::inUse;
using folimo::platform::refusedHere;

constexpr std::size_t kPlain = alignof(std::max_align_t);

// Each thread adds up its own allocations and frees and brings them to the
// shared count a quarter mebibyte at a time: one shared counter written on
// every allocation by two threads that allocate millions of small blocks
// would be bounced between their cores. The count lags by at most that much
// per thread.
constexpr std::int64_t kBatch = 256 * 1024;
thread_local std::int64_t unsettled = 0;

void settle() noexcept {
    inUse.fetch_add(unsettled, std::memory_order_relaxed);
    unsettled = 0;
}

void account(std::int64_t change) noexcept {
    unsettled += change;
    if (unsettled >= kBatch || unsettled <= -kBatch) {
        settle();
    }
}

#if FOLIMO_MIMALLOC
// Up to this size mimalloc hands out blocks of its size classes, a block's
// usable size being its class's, which mi_good_size tells from the size
// asked for: allocating and a sized delete then need not look the block up.
// Above it the block is asked.
constexpr std::size_t kClassedBytes = 16 * 1024;

// The smallest classes, which most blocks are in, without calling into the
// allocator: 8 bytes, then steps of 16 up to 128. Checked against
// mi_good_size once; an allocator whose classes differ is asked each time.
constexpr std::size_t kStepsUpTo = 128;
constexpr std::size_t smallClass(std::size_t size) {
    return size <= 8 ? 8 : (size + 15) / 16 * 16;
}
const bool smallClassesKnown = [] {
    for (std::size_t size = 1; size <= kStepsUpTo; ++size) {
        if (mi_good_size(size) != smallClass(size)) {
            return false;
        }
    }
    return true;
}();
#endif

// What a block asked for with `size` and `alignment` counts, when the size
// alone tells (else 0: the block must be asked).
std::size_t sizeOfClass([[maybe_unused]] std::size_t size, [[maybe_unused]] std::size_t alignment) noexcept {
#if FOLIMO_MIMALLOC
    if (alignment <= kPlain) {
        if (size <= kStepsUpTo && smallClassesKnown) {
            return smallClass(size);
        }
        if (size <= kClassedBytes) {
            return mi_good_size(size == 0 ? 1 : size);
        }
    }
#endif
    return 0;
}

std::size_t blockSize(void* block, [[maybe_unused]] std::size_t alignment) noexcept {
#if FOLIMO_MIMALLOC
    return mi_usable_size(block);
#elif defined(_WIN32)
    // _msize gives the bytes asked for; the heap takes a header and rounds
    // up to its granule (8 bytes in a 32-bit process, 16 in a 64-bit one),
    // which for small objects is a third more. Counted, as the C library's
    // usable size counts it on Linux, so that memory counted up to the bound
    // fits in the address space.
    constexpr std::size_t kGranule = 2 * sizeof(void*);
    const std::size_t asked = _msize(alignment > kPlain ? static_cast<void**>(block)[-1] : block);
    return (asked + 2 * kGranule - 1) / kGranule * kGranule;
#else
    return malloc_usable_size(block);
#endif
}

void freeBlock(void* block, [[maybe_unused]] std::size_t alignment) noexcept {
#if FOLIMO_MIMALLOC
    mi_free(block);
#else
#ifdef _WIN32
    if (alignment > kPlain) {
        std::free(static_cast<void**>(block)[-1]);
        return;
    }
#endif
    std::free(block);
#endif
}

// Whether `taken` more bytes stay under the ceiling, counting what this
// thread has not settled yet.
bool fits(std::size_t taken) noexcept {
    const std::int64_t counted = inUse.load(std::memory_order_relaxed) + unsettled;
    const std::uint64_t before = counted > 0 ? static_cast<std::uint64_t>(counted) : 0;
    const std::size_t most = ceiling.load(std::memory_order_relaxed);
    return taken <= most && before <= most - taken;
}

void* allocate(std::size_t size, std::size_t alignment) noexcept {
    const std::size_t classed = sizeOfClass(size, alignment);
    if (!fits(std::max(classed, size))) {
        ++refusedHere;
        return nullptr;  // refused before the allocator is asked for it
    }
    void* block = nullptr;
#if FOLIMO_MIMALLOC
    block = alignment <= kPlain ? mi_malloc(size) : mi_malloc_aligned(size, alignment);
#else
    if (alignment <= kPlain) {
        block = std::malloc(size);
    } else {
#ifdef _WIN32
        // Over-aligned blocks are rare; the C library's block sits in front,
        // its address kept just before the aligned one.
        if (size <= std::numeric_limits<std::size_t>::max() - alignment - sizeof(void*)) {
            if (void* raw = std::malloc(size + alignment + sizeof(void*))) {
                const auto start = reinterpret_cast<std::uintptr_t>(raw) + sizeof(void*);
                block = reinterpret_cast<void*>((start + alignment - 1) & ~(std::uintptr_t{alignment} - 1));
                static_cast<void**>(block)[-1] = raw;
            }
        }
#else
        if (posix_memalign(&block, alignment, size) != 0) {
            block = nullptr;
        }
#endif
    }
#endif
    if (block == nullptr) {
        return nullptr;
    }
    const std::size_t taken = classed != 0 ? classed : blockSize(block, alignment);
    if (classed == 0 && !fits(taken)) {
        ++refusedHere;
        freeBlock(block, alignment);
        return nullptr;
    }
    account(static_cast<std::int64_t>(taken));
    return block;
}

void release(void* block, std::size_t alignment) noexcept {
    if (block == nullptr) {
        return;
    }
    account(-static_cast<std::int64_t>(blockSize(block, alignment)));
    freeBlock(block, alignment);
}

// A sized delete: `size` is what the block was asked for with.
void releaseSized(void* block, std::size_t size, std::size_t alignment) noexcept {
    if (block == nullptr) {
        return;
    }
    const std::size_t classed = sizeOfClass(size, alignment);
    account(-static_cast<std::int64_t>(classed != 0 ? classed : blockSize(block, alignment)));
    freeBlock(block, alignment);
}

void* allocateOrThrow(std::size_t size, std::size_t alignment) {
    for (;;) {
        if (void* block = allocate(size == 0 ? 1 : size, alignment)) {
            return block;
        }
        // A block over the limit is refused at once; a real shortage goes
        // through the new-handler as the standard asks.
        std::new_handler handler = std::get_new_handler();
        if (handler == nullptr ||
            size > ceiling.load() - std::min(folimo::platform::memoryInUse(), ceiling.load())) {
            throw std::bad_alloc();
        }
        handler();
    }
}

}  // namespace

void* operator new(std::size_t size) {
    return allocateOrThrow(size, kPlain);
}
void* operator new[](std::size_t size) {
    return allocateOrThrow(size, kPlain);
}
void* operator new(std::size_t size, const std::nothrow_t&) noexcept {
    return allocate(size == 0 ? 1 : size, kPlain);
}
void* operator new[](std::size_t size, const std::nothrow_t&) noexcept {
    return allocate(size == 0 ? 1 : size, kPlain);
}
void* operator new(std::size_t size, std::align_val_t alignment) {
    return allocateOrThrow(size, static_cast<std::size_t>(alignment));
}
void* operator new[](std::size_t size, std::align_val_t alignment) {
    return allocateOrThrow(size, static_cast<std::size_t>(alignment));
}
void* operator new(std::size_t size, std::align_val_t alignment, const std::nothrow_t&) noexcept {
    return allocate(size == 0 ? 1 : size, static_cast<std::size_t>(alignment));
}
void* operator new[](std::size_t size, std::align_val_t alignment, const std::nothrow_t&) noexcept {
    return allocate(size == 0 ? 1 : size, static_cast<std::size_t>(alignment));
}
void operator delete(void* pointer) noexcept {
    release(pointer, kPlain);
}
void operator delete[](void* pointer) noexcept {
    release(pointer, kPlain);
}
void operator delete(void* pointer, std::size_t size) noexcept {
    releaseSized(pointer, size, kPlain);
}
void operator delete[](void* pointer, std::size_t size) noexcept {
    releaseSized(pointer, size, kPlain);
}
void operator delete(void* pointer, const std::nothrow_t&) noexcept {
    release(pointer, kPlain);
}
void operator delete[](void* pointer, const std::nothrow_t&) noexcept {
    release(pointer, kPlain);
}
void operator delete(void* pointer, std::align_val_t alignment) noexcept {
    release(pointer, static_cast<std::size_t>(alignment));
}
void operator delete[](void* pointer, std::align_val_t alignment) noexcept {
    release(pointer, static_cast<std::size_t>(alignment));
}
void operator delete(void* pointer, std::size_t size, std::align_val_t alignment) noexcept {
    releaseSized(pointer, size, static_cast<std::size_t>(alignment));
}
void operator delete[](void* pointer, std::size_t size, std::align_val_t alignment) noexcept {
    releaseSized(pointer, size, static_cast<std::size_t>(alignment));
}
void operator delete(void* pointer, std::align_val_t alignment, const std::nothrow_t&) noexcept {
    release(pointer, static_cast<std::size_t>(alignment));
}
void operator delete[](void* pointer, std::align_val_t alignment, const std::nothrow_t&) noexcept {
    release(pointer, static_cast<std::size_t>(alignment));
}

#endif
