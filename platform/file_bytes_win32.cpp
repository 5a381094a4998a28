#include <windows.h>

#include <new>

#include "platform/file_bytes.h"
#include "platform/files.h"
#include "platform/utf16_win32.h"

namespace folimo::platform {

Outcome<std::string> readWholeFile(const std::string& path) {
    if (path.find('\0') != std::string::npos) {
        return {{}, osFailure("open", path, ERROR_INVALID_NAME)};
    }
    // Others may keep reading and writing the file meanwhile, as on POSIX.
    HANDLE handle = ::CreateFileW(widen(path).c_str(), GENERIC_READ,
                                  FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                                  OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL | FILE_FLAG_SEQUENTIAL_SCAN, nullptr);
    if (handle == INVALID_HANDLE_VALUE) {
        return {{}, osFailure("open", path, static_cast<int>(::GetLastError()))};
    }
    std::string bytes;
    DWORD failure = 0;
    try {
        LARGE_INTEGER size{};
        if (::GetFileSizeEx(handle, &size) && size.QuadPart > 0) {
            bytes.resize(static_cast<std::size_t>(size.QuadPart));
        }
        std::size_t filled = 0;
        for (;;) {
            // The size may change while we read: grow when the file is longer than it said.
            if (filled == bytes.size()) {
                bytes.resize(bytes.size() < 65536 ? 65536 : bytes.size() * 2);
            }
            std::size_t room = bytes.size() - filled;
            DWORD want = static_cast<DWORD>(room < (1u << 30) ? room : (1u << 30));
            DWORD got = 0;
            if (!::ReadFile(handle, bytes.data() + filled, want, &got, nullptr)) {
                failure = ::GetLastError();
                break;
            }
            if (got == 0) {
                break;
            }
            filled += got;
        }
        bytes.resize(filled);
    } catch (const std::bad_alloc&) {
        failure = ERROR_NOT_ENOUGH_MEMORY;
    }
    ::CloseHandle(handle);
    if (failure != 0) {
        return {{}, osFailure("read", path, static_cast<int>(failure))};
    }
    return {std::move(bytes), std::nullopt};
}

}  // namespace folimo::platform
