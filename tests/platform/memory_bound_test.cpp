// The machine's memory bound in a 32-bit process: memory counted up to it
// fits in the address space, so a merge that needs more fails by the count,
// with the out-of-memory text, before the address space runs out.

#include <gtest/gtest.h>

#include <cstddef>
#include <limits>
#include <new>
#include <string>

#include "platform/memory_limit.h"

namespace folimo::platform {
namespace {

TEST(MachineMemoryBound, CountedUpToItFitsInTheAddressSpace) {
    if (sizeof(void*) > 4) {
        GTEST_SKIP() << "a 64-bit address space bounds nothing";
    }
    if (!memoryLimitEnforced()) {
        GTEST_SKIP() << "nothing is counted under a sanitizer";
    }
    const std::size_t bound = machineMemoryBound();
    // Blocks of each kind the engine makes: many small objects (whose heap
    // takes more than they ask for) and buffers. Each holds the address of
    // the one before, so that keeping them takes nothing besides; the rest
    // of a block is never written, so that it takes address space but
    // hardly any memory.
    for (const std::size_t blockBytes : {std::size_t{24}, std::size_t{1} << 20}) {
        SCOPED_TRACE(std::to_string(blockBytes) + "-byte blocks up to " + std::to_string(bound >> 20) +
                     " MiB");
        void* last = nullptr;
        bool refused = false;
        std::size_t reached = 0;
        {
            MemoryLimit limit(std::numeric_limits<std::size_t>::max(), bound);
            try {
                for (;;) {
                    void* block = ::operator new(blockBytes);
                    *static_cast<void**>(block) = last;
                    last = block;
                }
            } catch (const std::bad_alloc&) {
            }
            refused = limit.exceeded();
            reached = memoryInUse();
        }
        while (last != nullptr) {
            void* before = *static_cast<void**>(last);
            ::operator delete(last);
            last = before;
        }
        EXPECT_TRUE(refused) << "the address space ran out after " << (reached >> 20)
                             << " MiB, before the count reached its bound";
        EXPECT_GT(reached, bound - bound / 16) << "refused long before the bound";
    }
}

}  // namespace
}  // namespace folimo::platform
