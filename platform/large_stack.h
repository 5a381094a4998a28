#pragma once
// Running a piece of work on a thread with a stack of a chosen size. Deep
// but bounded recursion in a library (walking a document's object graph)
// then has a known amount of stack to use, the same on every platform,
// instead of the main thread's (8 MiB on Linux, 1 or 2 MiB on Windows).

#include <cstddef>
#include <functional>
#include <memory>

namespace folimo::platform {

// Runs `work` on a new thread whose stack reserves `stackBytes`, and waits
// for it. When no such thread can be made, runs `work` on the calling
// thread. `work` must not throw.
void runWithStack(std::size_t stackBytes, const std::function<void()>& work);

// `work` started on a thread of its own whose stack reserves `stackBytes`,
// running while the caller goes on; wait() waits for it to end. When no such
// thread can be made, wait() runs `work` on the calling thread instead.
// `work` must not throw. The destructor waits.
class StackThread {
  public:
    StackThread(std::size_t stackBytes, std::function<void()> work);
    ~StackThread();
    StackThread(const StackThread&) = delete;
    StackThread& operator=(const StackThread&) = delete;

    void wait();
    // Whether the work runs on a thread of its own (else wait() runs it).
    bool running() const { return handle_ != nullptr; }

  private:
    struct Handle;
    static void join(Handle& handle);

    std::function<void()> work_;
    std::unique_ptr<Handle> handle_;  // none when the thread could not be made
    bool done_ = false;
};

}  // namespace folimo::platform
