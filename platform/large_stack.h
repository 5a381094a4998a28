#pragma once
// Running a piece of work on a thread with a stack of a chosen size. Deep
// but bounded recursion in a library (walking a document's object graph)
// then has a known amount of stack to use, the same on every platform,
// instead of the main thread's (8 MiB on Linux, 1 or 2 MiB on Windows).

#include <cstddef>
#include <functional>
#include <memory>

namespace folimo::platform {

// Bytes of address space the process may still reserve: what its limit
// (RLIMIT_AS on POSIX) leaves beside what it holds, within what its address
// space has free; the largest size_t when nothing limits it.
std::size_t addressSpaceLeft();

// The stacks of a piece of work and of up to `helpers` threads beside it,
// each wanting `wanted` bytes and needing at least `least`, when `left` bytes
// of address space are left and the heap may take up to `heap`. Stacks are
// reserved whole, so under a limit on the address space they take room the
// heap needs (and each thread more for its allocator's own blocks): together
// they get what the heap's bound leaves, or an eighth of what is left beyond
// the heap's first 256 MiB when that is more. Helpers are given up before a stack is made smaller than
// `least`; when not even the work's own stack fits, its stack is 0: the work
// runs on the caller's thread (runWithStack does so), whose stack grows as used.
struct StackPlan {
    std::size_t stackBytes = 0;  // for each thread
    std::size_t helpers = 0;
};
StackPlan planStacks(std::size_t wanted, std::size_t least, std::size_t helpers, std::size_t left,
                     std::size_t heap);

// Runs `work` on a new thread whose stack reserves `stackBytes`, and waits
// for it. When no such thread can be made, or `stackBytes` is 0, runs `work`
// on the calling thread. `work` must not throw.
void runWithStack(std::size_t stackBytes, const std::function<void()>& work);

// `work` started on a thread of its own whose stack reserves `stackBytes`,
// running while the caller goes on; wait() waits for it to end. When no such
// thread can be made (or `stackBytes` is 0), wait() runs `work` on the
// calling thread instead.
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
