#include <windows.h>

#include <vector>

#include "platform/file_api_path_win32.h"
#include "platform/files.h"
#include "platform/standard_input.h"

namespace folimo::platform {

bool standardInputIsTerminal() {
    DWORD mode = 0;
    HANDLE handle = ::GetStdHandle(STD_INPUT_HANDLE);
    return handle != nullptr && handle != INVALID_HANDLE_VALUE && ::GetConsoleMode(handle, &mode) != 0;
}

// Through the handle, never the C runtime's text mode, so that every byte
// arrives as it was sent.
Status copyStandardInputToFile(const std::string& path) {
    HANDLE in = ::GetStdHandle(STD_INPUT_HANDLE);
    if (in == nullptr || in == INVALID_HANDLE_VALUE) {
        return osFailure("read", "standard input", ERROR_INVALID_HANDLE);
    }
    HANDLE out = ::CreateFileW(fileApiPath(path).c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW,
                               FILE_ATTRIBUTE_TEMPORARY, nullptr);
    if (out == INVALID_HANDLE_VALUE) {
        return osFailure("open", path, static_cast<int>(::GetLastError()));
    }
    std::vector<char> buffer(1 << 20);
    Status failure;
    while (!failure) {
        DWORD got = 0;
        if (!::ReadFile(in, buffer.data(), static_cast<DWORD>(buffer.size()), &got, nullptr)) {
            const DWORD err = ::GetLastError();
            // A pipe whose writer has closed it is at its end.
            if (err != ERROR_BROKEN_PIPE) {
                failure = osFailure("read", "standard input", static_cast<int>(err));
            }
            break;
        }
        if (got == 0) {
            break;
        }
        for (DWORD done = 0; done < got && !failure;) {
            DWORD put = 0;
            if (!::WriteFile(out, buffer.data() + done, got - done, &put, nullptr) || put == 0) {
                failure = osFailure("write", path, static_cast<int>(::GetLastError()));
            }
            done += put;
        }
    }
    if (!::CloseHandle(out) && !failure) {
        failure = osFailure("write", path, static_cast<int>(::GetLastError()));
    }
    return failure;
}

// A byte at a time, so that nothing after the line is taken from the stream.
Outcome<std::string> readStandardInputLine(std::size_t most) {
    HANDLE in = ::GetStdHandle(STD_INPUT_HANDLE);
    if (in == nullptr || in == INVALID_HANDLE_VALUE) {
        return {{}, osFailure("read", "standard input", ERROR_INVALID_HANDLE)};
    }
    std::string line;
    while (line.size() < most) {
        char c = 0;
        DWORD got = 0;
        if (!::ReadFile(in, &c, 1, &got, nullptr)) {
            const DWORD err = ::GetLastError();
            if (err == ERROR_BROKEN_PIPE) {
                break;  // the writer has closed the pipe
            }
            return {{}, osFailure("read", "standard input", static_cast<int>(err))};
        }
        if (got == 0) {
            break;
        }
        line += c;
        if (c == '\n') {
            break;
        }
    }
    return {std::move(line), std::nullopt};
}

}  // namespace folimo::platform
