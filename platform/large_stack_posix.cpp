/*
 * Starts and joins the thread with pthreads; when a setup step fails, handle_ stays empty and
 * wait() runs the work instead.
 */
#include <pthread.h>

#include <memory>
#include <utility>

#include "platform/large_stack.h"

namespace folimo::platform {

namespace {

void* runWork(void* work) {
    (*static_cast<const std::function<void()>*>(work))();
    return nullptr;
}

}  // namespace

struct StackThread::Handle {
    pthread_t thread;
};

// The thread is given the address of work_, so this object must stay in place until the join;
// hence no copying, and a destructor that waits.
StackThread::StackThread(std::size_t stackBytes, std::function<void()> work) : work_(std::move(work)) {
    pthread_attr_t attributes;
    if (pthread_attr_init(&attributes) != 0) {
        return;
    }
    auto handle = std::make_unique<Handle>();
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
