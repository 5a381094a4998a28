/*
 * Measures the address space the process may still reserve and runs work on a pthread with the
 * asked stack size. The constructor fills handle_ only once the thread exists. When the start
 * fails it stays empty, and wait() runs the work on the caller's thread.
 */
#include <pthread.h>
#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <limits>
#include <memory>
#include <utility>

#include "platform/large_stack.h"

namespace folimo::platform {

namespace {

void* runWork(void* work) {
    (*static_cast<const std::function<void()>*>(work))();
    return nullptr;
}

// Bytes of address space the process holds (0 where the system does not say).
std::uint64_t addressSpaceHeld() {
    unsigned long pages = 0;
    std::FILE* statm = std::fopen("/proc/self/statm", "r");
    if (statm != nullptr) {
        // The first field is the mapped size in pages; unreadable, it counts as nothing held.
        if (std::fscanf(statm, "%lu", &pages) != 1) {
            pages = 0;
        }
        std::fclose(statm);
    }
    const long pageSize = ::sysconf(_SC_PAGESIZE);
    return pageSize > 0 ? static_cast<std::uint64_t>(pages) * static_cast<std::uint64_t>(pageSize) : 0;
}

}  // namespace

std::size_t addressSpaceLeft() {
    const std::size_t unlimited = std::numeric_limits<std::size_t>::max();
    struct rlimit limit {};
    std::uint64_t most = unlimited;  // a 32-bit process's whole address space
    if (::getrlimit(RLIMIT_AS, &limit) == 0 && limit.rlim_cur != RLIM_INFINITY) {
        most = std::min<std::uint64_t>(most, limit.rlim_cur);
    } else if (sizeof(void*) > 4) {
        return unlimited;
    }
    const std::uint64_t held = addressSpaceHeld();
    // Holding more than the limit, as after it was lowered, gives 0 rather than a wrapped
    // difference.
    return static_cast<std::size_t>(most > held ? most - held : 0);
}

struct StackThread::Handle {
    pthread_t thread;
};

StackThread::StackThread(std::size_t stackBytes, std::function<void()> work) : work_(std::move(work)) {
    pthread_attr_t attributes;
    if (stackBytes == 0 || pthread_attr_init(&attributes) != 0) {
        return;
    }
    // Allocated before the start: failing afterwards would leave a running thread that nothing
    // joins.
    auto handle = std::make_unique<Handle>();
    // The thread reads work_ in place, so this object must outlive it, which the destructor's
    // wait() ensures.
    if (pthread_attr_setstacksize(&attributes, stackBytes) == 0 &&
        pthread_create(&handle->thread, &attributes, runWork, &work_) == 0) {
        handle_ = std::move(handle);
    }
    pthread_attr_destroy(&attributes);
}

StackThread::~StackThread() {
    wait();
}

void StackThread::join(Handle& handle) {
    pthread_join(handle.thread, nullptr);
}

}  // namespace folimo::platform
