/*
 * Remembers the last progress asked for and sends it to the taskbar's COM object through apply(),
 * on each change and again when the button is remade.
 */
#include "dialog/win32/taskbar_progress.h"

#include <algorithm>

namespace folimo::dialog {

TaskbarProgress::TaskbarProgress(HWND window, const CLSID& from) : window_(window) {
    void* made = nullptr;
    if (SUCCEEDED(::CoCreateInstance(from, nullptr, CLSCTX_INPROC_SERVER, IID_ITaskbarList3, &made)) &&
        made != nullptr) {
        list_ = static_cast<ITaskbarList3*>(made);
        // The object must be initialised before its other methods are used; on failure the null
        // pointer makes apply() return early.
        if (FAILED(list_->HrInit())) {
            list_->Release();
            list_ = nullptr;
        }
    }
}

TaskbarProgress::~TaskbarProgress() {
    if (list_ != nullptr) {
        list_->Release();
    }
}

void TaskbarProgress::show(std::int64_t value, std::int64_t max) {
    max_ = static_cast<ULONGLONG>(std::max<std::int64_t>(max, 1));
    // Needs max_ set first. Negatives are raised to 0 before the cast, which would make them huge:
    // show(-5, 0) stores 0 of 1, show(7, 5) stores 5 of 5.
    value_ = std::min(static_cast<ULONGLONG>(std::max<std::int64_t>(value, 0)), max_);
    showing_ = true;
    apply();
}

void TaskbarProgress::clear() {
    showing_ = false;
    apply();
}

UINT TaskbarProgress::buttonCreatedMessage() {
    static const UINT message = ::RegisterWindowMessageW(L"TaskbarButtonCreated");
    return message;
}

void TaskbarProgress::buttonCreated() {
    // Sends the stored state, so a cleared button stays cleared.
    apply();
}

// The taskbar's answers are not acted on: its progress adds to the dialog,
// and the dialog goes on the same without it.
void TaskbarProgress::apply() {
    if (list_ == nullptr) {
        return;
    }
    if (showing_) {
        (void)list_->SetProgressState(window_, TBPF_NORMAL);
        (void)list_->SetProgressValue(window_, value_, max_);
    } else {
        (void)list_->SetProgressState(window_, TBPF_NOPROGRESS);
    }
}

}  // namespace folimo::dialog
