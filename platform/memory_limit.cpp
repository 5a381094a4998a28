#include "platform/memory_limit.h"

#include <atomic>
#include <cstdlib>
#include <limits>
#include <new>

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

std::atomic<std::size_t> inUse{0};
std::atomic<std::size_t> ceiling{std::numeric_limits<std::size_t>::max()};
std::atomic<bool> refused{false};

}  // namespace

std::size_t memoryInUse() {
    return inUse.load(std::memory_order_relaxed);
}

bool memoryLimitEnforced() {
    return FOLIMO_COUNT_MEMORY != 0;
}

MemoryLimit::MemoryLimit(std::size_t bytes) {
    const std::size_t now = memoryInUse();
    const std::size_t most = std::numeric_limits<std::size_t>::max();
    refused.store(false);
    ceiling.store(bytes > most - now ? most : now + bytes);
}

bool MemoryLimit::exceeded() const {
    return refused.load();
}

MemoryLimit::~MemoryLimit() {
    ceiling.store(std::numeric_limits<std::size_t>::max());
}

}  // namespace folimo::platform

#if FOLIMO_COUNT_MEMORY

// Every block carries its size in a header in front of it, so that freeing
// knows what to give back whatever form of delete is used. The header is as
// large as the block's alignment, which keeps the block aligned.
namespace {

using folimo::platform::ceiling;
using folimo::platform::inUse;
using folimo::platform::refused;

constexpr std::size_t kHeader = alignof(std::max_align_t) > sizeof(std::size_t) ? alignof(std::max_align_t)
                                                                                : sizeof(std::size_t);

void* allocate(std::size_t size, std::size_t alignment) noexcept {
    const std::size_t header = alignment > kHeader ? alignment : kHeader;
    if (size > std::numeric_limits<std::size_t>::max() - header) {
        return nullptr;
    }
    const std::size_t total = size + header;
    const std::size_t before = inUse.fetch_add(total, std::memory_order_relaxed);
    if (before + total > ceiling.load(std::memory_order_relaxed) || before + total < before) {
        inUse.fetch_sub(total, std::memory_order_relaxed);
        refused.store(true, std::memory_order_relaxed);
        return nullptr;
    }
    void* block = nullptr;
    if (header == kHeader) {
        block = std::malloc(total);
    } else {
#ifdef _WIN32
        block = _aligned_malloc(total, alignment);
#else
        if (posix_memalign(&block, alignment, total) != 0) {
            block = nullptr;
        }
#endif
    }
    if (block == nullptr) {
        inUse.fetch_sub(total, std::memory_order_relaxed);
        return nullptr;
    }
    char* start = static_cast<char*>(block) + header;
    reinterpret_cast<std::size_t*>(start)[-1] = total;
    return start;
}

void release(void* pointer, std::size_t alignment) noexcept {
    if (pointer == nullptr) {
        return;
    }
    const std::size_t header = alignment > kHeader ? alignment : kHeader;
    inUse.fetch_sub(reinterpret_cast<std::size_t*>(pointer)[-1], std::memory_order_relaxed);
    void* block = static_cast<char*>(pointer) - header;
#ifdef _WIN32
    if (header != kHeader) {
        _aligned_free(block);
        return;
    }
#endif
    std::free(block);
}

void* allocateOrThrow(std::size_t size, std::size_t alignment) {
    for (;;) {
        if (void* block = allocate(size == 0 ? 1 : size, alignment)) {
            return block;
        }
        // A block over the limit is refused at once; a real shortage goes
        // through the new-handler as the standard asks.
        std::new_handler handler = std::get_new_handler();
        if (handler == nullptr || size + kHeader > ceiling.load() - inUse.load()) {
            throw std::bad_alloc();
        }
        handler();
    }
}

}  // namespace

void* operator new(std::size_t size) {
    return allocateOrThrow(size, kHeader);
}
void* operator new[](std::size_t size) {
    return allocateOrThrow(size, kHeader);
}
void* operator new(std::size_t size, const std::nothrow_t&) noexcept {
    return allocate(size == 0 ? 1 : size, kHeader);
}
void* operator new[](std::size_t size, const std::nothrow_t&) noexcept {
    return allocate(size == 0 ? 1 : size, kHeader);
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
    release(pointer, kHeader);
}
void operator delete[](void* pointer) noexcept {
    release(pointer, kHeader);
}
void operator delete(void* pointer, std::size_t) noexcept {
    release(pointer, kHeader);
}
void operator delete[](void* pointer, std::size_t) noexcept {
    release(pointer, kHeader);
}
void operator delete(void* pointer, const std::nothrow_t&) noexcept {
    release(pointer, kHeader);
}
void operator delete[](void* pointer, const std::nothrow_t&) noexcept {
    release(pointer, kHeader);
}
void operator delete(void* pointer, std::align_val_t alignment) noexcept {
    release(pointer, static_cast<std::size_t>(alignment));
}
void operator delete[](void* pointer, std::align_val_t alignment) noexcept {
    release(pointer, static_cast<std::size_t>(alignment));
}
void operator delete(void* pointer, std::size_t, std::align_val_t alignment) noexcept {
    release(pointer, static_cast<std::size_t>(alignment));
}
void operator delete[](void* pointer, std::size_t, std::align_val_t alignment) noexcept {
    release(pointer, static_cast<std::size_t>(alignment));
}
void operator delete(void* pointer, std::align_val_t alignment, const std::nothrow_t&) noexcept {
    release(pointer, static_cast<std::size_t>(alignment));
}
void operator delete[](void* pointer, std::align_val_t alignment, const std::nothrow_t&) noexcept {
    release(pointer, static_cast<std::size_t>(alignment));
}

#endif
