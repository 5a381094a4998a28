#include <windows.h>

#include <string>

#include "platform/file_api_path_win32.h"
#include "platform/files.h"
#include "platform/utf16_win32.h"

namespace folimo::platform {

Failure osFailure(const std::string& operation, const std::string& path, int code) {
    wchar_t* buffer = nullptr;
    DWORD length = ::FormatMessageW(
        FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS, nullptr,
        static_cast<DWORD>(code), 0, reinterpret_cast<wchar_t*>(&buffer), 0, nullptr);
    std::wstring text = length > 0 && buffer != nullptr ? std::wstring(buffer, length) : std::wstring();
    if (buffer != nullptr) {
        ::LocalFree(buffer);
    }
    // System texts end in ".\r\n"; the message is one line of ours.
    while (!text.empty() &&
           (text.back() == L'\n' || text.back() == L'\r' || text.back() == L' ' || text.back() == L'.')) {
        text.pop_back();
    }
    std::string description = text.empty() ? "error " + std::to_string(code) : narrow(text);
    return Failure(operation + " " + path + ": " + description);
}

FileQuery fileStatus(const std::string& path) {
    FileQuery q;
    if (path.find('\0') != std::string::npos) {
        q.failure = osFailure("stat", path, ERROR_INVALID_NAME);
        return q;
    }
    // Windows drops trailing spaces and dots from a name, so "help " would
    // find the file "help"; a name so ended can name nothing of its own.
    std::size_t end = path.find_last_not_of("/\\");
    if (end != std::string::npos &&
        (path[end] == ' ' || (path[end] == '.' && end > 0 && path[end - 1] != '.' && path[end - 1] != '/' &&
                              path[end - 1] != '\\'))) {
        q.failure = osFailure("stat", path, ERROR_FILE_NOT_FOUND);
        q.notFound = true;
        return q;
    }
    std::wstring wide = fileApiPath(path);
    // Opening with no access right and backup semantics follows links and
    // also opens folders; the handle gives the identity (volume serial number
    // and file index) besides the type and size.
    HANDLE handle = ::CreateFileW(wide.c_str(), 0, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                                  nullptr, OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
    if (handle != INVALID_HANDLE_VALUE) {
        BY_HANDLE_FILE_INFORMATION info{};
        BOOL got = ::GetFileInformationByHandle(handle, &info);
        DWORD err = ::GetLastError();
        ::CloseHandle(handle);
        if (got) {
            q.info.isDirectory = (info.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0;
            q.info.size = static_cast<std::int64_t>((static_cast<std::uint64_t>(info.nFileSizeHigh) << 32) |
                                                    info.nFileSizeLow);
            q.info.device = info.dwVolumeSerialNumber;
            q.info.fileId = (static_cast<std::uint64_t>(info.nFileIndexHigh) << 32) | info.nFileIndexLow;
            return q;
        }
        q.failure = osFailure("stat", path, static_cast<int>(err));
        return q;
    }
    DWORD err = ::GetLastError();
    if (err == ERROR_FILE_NOT_FOUND || err == ERROR_PATH_NOT_FOUND || err == ERROR_BAD_NETPATH) {
        q.failure = osFailure("stat", path, static_cast<int>(err));
        q.notFound = true;
        return q;
    }
    // Some files cannot be opened even without access rights (a file in use
    // by the system); their attributes can still be read.
    WIN32_FILE_ATTRIBUTE_DATA data{};
    if (::GetFileAttributesExW(wide.c_str(), GetFileExInfoStandard, &data)) {
        q.info.isDirectory = (data.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0;
        q.info.size = static_cast<std::int64_t>((static_cast<std::uint64_t>(data.nFileSizeHigh) << 32) |
                                                data.nFileSizeLow);
        return q;
    }
    q.failure = osFailure("stat", path, static_cast<int>(err));
    return q;
}

}  // namespace folimo::platform
