/*
 * Starts and joins the thread with the Windows API; when none can be made, handle_ stays empty and
 * wait() runs the work instead.
 */
#include <windows.h>

#include <process.h>

#include <memory>
#include <utility>

#include "platform/large_stack.h"

namespace folimo::platform {

namespace {

unsigned __stdcall runWork(void* work) {
    (*static_cast<const std::function<void()>*>(work))();
    return 0;
}

}  // namespace

struct StackThread::Handle {
    HANDLE thread;
};

StackThread::StackThread(std::size_t stackBytes, std::function<void()> work) : work_(std::move(work)) {
    // The flag makes stackBytes the reserved size; without it, that would be the size committed at
    // the start.
    const auto thread =
        reinterpret_cast<HANDLE>(_beginthreadex(nullptr, static_cast<unsigned>(stackBytes), runWork, &work_,
                                                STACK_SIZE_PARAM_IS_A_RESERVATION, nullptr));
    if (thread != nullptr) {
        handle_ = std::make_unique<Handle>(Handle{thread});
    }
}

StackThread::~StackThread() {
    wait();
}

void StackThread::join(Handle& handle) {
    WaitForSingleObject(handle.thread, INFINITE);
    // _beginthreadex leaves its handle to the caller to close, and the wait above still needs it.
    CloseHandle(handle.thread);
}

}  // namespace folimo::platform
