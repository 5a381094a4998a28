/*
 * Makes a hidden folder in the user's temporary place and removes it when the owning object is
 * destroyed. Unlike a library call that picks a free name, the code here builds candidate names
 * and lets the creation itself decide whether one is free, so no separate existence check can go
 * stale.
 */
#include <windows.h>

#include <string>

#include "platform/file_api_path_win32.h"
#include "platform/files.h"
#include "platform/interrupt_removal.h"
#include "platform/temporary_folder.h"
#include "platform/utf16_win32.h"

namespace folimo::platform {

// In the user's own temporary folder, whose permissions the new folder
// inherits.
Outcome<std::unique_ptr<TemporaryFolder>> TemporaryFolder::create(const std::string& prefix) {
    wchar_t buffer[MAX_PATH + 1];
    const DWORD length = ::GetTempPathW(MAX_PATH + 1, buffer);
    // Zero means failure; a length above MAX_PATH is the size a larger buffer would need, with no
    // path written.
    if (length == 0 || length > MAX_PATH) {
        return {nullptr, osFailure("create", "%TEMP%", static_cast<int>(::GetLastError()))};
    }
    // GetTempPathW ends its path with a backslash, so the name is appended directly.
    const std::string place = narrow(std::wstring(buffer, length));
    const unsigned long long ticks = ::GetTickCount64();
    // With prefix "p", process 42 and ticks 1000, the names tried are "p-42-1000-0", "p-42-1000-1"
    // and so on.
    for (unsigned attempt = 0; attempt < 100; ++attempt) {
        const std::string path = place + prefix + "-" + std::to_string(::GetCurrentProcessId()) + "-" +
                                 std::to_string(ticks) + "-" + std::to_string(attempt);
        const std::wstring wide = fileApiPath(path);
        if (::CreateDirectoryW(wide.c_str(), nullptr)) {
            ::SetFileAttributesW(wide.c_str(), FILE_ATTRIBUTE_HIDDEN);
            std::unique_ptr<TemporaryFolder> folder(new TemporaryFolder());
            folder->path_ = path;
            return {std::move(folder), std::nullopt};
        }
        // Only a taken name is worth another attempt.
        if (::GetLastError() != ERROR_ALREADY_EXISTS) {
            break;
        }
    }
    return {nullptr, osFailure("create", place, static_cast<int>(::GetLastError()))};
}

// The folder goes last, since RemoveDirectoryW refuses one that still holds anything.
TemporaryFolder::~TemporaryFolder() {
    for (const std::string& file : files_) {
        ::DeleteFileW(fileApiPath(file).c_str());
    }
    for (int registration : interruptRegistrations_) {
        forgetRemovalOnInterrupt(registration);
    }
    ::RemoveDirectoryW(fileApiPath(path_).c_str());
}

}  // namespace folimo::platform
