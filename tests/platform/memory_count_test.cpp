// The count of memory in use: whatever form of operator new takes a block
// and whatever form of delete gives it back, the count returns to where it
// was, so that a long merge neither drifts towards its limit nor away from it.

#include <gtest/gtest.h>

#include <cstddef>
#include <cstdint>
#include <new>
#include <string>
#include <vector>

#include "platform/memory_limit.h"

namespace folimo::platform {
namespace {

struct Form {
    const char* name;
    void* (*take)(std::size_t);
    void (*give)(void*, std::size_t);
};

constexpr std::align_val_t kWide{64};

const Form kForms[] = {
    {"new, delete", [](std::size_t n) { return ::operator new(n); },
     [](void* p, std::size_t) { ::operator delete(p); }},
    {"new, sized delete", [](std::size_t n) { return ::operator new(n); },
     [](void* p, std::size_t n) { ::operator delete(p, n); }},
    {"new, nothrow delete", [](std::size_t n) { return ::operator new(n); },
     [](void* p, std::size_t) { ::operator delete(p, std::nothrow); }},
    {"nothrow new, delete", [](std::size_t n) { return ::operator new(n, std::nothrow); },
     [](void* p, std::size_t) { ::operator delete(p); }},
    {"new[], delete[]", [](std::size_t n) { return ::operator new[](n); },
     [](void* p, std::size_t) { ::operator delete[](p); }},
    {"new[], sized delete[]", [](std::size_t n) { return ::operator new[](n); },
     [](void* p, std::size_t n) { ::operator delete[](p, n); }},
    {"nothrow new[], nothrow delete[]", [](std::size_t n) { return ::operator new[](n, std::nothrow); },
     [](void* p, std::size_t) { ::operator delete[](p, std::nothrow); }},
    {"aligned new, aligned delete", [](std::size_t n) { return ::operator new(n, kWide); },
     [](void* p, std::size_t) { ::operator delete(p, kWide); }},
    {"aligned new, sized aligned delete", [](std::size_t n) { return ::operator new(n, kWide); },
     [](void* p, std::size_t n) { ::operator delete(p, n, kWide); }},
    {"aligned nothrow new, aligned nothrow delete",
     [](std::size_t n) { return ::operator new(n, kWide, std::nothrow); },
     [](void* p, std::size_t) { ::operator delete(p, kWide, std::nothrow); }},
    {"aligned new[], sized aligned delete[]", [](std::size_t n) { return ::operator new[](n, kWide); },
     [](void* p, std::size_t n) { ::operator delete[](p, n, kWide); }},
    {"aligned nothrow new[], aligned nothrow delete[]",
     [](std::size_t n) { return ::operator new[](n, kWide, std::nothrow); },
     [](void* p, std::size_t) { ::operator delete[](p, kWide, std::nothrow); }},
};

// Every size up to past the largest small block, then larger blocks in
// steps that miss every size class's edge.
std::vector<std::size_t> sizes() {
    std::vector<std::size_t> all;
    for (std::size_t n = 0; n <= 40000; ++n) {
        all.push_back(n);
    }
    for (std::size_t n = 40000; n <= (std::size_t{4} << 20); n += 40000 + 4093) {
        all.push_back(n);
    }
    return all;
}

TEST(MemoryCount, EveryFormOfNewAndDeleteGivesBackWhatItTook) {
    if (!memoryLimitEnforced()) {
        GTEST_SKIP() << "nothing is counted under a sanitizer";
    }
    const std::vector<std::size_t> all = sizes();
    // The last few blocks are held, so that a free does not meet its
    // allocation's block again at once; few, so that a 32-bit process has
    // the room.
    constexpr std::size_t kHeld = 16;
    // The count reads no lower than nothing: held, this lets a count that
    // falls below where it started be seen.
    const std::vector<char> ballast(std::size_t{64} << 20);
    for (const Form& form : kForms) {
        SCOPED_TRACE(form.name);
        const auto start = static_cast<std::int64_t>(memoryInUse());
        // A drift of a single byte a block adds up over the rounds to more
        // than the count lags behind (a quarter mebibyte for each thread).
        for (int round = 0; round < 32; ++round) {
            void* held[kHeld] = {};
            for (std::size_t i = 0; i < all.size() + kHeld; ++i) {
                if (i >= kHeld) {
                    form.give(held[i % kHeld], all[i - kHeld]);
                }
                if (i < all.size()) {
                    held[i % kHeld] = form.take(all[i]);
                    ASSERT_NE(held[i % kHeld], nullptr);
                }
            }
        }
        const auto end = static_cast<std::int64_t>(memoryInUse());
        EXPECT_LT(end - start, 512 * 1024) << "counted more than was freed";
        EXPECT_GT(end - start, -512 * 1024) << "freed more than was counted";
    }
}

TEST(MemoryCount, HeldBlocksAreCountedAsTheyAreTaken) {
    if (!memoryLimitEnforced()) {
        GTEST_SKIP() << "nothing is counted under a sanitizer";
    }
    // Small blocks whose count the size alone tells, and larger ones whose
    // count the allocator is asked for: 32 MiB of each is seen in the count.
    for (const std::size_t bytes : {std::size_t{24}, std::size_t{100000}}) {
        SCOPED_TRACE(std::to_string(bytes) + "-byte blocks");
        const std::size_t count = (std::size_t{32} << 20) / bytes;
        std::vector<void*> held;
        held.reserve(count);
        const std::size_t before = memoryInUse();
        for (std::size_t i = 0; i < count; ++i) {
            held.push_back(::operator new(bytes));
        }
        const std::size_t during = memoryInUse();
        for (void* block : held) {
            ::operator delete(block, bytes);
        }
        EXPECT_GE(during - before, count * bytes - (std::size_t{1} << 20));
        EXPECT_LE(during - before, count * bytes * 2);
    }
}

}  // namespace
}  // namespace folimo::platform
