#include <pthread.h>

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

}  // namespace folimo::platform
