#include <windows.h>

#include <atomic>
#include <cwchar>
#include <mutex>

#include "platform/file_api_path_win32.h"
#include "platform/interrupt_removal.h"

namespace folimo::platform {
namespace {

// The console handler runs on a thread of its own while the merge goes on,
// so the paths live in fixed storage and a slot is read only while it says
// it is complete.
enum SlotState : int { kFree, kFilling, kArmed };

struct Slot {
    std::atomic<int> state{kFree};
    wchar_t path[32768];
};

constexpr int kSlots = 4;
Slot slots[kSlots];

// Deleting a file that is still open (with FILE_SHARE_DELETE) removes it as
// the process's handles close; FALSE lets the default handling end the
// process as before.
BOOL WINAPI removeOnConsoleEvent(DWORD) {
    for (Slot& slot : slots) {
        if (slot.state.load() == kArmed) {
            ::DeleteFileW(slot.path);
        }
    }
    return FALSE;
}

}  // namespace

int removeOnInterrupt(const std::string& path) {
    static std::once_flag installed;
    std::call_once(installed, [] { ::SetConsoleCtrlHandler(removeOnConsoleEvent, TRUE); });
    std::wstring wide = fileApiPath(path);
    if (wide.size() >= sizeof(Slot::path) / sizeof(wchar_t)) {
        return -1;
    }
    for (int i = 0; i < kSlots; ++i) {
        int expected = kFree;
        if (slots[i].state.compare_exchange_strong(expected, kFilling)) {
            std::wmemcpy(slots[i].path, wide.c_str(), wide.size() + 1);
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
