#include <fcntl.h>
#include <sched.h>
#include <signal.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <mutex>

#include "platform/interrupt_removal.h"
#include "platform/interrupt_slots.h"

namespace folimo::platform {
namespace {

// A handler takes a slot before it uses the folder's descriptor, so that the
// descriptor is not closed (and its number given to another file) meanwhile.
struct Target {
    int folder = AT_FDCWD;
    char name[4096];  // a path when folder is AT_FDCWD
};

InterruptSlots<Target, 8> slots;

constexpr int kSignals[] = {SIGINT, SIGTERM, SIGHUP};

// Only async-signal-safe calls: unlinkat relative to the folder (which may
// have been renamed since), then the signal again with its default action
// (SA_RESETHAND restored it), delivered once we return.
void removeAndEnd(int signal) {
    const int savedErrno = errno;
    slots.takeEachArmed([](const Target& target) { ::unlinkat(target.folder, target.name, 0); });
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
    if ((folder < 0 && folder != AT_FDCWD) || name.size() >= sizeof(Target::name)) {
        return -1;
    }
    return slots.arm([&](Target& target) {
        target.folder = folder;
        std::memcpy(target.name, name.c_str(), name.size() + 1);
    });
}

void forgetRemovalOnInterrupt(int registration) {
    // A handler on another thread is removing the file and the process ends
    // as soon as it is done: the folder must stay open till then.
    slots.disarm(registration, [] { ::sched_yield(); });
}

}  // namespace folimo::platform
