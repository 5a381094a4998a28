#include <windows.h>

#include <cstring>
#include <new>

#include "platform/file_api_path_win32.h"
#include "platform/file_bytes.h"
#include "platform/files.h"
#include "platform/utf16_win32.h"

namespace folimo::platform {
namespace {

// Reads until `capacity` is full or the file ends; false on failure.
bool readFully(HANDLE handle, char* into, std::size_t capacity, std::size_t& filled) {
    filled = 0;
    while (filled < capacity) {
        std::size_t room = capacity - filled;
        DWORD want = static_cast<DWORD>(room < (1u << 30) ? room : (1u << 30));
        DWORD got = 0;
        if (!::ReadFile(handle, into + filled, want, &got, nullptr)) {
            return false;
        }
        if (got == 0) {
            break;
        }
        filled += got;
    }
    return true;
}

}  // namespace

Outcome<FileBytes> readWholeFile(const std::string& path, FileBytes spare) {
    if (path.find('\0') != std::string::npos) {
        return {{}, osFailure("open", path, ERROR_INVALID_NAME)};
    }
    // Others may keep reading and writing the file meanwhile, as on POSIX.
    HANDLE handle = ::CreateFileW(fileApiPath(path).c_str(), GENERIC_READ,
                                  FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                                  OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL | FILE_FLAG_SEQUENTIAL_SCAN, nullptr);
    if (handle == INVALID_HANDLE_VALUE) {
        return {{}, osFailure("open", path, static_cast<int>(::GetLastError()))};
    }
    FileBytes bytes;
    DWORD failure = 0;
    std::size_t capacity = 65536;
    LARGE_INTEGER size{};
    if (::GetFileSizeEx(handle, &size) && size.QuadPart > 0) {
        capacity = static_cast<std::size_t>(size.QuadPart) + 1;  // one more byte notices a grown file
    }
    if (spare.data && spare.capacity >= capacity) {
        bytes.data = std::move(spare.data);
        bytes.capacity = spare.capacity;
        capacity = spare.capacity;
    }
    for (;;) {
        if (bytes.capacity < capacity) {
            std::unique_ptr<char[]> larger(new (std::nothrow) char[capacity]);
            if (!larger) {
                failure = ERROR_NOT_ENOUGH_MEMORY;
                break;
            }
            if (bytes.size > 0) {
                std::memcpy(larger.get(), bytes.data.get(), bytes.size);
            }
            bytes.data = std::move(larger);
        }
        bytes.capacity = capacity;
        std::size_t got = 0;
        if (!readFully(handle, bytes.data.get() + bytes.size, capacity - bytes.size, got)) {
            failure = ::GetLastError();
            break;
        }
        bytes.size += got;
        if (bytes.size < capacity) {
            break;
        }
        capacity *= 2;
    }
    ::CloseHandle(handle);
    if (failure != 0) {
        return {{}, osFailure("read", path, static_cast<int>(failure))};
    }
    return {std::move(bytes), std::nullopt};
}

Failure fileChangedFailure(const std::string& path) {
    return Failure("read " + path + ": the file changed while it was being merged");
}

Status readFileRange(const std::string& path, std::uint64_t offset, char* into, std::size_t length,
                     std::uint64_t expectedSize) {
    HANDLE handle = ::CreateFileW(fileApiPath(path).c_str(), GENERIC_READ,
                                  FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                                  OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (handle == INVALID_HANDLE_VALUE) {
        return osFailure("open", path, static_cast<int>(::GetLastError()));
    }
    LARGE_INTEGER size{};
    LARGE_INTEGER at{};
    at.QuadPart = static_cast<LONGLONG>(offset);
    if (!::GetFileSizeEx(handle, &size) || static_cast<std::uint64_t>(size.QuadPart) != expectedSize ||
        !::SetFilePointerEx(handle, at, nullptr, FILE_BEGIN)) {
        ::CloseHandle(handle);
        return fileChangedFailure(path);
    }
    std::size_t got = 0;
    const bool ok = readFully(handle, into, length, got);
    const DWORD failure = ok ? 0 : ::GetLastError();
    ::CloseHandle(handle);
    if (!ok) {
        return osFailure("read", path, static_cast<int>(failure));
    }
    if (got < length) {
        return fileChangedFailure(path);
    }
    return std::nullopt;
}

}  // namespace folimo::platform
