#pragma once
// The table of files that an interruption removes, shared by each system's
// handler (interrupt_removal_*.cpp). A handler may run at any moment on any
// thread while the merge goes on, so what it removes lives in fixed storage
// and a slot is read only while it says it is complete.

#include <atomic>

namespace folimo::platform {

template <typename Target, int kCount>
class InterruptSlots {
  public:
    // Takes a free slot and fills it by `fill(Target&)`; the slot's number,
    // or -1 when every slot is taken.
    template <typename Fill>
    int arm(Fill fill) {
        for (int i = 0; i < kCount; ++i) {
            int expected = kFree;
            if (slots_[i].state.compare_exchange_strong(expected, kFilling)) {
                fill(slots_[i].target);
                slots_[i].state.store(kArmed);
                return i;
            }
        }
        return -1;
    }

    // In a handler after which the process may go on: `act(const Target&)`
    // on each complete slot, which stays armed.
    template <typename Act>
    void eachArmed(Act act) {
        for (Slot& slot : slots_) {
            if (slot.state.load() == kArmed) {
                act(slot.target);
            }
        }
    }

    // In a handler after which the process ends: each complete slot is taken
    // for good before `act(const Target&)` on it, so that what it names (a
    // folder's descriptor) is not let go meanwhile.
    template <typename Act>
    void takeEachArmed(Act act) {
        for (Slot& slot : slots_) {
            int expected = kArmed;
            if (slot.state.compare_exchange_strong(expected, kTaken)) {
                act(slot.target);
            }
        }
    }

    // Frees slot `registration`; -1 (or any number of no slot) is ignored.
    // While a handler has taken it, calls `wait()` again and again: the
    // process ends as soon as that handler is done.
    template <typename Wait>
    void disarm(int registration, Wait wait) {
        if (registration < 0 || registration >= kCount) {
            return;
        }
        for (;;) {
            int expected = kArmed;
            if (slots_[registration].state.compare_exchange_strong(expected, kFree) || expected != kTaken) {
                return;
            }
            wait();
        }
    }

  private:
    enum State : int { kFree, kFilling, kArmed, kTaken };
    struct Slot {
        std::atomic<int> state{kFree};
        Target target;
    };
    static_assert(std::atomic<int>::is_always_lock_free, "handlers read the states");

    Slot slots_[kCount];
};

}  // namespace folimo::platform
