/*
 * Implements InputFile on a Win32 handle. Opening refuses what is not a disk file, then takes a
 * stamp of identity, size and times from the open handle. Reads are cut to the stamped size, and
 * checkUnchanged takes a second stamp from the same handle and compares the two. A read that ends
 * early gives a smaller count and not a failure, so checkUnchanged has to follow the last read for
 * a shortened file to be noticed.
 */
#include <windows.h>

#include <algorithm>

#include "platform/file_api_path_win32.h"
#include "platform/files.h"
#include "platform/input_file.h"
#include "platform/utf16_win32.h"

namespace folimo::platform {
namespace {

// Opens a regular file for reading. Others may read it and delete or rename
// it meanwhile, but not write it: what is merged is one version of the file.
// Devices ("NUL", "COM1"), pipes and consoles are refused: their attributes
// before opening, their type on the open handle.
HANDLE openRegularFile(const std::string& path, Status& failure) {
    // The wide path is passed on as a C string, so an embedded null would cut it short and name
    // another file.
    if (path.find('\0') != std::string::npos) {
        failure = osFailure("open", path, ERROR_INVALID_NAME);
        return INVALID_HANDLE_VALUE;
    }
    const std::wstring wide = fileApiPath(path);
    const DWORD attributes = ::GetFileAttributesW(wide.c_str());
    // INVALID_FILE_ATTRIBUTES has every bit set and would pass for a device; such a path goes on
    // to CreateFileW, whose error tells why.
    if (attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DEVICE) != 0) {
        failure = notRegularFileFailure(path, PathUse::Input);
        return INVALID_HANDLE_VALUE;
    }
    // Without FILE_FLAG_BACKUP_SEMANTICS a folder cannot be opened, so it ends in the system's
    // error below.
    HANDLE handle = ::CreateFileW(wide.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_DELETE, nullptr,
                                  OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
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
    BY_HANDLE_FILE_INFORMATION info{};
    FILE_BASIC_INFO basic{};
    // Callers ask GetLastError after a false return, so no other system call may come in between.
    if (!::GetFileInformationByHandle(handle, &info) ||
        !::GetFileInformationByHandleEx(handle, FileBasicInfo, &basic, sizeof basic)) {
        return false;
    }
    stamp.device = info.dwVolumeSerialNumber;
    // Widened before the shift, since shifting 32 bits by 32 is undefined: high 1 and low 5 give
    // 0x100000005.
    stamp.fileId = (static_cast<std::uint64_t>(info.nFileIndexHigh) << 32) | info.nFileIndexLow;
    stamp.size = (static_cast<std::uint64_t>(info.nFileSizeHigh) << 32) | info.nFileSizeLow;
    stamp.modified = basic.LastWriteTime.QuadPart;
    stamp.changed = basic.ChangeTime.QuadPart;
    return true;
}

HANDLE handleOf(std::intptr_t handle) {
    return reinterpret_cast<HANDLE>(handle);
}

}  // namespace

Outcome<std::unique_ptr<InputFile>> InputFile::open(const std::string& path) {
    Status refused;
    HANDLE handle = openRegularFile(path, refused);
    if (handle == INVALID_HANDLE_VALUE) {
        return {{}, refused};
    }
    std::unique_ptr<InputFile> file(new InputFile());
    file->path_ = path;
    file->handle_ = reinterpret_cast<std::intptr_t>(handle);
    // `file` already owns the handle, so its destructor closes it on this return, after the error
    // code has been fetched.
    if (!stampOf(handle, file->opened_)) {
        return {{}, osFailure("read", path, static_cast<int>(::GetLastError()))};
    }
    return {std::move(file), std::nullopt};
}

InputFile::~InputFile() {
    if (handleOf(handle_) != INVALID_HANDLE_VALUE) {
        ::CloseHandle(handleOf(handle_));
    }
}

Outcome<std::size_t> InputFile::readAt(std::uint64_t offset, char* into, std::size_t length) const {
    length = lengthWithin(offset, length);
    std::size_t filled = 0;
    while (filled < length) {
        const std::uint64_t at = offset + filled;
        // Each pass states its own offset, so no read depends on where the last one ended:
        // 0x100000005 becomes Offset 5 and OffsetHigh 1.
        OVERLAPPED where{};
        where.Offset = static_cast<DWORD>(at & 0xffffffffu);
        where.OffsetHigh = static_cast<DWORD>(at >> 32);
        // ReadFile counts in a 32-bit DWORD, so a long read goes in pieces of at most 1 GiB.
        const DWORD want = static_cast<DWORD>(std::min<std::size_t>(length - filled, 1u << 30));
        DWORD got = 0;
        if (!::ReadFile(handleOf(handle_), into + filled, want, &got, &where)) {
            const DWORD err = ::GetLastError();
            // With an OVERLAPPED offset, the end of the file can come as this error instead of a
            // zero count; both keep the bytes read so far.
            if (err == ERROR_HANDLE_EOF) {
                break;
            }
            return {0, osFailure("read", path_, static_cast<int>(err))};
        }
        if (got == 0) {
            break;  // shorter than at opening: checkUnchanged says so
        }
        filled += got;
    }
    return {filled, std::nullopt};
}

Status InputFile::checkUnchanged() const {
    FileStamp now;
    if (!stampOf(handleOf(handle_), now)) {
        return osFailure("read", path_, static_cast<int>(::GetLastError()));
    }
    if (!(now == opened_)) {
        return fileChangedFailure(path_);
    }
    return std::nullopt;
}

}  // namespace folimo::platform
