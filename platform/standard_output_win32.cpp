/*
 * Copies a file to standard output with Win32 handles, in blocks of up to 1 MiB. The output handle
 * is checked before the file is opened, so a process without one fails with nothing to close.
 * After that, every way out of the copy loop reaches the close of the input, and the first failure
 * ends both loops.
 */
#include <windows.h>

#include <vector>

#include "platform/file_api_path_win32.h"
#include "platform/files.h"
#include "platform/standard_output.h"

namespace folimo::platform {

bool standardOutputIsTerminal() {
    DWORD mode = 0;
    HANDLE handle = ::GetStdHandle(STD_OUTPUT_HANDLE);
    // GetConsoleMode succeeds only on a console handle, so a file or pipe gives false.
    return handle != nullptr && handle != INVALID_HANDLE_VALUE && ::GetConsoleMode(handle, &mode) != 0;
}

// Through the handle, never the C runtime's text mode, which would turn
// each "\n" of the document into "\r\n".
Status copyFileToStandardOutput(const std::string& path) {
    HANDLE out = ::GetStdHandle(STD_OUTPUT_HANDLE);
    if (out == nullptr || out == INVALID_HANDLE_VALUE) {
        return osFailure("write", "standard output", ERROR_INVALID_HANDLE);
    }
    HANDLE in = ::CreateFileW(fileApiPath(path).c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr,
                              OPEN_EXISTING, FILE_FLAG_SEQUENTIAL_SCAN, nullptr);
    if (in == INVALID_HANDLE_VALUE) {
        return osFailure("read", path, static_cast<int>(::GetLastError()));
    }
    std::vector<char> buffer(1 << 20);
    Status failure;
    while (!failure) {
        DWORD got = 0;
        if (!::ReadFile(in, buffer.data(), static_cast<DWORD>(buffer.size()), &got, nullptr)) {
            failure = osFailure("read", path, static_cast<int>(::GetLastError()));
            break;
        }
        // A successful read of zero bytes marks the end of the file.
        if (got == 0) {
            break;
        }
        // Continues after a partial write: with got 1000 and put 600, the next call sends 400
        // bytes from offset 600.
        for (DWORD done = 0; done < got && !failure;) {
            DWORD put = 0;
            if (!::WriteFile(out, buffer.data() + done, got - done, &put, nullptr) || put == 0) {
                failure = osFailure("write", "standard output", static_cast<int>(::GetLastError()));
            }
            done += put;
        }
    }
    ::CloseHandle(in);
    return failure;
}

}  // namespace folimo::platform
