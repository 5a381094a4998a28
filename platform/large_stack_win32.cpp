/*
 * Asks Windows for the free address space and runs work on a thread with the asked stack
 * reservation, whose handle stays open until join() has waited.
 */
#include <windows.h>

#include <process.h>

#include <algorithm>
#include <limits>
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

std::size_t addressSpaceLeft() {
    MEMORYSTATUSEX status{};
    // The call fails unless the structure's size is set first.
    status.dwLength = sizeof status;
    if (!::GlobalMemoryStatusEx(&status)) {
        return std::numeric_limits<std::size_t>::max();
    }
    // What the process's own address space has free: about 2 GiB in all for
    // a 32-bit program, terabytes for a 64-bit one.
    return static_cast<std::size_t>(
        std::min<DWORDLONG>(status.ullAvailVirtual, std::numeric_limits<std::size_t>::max()));
}

struct StackThread::Handle {
    HANDLE thread;
};

StackThread::StackThread(std::size_t stackBytes, std::function<void()> work) : work_(std::move(work)) {
    if (stackBytes == 0) {
        return;
    }
    // Without the flag the size would be committed at the start, not just reserved. A failed start
    // gives 0, so handle_ stays empty and wait() runs the work.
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
    // The handle outlives the thread it stands for, so it is closed here, after the wait.
    CloseHandle(handle.thread);
}

}  // namespace folimo::platform
