#include <fcntl.h>
#include <sched.h>
#include <signal.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstring>
#include <mutex>

#include "platform/interrupt_removal.h"

namespace folimo::platform {
namespace {

// The handler may run at any moment on any thread, so the names live in
// fixed storage and a slot is read only while it says it is complete. A
// handler takes the slot before it uses the folder's descriptor, so that the
// descriptor is not closed (and its number given to another file) meanwhile.
enum SlotState : int { kFree, kFilling, kArmed, kRemoving };

struct Slot {
    std::atomic<int> state{kFree};
    int folder = AT_FDCWD;
    char name[4096];  // a path when folder is AT_FDCWD
};

constexpr int kSlots = 8;
Slot slots[kSlots];
static_assert(std::atomic<int>::is_always_lock_free, "the signal handler reads these");

constexpr int kSignals[] = {SIGINT, SIGTERM, SIGHUP};

// Only async-signal-safe calls: unlinkat relative to the folder (which may
// have been renamed since), then the signal again with its default action
// (SA_RESETHAND restored it), delivered once we return.
void removeAndEnd(int signal) {
    const int savedErrno = errno;
    for (Slot& slot : slots) {
        int expected = kArmed;
        if (slot.state.compare_exchange_strong(expected, kRemoving)) {
            ::unlinkat(slot.folder, slot.name, 0);
        }
    }
    ::raise(signal);
    errno = savedErrno;
}

void installHandlers() {
    for (int signal : kSignals) {
        struct sigaction current {};
        if (::sigaction(signal, nullptr, &current) != 0 || (current.sa_flags & SA_SIGINFO) != 0 ||
            current.sa_handler != SIG_DFL) {
            continue;
        }
        struct sigaction ours {};
        ours.sa_handler = removeAndEnd;
        sigfillset(&ours.sa_mask);
        ours.sa_flags = SA_RESETHAND;
        ::sigaction(signal, &ours, nullptr);
    }
}

}  // namespace

int removeOnInterrupt(const std::string& path) {
    return removeOnInterrupt(AT_FDCWD, path);
}

int removeOnInterrupt(int folder, const std::string& name) {
    static std::once_flag installed;
    std::call_once(installed, installHandlers);
    if ((folder < 0 && folder != AT_FDCWD) || name.size() >= sizeof(Slot::name)) {
        return -1;
    }
    for (int i = 0; i < kSlots; ++i) {
        int expected = kFree;
        if (slots[i].state.compare_exchange_strong(expected, kFilling)) {
            slots[i].folder = folder;
            std::memcpy(slots[i].name, name.c_str(), name.size() + 1);
            slots[i].state.store(kArmed);
            return i;
        }
    }
    return -1;
}

void forgetRemovalOnInterrupt(int registration) {
    if (registration < 0 || registration >= kSlots) {
        return;
    }
    for (;;) {
        int expected = kArmed;
        if (slots[registration].state.compare_exchange_strong(expected, kFree) || expected != kRemoving) {
            return;
        }
        // A handler on another thread is removing the file and the process
        // ends as soon as it is done: the folder must stay open till then.
        ::sched_yield();
    }
}

}  // namespace folimo::platform
