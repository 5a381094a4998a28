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

void runWithStack(std::size_t stackBytes, const std::function<void()>& work) {
    pthread_attr_t attributes;
    pthread_t thread;
    bool started = pthread_attr_init(&attributes) == 0;
    if (started) {
        started =
            pthread_attr_setstacksize(&attributes, stackBytes) == 0 &&
            pthread_create(&thread, &attributes, runWork, const_cast<std::function<void()>*>(&work)) == 0;
        pthread_attr_destroy(&attributes);
    }
    if (!started) {
        work();
        return;
    }
    pthread_join(thread, nullptr);
}

struct StackThread::Handle {
    pthread_t thread;
};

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

void StackThread::wait() {
    if (done_) {
        return;
    }
    done_ = true;
    if (handle_) {
        pthread_join(handle_->thread, nullptr);
    } else {
        work_();
    }
}

}  // namespace folimo::platform
