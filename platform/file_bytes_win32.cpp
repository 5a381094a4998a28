/*
 * Reads a regular file completely into memory and makes sure that the bytes belong to one version
 * of it. The path is checked and opened first, then the open handle is stamped, read to its end
 * and stamped again. Differing stamps, or a byte count other than the first stamp's size, turn the
 * result into a failure. Every path out of readWholeFile after a successful open closes the
 * handle.
 */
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
        // ReadFile takes a 32-bit count, so one call asks for at most 1 GiB and the loop fetches
        // the rest.
        DWORD want = static_cast<DWORD>(room < (1u << 30) ? room : (1u << 30));
        DWORD got = 0;
        if (!::ReadFile(handle, into + filled, want, &got, nullptr)) {
            return false;
        }
        // Success with zero bytes is how ReadFile reports the end of the file.
        if (got == 0) {
            break;
        }
        filled += got;
    }
    return true;
}

// Opens a regular file for reading; others may keep reading and writing it
// meanwhile, as on POSIX. Devices ("NUL", "COM1"), pipes and consoles are
// refused: their attributes before opening, their type on the open handle.
HANDLE openRegularFile(const std::string& path, Status& failure) {
    if (path.find('\0') != std::string::npos) {
        failure = osFailure("open", path, ERROR_INVALID_NAME);
        return INVALID_HANDLE_VALUE;
    }
    const std::wstring wide = fileApiPath(path);
    const DWORD attributes = ::GetFileAttributesW(wide.c_str());
    // When the attributes cannot be read, the code goes on, so that CreateFileW supplies the error
    // for a missing or inaccessible path.
    if (attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DEVICE) != 0) {
        failure = notRegularFileFailure(path, PathUse::Input);
        return INVALID_HANDLE_VALUE;
    }
    // Without FILE_FLAG_BACKUP_SEMANTICS a folder cannot be opened here, so it ends in the "open"
    // failure below.
    HANDLE handle =
        ::CreateFileW(wide.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                      nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL | FILE_FLAG_SEQUENTIAL_SCAN, nullptr);
    if (handle == INVALID_HANDLE_VALUE) {
        failure = osFailure("open", path, static_cast<int>(::GetLastError()));
        return INVALID_HANDLE_VALUE;
    }
    if (::GetFileType(handle) != FILE_TYPE_DISK) {
        ::CloseHandle(handle);
        failure = notRegularFileFailure(path, PathUse::Input);
        return INVALID_HANDLE_VALUE;
    }
    return handle;
}

// The version of the open file; false when it cannot be told.
bool stampOf(HANDLE handle, FileStamp& stamp) {
    // Two queries are needed: the first has the identity and size, while the change time comes
    // only with FILE_BASIC_INFO.
    BY_HANDLE_FILE_INFORMATION info{};
    FILE_BASIC_INFO basic{};
    if (!::GetFileInformationByHandle(handle, &info) ||
        !::GetFileInformationByHandleEx(handle, FileBasicInfo, &basic, sizeof basic)) {
        return false;
    }
    stamp.device = info.dwVolumeSerialNumber;
    // The identity and the size arrive as 32-bit halves: high 1 and low 5 give 4294967301.
    stamp.fileId = (static_cast<std::uint64_t>(info.nFileIndexHigh) << 32) | info.nFileIndexLow;
    stamp.size = (static_cast<std::uint64_t>(info.nFileSizeHigh) << 32) | info.nFileSizeLow;
    stamp.modified = basic.LastWriteTime.QuadPart;
    stamp.changed = basic.ChangeTime.QuadPart;
    return true;
}

}  // namespace

Outcome<FileBytes> readWholeFile(const std::string& path) {
    Status refused;
    HANDLE handle = openRegularFile(path, refused);
    if (handle == INVALID_HANDLE_VALUE) {
        return {{}, refused};
    }
    FileBytes bytes;
    DWORD failure = 0;
    std::size_t capacity = 65536;
    FileStamp before;
    if (!stampOf(handle, before)) {
        // Fetched before CloseHandle, which may replace the thread's last error.
        failure = ::GetLastError();
        ::CloseHandle(handle);
        return {{}, osFailure("read", path, static_cast<int>(failure))};
    }
    if (before.size > 0) {
        // An unchanged file of 1000 bytes gets room for 1001, so the read stops one short of full
        // and the loop ends after one pass. If it has grown to 5000, the room doubles to 2002,
        // 4004 and 8008, and the size check then reports the change. A file of size 0 keeps the
        // initial 65536.
        capacity = static_cast<std::size_t>(before.size) + 1;  // one more byte notices a grown file
    }
    for (;;) {
        if (bytes.capacity < capacity) {
            std::unique_ptr<char[]> larger(new (std::nothrow) char[capacity]);
            if (!larger) {
                failure = ERROR_NOT_ENOUGH_MEMORY;
                break;
            }
            // The bytes read so far must be copied before the move below frees the old storage.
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
        // Room left over means that readFully met the end of the file; a full buffer leaves open
        // whether more follows.
        if (bytes.size < capacity) {
            break;
        }
        capacity *= 2;
    }
    // A write during the read would give bytes of two versions.
    FileStamp after;
    // Compared while the handle is still open, so both stamps describe the same open file. A
    // second stamp that cannot be taken counts as a change.
    const bool changed =
        failure == 0 && (!stampOf(handle, after) || !(after == before) || bytes.size != before.size);
    ::CloseHandle(handle);
    if (failure != 0) {
        return {{}, osFailure("read", path, static_cast<int>(failure))};
    }
    if (changed) {
        return {{}, fileChangedFailure(path)};
    }
    return {std::move(bytes), std::nullopt};
}

}  // namespace folimo::platform
