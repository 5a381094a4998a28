// The stacks of the merge and its reading threads are sized from the address
// space left, so that under a limit they leave the heap its room.

#include "platform/large_stack.h"

#include <gtest/gtest.h>

#include <cstddef>
#include <limits>
#include <thread>

namespace folimo::test {
namespace {

constexpr std::size_t kMiB = std::size_t{1} << 20;

TEST(LargeStack, StacksShrinkAndHelpersGoBeforeTheHeapRunsShort) {
    struct Case {
        const char* name;
        std::size_t left;
        std::size_t heap;
        std::size_t stackBytes;
        std::size_t helpers;
    };
    const std::size_t unlimited = std::numeric_limits<std::size_t>::max();
    const Case cases[] = {
        {"nothing limits", unlimited, 3072 * kMiB, 256 * kMiB, 2},
        {"more left than the heap may take", 4000 * kMiB, 1536 * kMiB, 256 * kMiB, 2},
        // An eighth of what the heap's first 256 MiB leaves, shared by three.
        {"a tight limit", 800 * kMiB, 3072 * kMiB, 544 * kMiB / 8 / 3, 2},
        {"no room for a helper's least stack", 500 * kMiB, 3072 * kMiB, 244 * kMiB / 8, 0},
        {"no room for the work's own: the caller's thread", 300 * kMiB, 3072 * kMiB, 0, 0},
        {"what a small heap leaves", 100 * kMiB, 50 * kMiB, 50 * kMiB / 3, 2},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const platform::StackPlan plan = platform::planStacks(256 * kMiB, 16 * kMiB, 2, c.left, c.heap);
        EXPECT_EQ(plan.stackBytes, c.stackBytes);
        EXPECT_EQ(plan.helpers, c.helpers);
    }
}

TEST(LargeStack, NoStackRunsTheWorkOnTheCallersThread) {
    std::thread::id ranOn;
    platform::runWithStack(0, [&] { ranOn = std::this_thread::get_id(); });
    EXPECT_EQ(ranOn, std::this_thread::get_id());
    platform::runWithStack(1 * kMiB, [&] { ranOn = std::this_thread::get_id(); });
    EXPECT_NE(ranOn, std::this_thread::get_id());
}

}  // namespace
}  // namespace folimo::test
