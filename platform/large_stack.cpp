/*
 * Divides the address space left among thread stacks, and ends each StackThread by joining its
 * thread or, when none was started, running the work on the caller's.
 */
#include "platform/large_stack.h"

#include <algorithm>
#include <limits>

namespace folimo::platform {

StackPlan planStacks(std::size_t wanted, std::size_t least, std::size_t helpers, std::size_t left,
                     std::size_t heap) {
    const std::size_t unlimited = std::numeric_limits<std::size_t>::max();
    // The heap keeps the first 256 MiB of what is left and seven eighths of the rest.
    constexpr std::size_t kHeapFirst = std::size_t{256} << 20;
    const std::size_t room = left == unlimited ? unlimited
                                               : std::max(left > kHeapFirst ? (left - kHeapFirst) / 8 : 0,
                                                          left > heap ? left - heap : 0);
    // With 512 MiB of room, a least of 200 and three helpers, the shares tried are 128, about 170
    // and 256 MiB: one helper stays.
    for (std::size_t beside = helpers + 1; beside-- > 0;) {
        const std::size_t share = room / (beside + 1);
        if (share >= least) {
            return {std::min(wanted, share), beside};
        }
    }
    return {0, 0};
}

void runWithStack(std::size_t stackBytes, const std::function<void()>& work) {
    StackThread thread(stackBytes, work);
    thread.wait();
}

void StackThread::wait() {
    if (done_) {
        return;
    }
    // Set first, so the destructor's wait() neither joins nor runs anything twice.
    done_ = true;
    if (handle_) {
        join(*handle_);
    } else {
        work_();
    }
}

}  // namespace folimo::platform
