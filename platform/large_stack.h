#pragma once
// Running a piece of work on a thread with a stack of a chosen size. Deep
// but bounded recursion in a library (walking a document's object graph)
// then has a known amount of stack to use, the same on every platform,
// instead of the main thread's (8 MiB on Linux, 1 or 2 MiB on Windows).

#include <cstddef>
#include <functional>

namespace folimo::platform {

// Runs `work` on a new thread whose stack reserves `stackBytes`, and waits
// for it. When no such thread can be made, runs `work` on the calling
// thread. `work` must not throw.
void runWithStack(std::size_t stackBytes, const std::function<void()>& work);

}  // namespace folimo::platform
