#include <windows.h>

#include <cwchar>
#include <mutex>

#include "platform/file_api_path_win32.h"
#include "platform/interrupt_removal.h"
#include "platform/interrupt_slots.h"

namespace folimo::platform {
namespace {

// The console handler runs on a thread of its own while the merge goes on.
struct Target {
    wchar_t path[32768];
};

InterruptSlots<Target, 4> slots;

// Deleting a file that is still open (with FILE_SHARE_DELETE) removes it as
// the process's handles close; FALSE lets the default handling end the
// process as before.
BOOL WINAPI removeOnConsoleEvent(DWORD) {
    // Left armed: a handler installed before ours may yet keep the process going.
    slots.eachArmed([](const Target& target) { ::DeleteFileW(target.path); });
    return FALSE;
}

}  // namespace

int removeOnInterrupt(const std::string& path) {
    static std::once_flag installed;
    std::call_once(installed, [] { ::SetConsoleCtrlHandler(removeOnConsoleEvent, TRUE); });
    std::wstring wide = fileApiPath(path);
    if (wide.size() >= sizeof(Target::path) / sizeof(wchar_t)) {
        return -1;
    }
    return slots.arm([&](Target& target) { std::wmemcpy(target.path, wide.c_str(), wide.size() + 1); });
}

void forgetRemovalOnInterrupt(int registration) {
    slots.disarm(registration, [] {});  // never taken: the handler leaves its slots armed
}

}  // namespace folimo::platform
