#include <fcntl.h>
#include <io.h>
#include <windows.h>

#include <chrono>
#include <cstdio>

#include "platform/file_api_path_win32.h"
#include "platform/files.h"
#include "platform/input_file.h"
#include "platform/interrupt_removal.h"
#include "platform/output_file.h"
#include "platform/paths.h"
#include "platform/utf16_win32.h"

namespace folimo::platform {
namespace {

// The file that a link at `path` leads to, so that the link keeps pointing
// at the new document; the path itself when it is no link or can't be read.
std::string resolvedPath(const std::string& path) {
    HANDLE handle =
        ::CreateFileW(fileApiPath(path).c_str(), 0, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                      nullptr, OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
    if (handle == INVALID_HANDLE_VALUE) {
        return path;
    }
    wchar_t buffer[32768];
    DWORD length = ::GetFinalPathNameByHandleW(handle, buffer, 32768, FILE_NAME_NORMALIZED | VOLUME_NAME_DOS);
    ::CloseHandle(handle);
    if (length == 0 || length >= 32768) {
        return path;
    }
    std::wstring resolved(buffer, length);
    // "\\?\C:\..." -> "C:\..."; other forms (network shares) stay as they are.
    if (resolved.rfind(L"\\\\?\\", 0) == 0 && resolved.size() > 6 && resolved[5] == L':') {
        resolved.erase(0, 4);
    }
    return narrow(resolved);
}

// A hidden name beside the target that no other writer is likely to pick;
// CREATE_NEW settles the rest.
HANDLE createExclusive(const std::string& finalPath, std::string& tempPath) {
    std::string base = lastElement(finalPath);
    if (base.size() > 180) {
        base.resize(180);
    }
    for (unsigned attempt = 0; attempt < 100; ++attempt) {
        auto ticks =
            static_cast<unsigned long long>(std::chrono::steady_clock::now().time_since_epoch().count());
        char suffix[64];
        std::snprintf(suffix, sizeof suffix, ".%lu-%llx-%u.part",
                      static_cast<unsigned long>(::GetCurrentProcessId()), ticks, attempt);
        tempPath = joinPath(folderPart(finalPath), "." + base + suffix);
        // Shared for deletion only, so that an interrupted process can have
        // the file removed while it is still open.
        HANDLE handle = ::CreateFileW(fileApiPath(tempPath).c_str(), GENERIC_READ | GENERIC_WRITE,
                                      FILE_SHARE_DELETE, nullptr, CREATE_NEW, FILE_ATTRIBUTE_HIDDEN, nullptr);
        if (handle != INVALID_HANDLE_VALUE || ::GetLastError() != ERROR_FILE_EXISTS) {
            return handle;
        }
    }
    ::SetLastError(ERROR_FILE_EXISTS);
    return INVALID_HANDLE_VALUE;
}

// Held until the file is committed or discarded, shared for reading and
// writing but not for deletion, so that nobody can rename or remove the
// folder while the file is written in it: the temporary file stays where it
// can be removed and the target stays at its path. (Win32 offers no way
// to create a file relative to a folder's handle, and under wine neither a
// rename nor a removal through a handle reaches a file whose folder was
// renamed.) Where the folder cannot be held so, as when another program
// holds it for deletion, the file is written as before, unguarded; a folder
// that does not exist fails when the file is created, with the same text.
HANDLE holdFolder(const std::string& folder) {
    HANDLE handle =
        ::CreateFileW(fileApiPath(folder).c_str(), FILE_LIST_DIRECTORY, FILE_SHARE_READ | FILE_SHARE_WRITE,
                      nullptr, OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
    return handle == INVALID_HANDLE_VALUE ? nullptr : handle;
}

// Hands a Win32 handle to a C stream, which then owns it; a readable one
// can read back what was written.
std::FILE* streamFor(HANDLE handle, bool readable) {
    int fd =
        ::_open_osfhandle(reinterpret_cast<intptr_t>(handle), _O_BINARY | (readable ? _O_RDWR : _O_WRONLY));
    if (fd < 0) {
        ::CloseHandle(handle);
        return nullptr;
    }
    std::FILE* stream = ::_fdopen(fd, readable ? "w+b" : "wb");
    if (stream == nullptr) {
        ::_close(fd);
    }
    return stream;
}

}  // namespace

Outcome<std::unique_ptr<ReplacementFile>> ReplacementFile::create(const std::string& target) {
    Outcome<std::unique_ptr<ReplacementFile>> result;
    if (target.empty() || target.find('\0') != std::string::npos) {
        result.failure =
            osFailure("open", target, target.empty() ? ERROR_PATH_NOT_FOUND : ERROR_INVALID_NAME);
        return result;
    }
    std::unique_ptr<ReplacementFile> file(new ReplacementFile());
    file->target_ = target;
    file->finalPath_ = target;
    std::wstring wide = fileApiPath(target);
    DWORD attributes = ::GetFileAttributesW(wide.c_str());
    bool exists = attributes != INVALID_FILE_ATTRIBUTES;
    if (!exists) {
        DWORD err = ::GetLastError();
        if (err != ERROR_FILE_NOT_FOUND) {
            result.failure = osFailure("open", target, static_cast<int>(err));
            return result;
        }
    }
    if (exists && (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0) {
        result.failure = osFailure("open", target, ERROR_ACCESS_DENIED);
        return result;
    }
    // A device ("NUL", "COM1") may act on being opened: refused before any open.
    if (exists && (attributes & FILE_ATTRIBUTE_DEVICE) != 0) {
        result.failure = notRegularFileFailure(target, PathUse::Output);
        return result;
    }
    if (exists) {
        // Opening for writing without truncating proves the file may be
        // replaced (not read-only, not held open elsewhere) and leaves it as it is.
        HANDLE probe = ::CreateFileW(wide.c_str(), GENERIC_WRITE, FILE_SHARE_READ, nullptr, OPEN_EXISTING,
                                     FILE_ATTRIBUTE_NORMAL, nullptr);
        if (probe == INVALID_HANDLE_VALUE) {
            result.failure = osFailure("open", target, static_cast<int>(::GetLastError()));
            return result;
        }
        DWORD type = ::GetFileType(probe);
        ::CloseHandle(probe);
        if (type != FILE_TYPE_DISK) {
            result.failure = notRegularFileFailure(target, PathUse::Output);
            return result;
        }
        file->finalPath_ = resolvedPath(target);
    }
    file->folder_ = holdFolder(folderPart(file->finalPath_));
    HANDLE handle = createExclusive(file->finalPath_, file->writePath_);
    if (handle == INVALID_HANDLE_VALUE) {
        result.failure = osFailure("open", target, static_cast<int>(::GetLastError()));
        file->writePath_.clear();
        return result;
    }
    file->stream_ = streamFor(handle, true);
    if (file->stream_ == nullptr) {
        file->removeTemporary();
        result.failure = osFailure("open", target, ERROR_TOO_MANY_OPEN_FILES);
        return result;
    }
    file->interruptRegistration_ = removeOnInterrupt(file->writePath_);
    result.value = std::move(file);
    return result;
}

void ReplacementFile::removeTemporary() {
    if (!writePath_.empty()) {
        ::DeleteFileW(fileApiPath(writePath_).c_str());
        writePath_.clear();
    }
}

void ReplacementFile::releaseFolder() {
    if (folder_ != nullptr) {
        ::CloseHandle(folder_);
        folder_ = nullptr;
    }
}

Status ReplacementFile::commit() {
    if (stream_ == nullptr || committed_) {
        return osFailure("write", target_, ERROR_INVALID_HANDLE);
    }
    if (std::fflush(stream_) != 0 || std::ferror(stream_) != 0) {
        discard();
        return osFailure("write", target_, ERROR_WRITE_FAULT);
    }
    HANDLE handle = reinterpret_cast<HANDLE>(::_get_osfhandle(::_fileno(stream_)));
    if (!::FlushFileBuffers(handle)) {
        DWORD err = ::GetLastError();
        discard();
        return osFailure("write", target_, static_cast<int>(err));
    }
    int closed = std::fclose(stream_);
    stream_ = nullptr;
    if (closed != 0) {
        discard();
        return osFailure("close", target_, ERROR_WRITE_FAULT);
    }
    // The hidden attribute was for the half-written file only.
    std::wstring from = fileApiPath(writePath_);
    ::SetFileAttributesW(from.c_str(), FILE_ATTRIBUTE_NORMAL);
    if (!::MoveFileExW(from.c_str(), fileApiPath(finalPath_).c_str(),
                       MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH)) {
        DWORD err = ::GetLastError();
        discard();
        return osFailure("rename", target_, static_cast<int>(err));
    }
    committed_ = true;
    endInterruptRemoval();
    releaseFolder();
    return std::nullopt;
}

void startWritingToDisk(std::FILE*, std::uint64_t, std::uint64_t) {
    // Windows writes cached data out on its own within seconds; FlushFileBuffers waits for the rest.
}

bool readBack(std::FILE* stream, std::uint64_t offset, char* into, std::size_t length) {
    // Through the C stream, which must be positioned between reading and writing.
    const __int64 writeAt = ::_ftelli64(stream);
    if (writeAt < 0 || offset > static_cast<std::uint64_t>(INT64_MAX) ||
        ::_fseeki64(stream, static_cast<__int64>(offset), SEEK_SET) != 0) {
        return false;
    }
    const bool read = std::fread(into, 1, length, stream) == length;
    return ::_fseeki64(stream, writeAt, SEEK_SET) == 0 && read;
}

}  // namespace folimo::platform
