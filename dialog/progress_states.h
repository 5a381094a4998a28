#pragma once
// The progress dialog's state table, shared by every backend so that all of
// them answer set text / set value / close the same way.

#include <cstdint>

#include "dialog/dialogs.h"

namespace folimo::dialog {

class ProgressStates {
  public:
    enum class State { Running, Complete, EndedByUser, EndedByOk, Closed };

    explicit ProgressStates(std::int64_t maxValue) : max_(maxValue) {}

    State state() const { return state_; }
    bool okEnabled() const { return state_ == State::Complete; }
    // True while the window shows and updates should be applied.
    bool open() const { return state_ == State::Running || state_ == State::Complete; }

    // What set text / set value return, and whether to apply the change.
    Status updateOutcome() const {
        if (open() || state_ == State::EndedByOk) {
            return std::nullopt;
        }
        return canceled();
    }
    // Records a value that was applied: at or above the maximum completes.
    void valueApplied(std::int64_t value) {
        if (state_ == State::Running && value >= max_) {
            state_ = State::Complete;
        }
    }
    // The user's close box or Esc, in running or complete.
    void userClosed() {
        if (open()) {
            state_ = State::EndedByUser;
        }
    }
    // The enabled OK button.
    void userPressedOk() {
        if (state_ == State::Complete) {
            state_ = State::EndedByOk;
        }
    }
    // close(): returns whether a window must still be taken down.
    bool closeRequested() {
        bool wasOpen = open();
        if (wasOpen) {
            state_ = State::Closed;
        }
        return wasOpen;
    }

  private:
    std::int64_t max_;
    State state_ = State::Running;
};

}  // namespace folimo::dialog
