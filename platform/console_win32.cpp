/*
 * Writes UTF-8 text to the standard handles, which are looked up again on each call. One shared
 * routine asks whether the handle is a console and picks the wide console call or a plain byte
 * write accordingly. The public functions differ only in the handle and in whether they add a line
 * end.
 */
#include <windows.h>

#include <string>

#include "platform/console.h"
#include "platform/utf16_win32.h"

namespace folimo::platform {
namespace {

// A console gets UTF-16 through WriteConsoleW, so Chinese text and emoji
// show whatever its code page; a pipe or file gets the UTF-8 bytes as they are.
void writeAll(DWORD which, std::string_view text) {
    // The handle is null when the process has no such stream, as in a program without a console;
    // the text is then dropped.
    HANDLE handle = ::GetStdHandle(which);
    if (handle == nullptr || handle == INVALID_HANDLE_VALUE || text.empty()) {
        return;
    }
    DWORD mode = 0;
    // GetConsoleMode succeeds only on a console handle, so its result serves as the test and the
    // mode itself is not used.
    if (::GetConsoleMode(handle, &mode)) {
        std::wstring wide = widen(text);
        const wchar_t* p = wide.data();
        std::size_t left = wide.size();
        while (left > 0) {
            DWORD written = 0;
            // Long texts go out in pieces: 40000 units as 16384, 16384 and 7232 when each call
            // takes its whole piece.
            DWORD chunk = static_cast<DWORD>(left < 16384 ? left : 16384);
            if (!::WriteConsoleW(handle, p, chunk, &written, nullptr) || written == 0) {
                return;  // a failed console write is ignored
            }
            p += written;
            left -= written;
        }
        return;
    }
    const char* p = text.data();
    std::size_t left = text.size();
    while (left > 0) {
        DWORD written = 0;
        DWORD chunk = static_cast<DWORD>(left < (1u << 20) ? left : (1u << 20));
        if (!::WriteFile(handle, p, chunk, &written, nullptr) || written == 0) {
            return;
        }
        p += written;
        left -= written;
    }
}

}  // namespace

void writeOut(std::string_view text) {
    writeAll(STD_OUTPUT_HANDLE, text);
}

void writeLine(std::string_view text) {
    std::string line(text);
    line += '\n';
    writeAll(STD_OUTPUT_HANDLE, line);
}

void writeErrorLine(std::string_view text) {
    std::string line(text);
    line += '\n';
    writeAll(STD_ERROR_HANDLE, line);
}

void writeError(std::string_view text) {
    writeAll(STD_ERROR_HANDLE, text);
}

bool errorIsTerminal() {
    DWORD mode = 0;
    HANDLE handle = ::GetStdHandle(STD_ERROR_HANDLE);
    return handle != nullptr && handle != INVALID_HANDLE_VALUE && ::GetConsoleMode(handle, &mode) != 0;
}

}  // namespace folimo::platform
