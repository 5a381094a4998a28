#include <signal.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstring>
#include <mutex>

#include "platform/interrupt_removal.h"

namespace folimo::platform {
namespace {

// The handler may run at any moment on any thread, so the paths live in
// fixed storage and a slot is read only while it says it is complete.
enum SlotState : int { kFree, kFilling, kArmed };

struct Slot {
    std::atomic<int> state{kFree};
    char path[4096];
};

constexpr int kSlots = 8;
Slot slots[kSlots];
static_assert(std::atomic<int>::is_always_lock_free, "the signal handler reads these");

constexpr int kSignals[] = {SIGINT, SIGTERM, SIGHUP};

// Only async-signal-safe calls: unlink, then the signal again with its
// default action (SA_RESETHAND restored it), delivered once we return.
void removeAndEnd(int signal) {
    const int savedErrno = errno;
    for (Slot& slot : slots) {
        if (slot.state.load() == kArmed) {
            ::unlink(slot.path);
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
    static std::once_flag installed;
    std::call_once(installed, installHandlers);
    if (path.size() >= sizeof(Slot::path)) {
        return -1;
    }
    for (int i = 0; i < kSlots; ++i) {
        int expected = kFree;
        if (slots[i].state.compare_exchange_strong(expected, kFilling)) {
            std::memcpy(slots[i].path, path.c_str(), path.size() + 1);
            slots[i].state.store(kArmed);
            return i;
        }
    }
    return -1;
}

void forgetRemovalOnInterrupt(int registration) {
    if (registration >= 0 && registration < kSlots) {
        slots[registration].state.store(kFree);
    }
}

}  // namespace folimo::platform
