#pragma once
// The progress of a window's taskbar button (Windows 7 and later). It is the
// taskbar's, not the dialog's: a long last step leaves the dialog's bar and
// text as they are, and the button shows the same progress where the user
// looks when the dialog is covered. Where the taskbar offers no such object
// (older systems, wine without it), every call does nothing.

#include <windows.h>

#include <shobjidl.h>

#include <cstdint>

namespace folimo::dialog {

class TaskbarProgress {
  public:
    // For the window's button, from the taskbar's object of class `from`.
    // COM must be set up on this thread; without it, nothing is connected.
    explicit TaskbarProgress(HWND window, const CLSID& from = CLSID_TaskbarList);
    ~TaskbarProgress();
    TaskbarProgress(const TaskbarProgress&) = delete;
    TaskbarProgress& operator=(const TaskbarProgress&) = delete;

    // Whether the taskbar's object was made.
    bool connected() const { return list_ != nullptr; }

    // The normal state at value of max (a value beyond max shows full).
    void show(std::int64_t value, std::int64_t max);
    // No progress on the button.
    void clear();
    // The message that the taskbar sends a window when its button is made
    // (again, after the taskbar restarts); the state is given again then,
    // as calls before it may be lost.
    static UINT buttonCreatedMessage();
    void buttonCreated();

  private:
    void apply();

    HWND window_;
    ITaskbarList3* list_ = nullptr;
    bool showing_ = false;
    ULONGLONG value_ = 0;
    ULONGLONG max_ = 0;
};

}  // namespace folimo::dialog
