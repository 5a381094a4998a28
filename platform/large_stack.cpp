/*
 * Does the waiting for StackThread on all platforms: joins the thread, or runs the work here
 * without one.
 */
#include "platform/large_stack.h"

namespace folimo::platform {

void runWithStack(std::size_t stackBytes, const std::function<void()>& work) {
    StackThread thread(stackBytes, work);
    thread.wait();
}

void StackThread::wait() {
    if (done_) {
        return;
    }
    // Makes the destructor's wait() harmless after a caller's own, as a thread must not be joined
    // twice.
    done_ = true;
    if (handle_) {
        join(*handle_);
    } else {
        work_();
    }
}

}  // namespace folimo::platform
