/*
 * Starts programs on Windows by building one command line, since CreateProcessW takes a single
 * string and not an argument array. Names and arguments are widened to UTF-16, quoted one by one
 * and joined with spaces, then handed to a shared launcher that closes the handles it gets back
 * and does not wait. A general start leaves finding the program to the system, while the file
 * manager is launched by a full path built from the Windows folder.
 */
#include <windows.h>

#include <string>

#include "platform/command_line_win32.h"
#include "platform/files.h"
#include "platform/process.h"
#include "platform/utf16_win32.h"

namespace folimo::platform {

namespace {

std::wstring windowsFolderForTesting;

// The shared Windows folder: GetWindowsDirectoryW may give a user's private
// one on a terminal server. Empty when it cannot be had.
std::wstring windowsFolder() {
    if (!windowsFolderForTesting.empty()) {
        return windowsFolderForTesting;
    }
    wchar_t buffer[MAX_PATH + 1];
    UINT length = ::GetSystemWindowsDirectoryW(buffer, MAX_PATH + 1);
    // Zero means the call failed; a result above MAX_PATH is the size it would have needed, with
    // no usable path in the buffer.
    if (length == 0 || length > MAX_PATH) {
        return {};
    }
    return std::wstring(buffer, length);
}

// `application` null: the system searches for the command line's first
// word. Nothing is inherited and no console is shared.
Status start(const wchar_t* application, std::wstring& commandLine, const std::string& name) {
    STARTUPINFOW startup{};
    startup.cb = sizeof startup;
    PROCESS_INFORMATION started{};
    // CreateProcessW may write into the command line, so it gets the string's own mutable buffer,
    // not a constant one.
    if (!::CreateProcessW(application, commandLine.data(), nullptr, nullptr, FALSE,
                          DETACHED_PROCESS | CREATE_NEW_PROCESS_GROUP | CREATE_UNICODE_ENVIRONMENT, nullptr,
                          nullptr, &startup, &started)) {
        return osFailure("start", name, static_cast<int>(::GetLastError()));
    }
    ::CloseHandle(started.hThread);
    ::CloseHandle(started.hProcess);
    return std::nullopt;
}

}  // namespace

void appendQuotedArgument(std::wstring& line, const std::wstring& arg, bool alwaysQuoted) {
    // An empty argument needs quotes too, or it would vanish from the line and shift those after
    // it.
    if (!alwaysQuoted && !arg.empty() && arg.find_first_of(L" \t\n\v\"") == std::wstring::npos) {
        line += arg;
        return;
    }
    line += L'"';
    std::size_t backslashes = 0;
    for (wchar_t c : arg) {
        if (c == L'\\') {
            ++backslashes;
            continue;
        }
        if (c == L'"') {
            // Backslashes are special only before a quote: each is doubled and one more escapes
            // the quote, so a\"b becomes a\\\"b inside the quotes.
            line.append(backslashes * 2 + 1, L'\\');
        } else {
            line.append(backslashes, L'\\');
        }
        backslashes = 0;
        line += c;
    }
    line.append(backslashes * 2, L'\\');
    line += L'"';
}

Status startDetached(const std::string& program, const std::vector<std::string>& args) {
    if (program.find('\0') != std::string::npos) {
        return osFailure("start", program, ERROR_INVALID_NAME);
    }
    std::wstring commandLine;
    appendQuotedArgument(commandLine, widen(program));
    for (const auto& arg : args) {
        if (arg.find('\0') != std::string::npos) {
            return osFailure("start", program, ERROR_INVALID_PARAMETER);
        }
        commandLine += L' ';
        appendQuotedArgument(commandLine, widen(arg));
    }
    return start(nullptr, commandLine, program);
}

Status startFileManager(const std::string& folder) {
    if (folder.find('\0') != std::string::npos) {
        return osFailure("start", kFileManager, ERROR_INVALID_PARAMETER);
    }
    const std::wstring windows = windowsFolder();
    if (windows.empty()) {
        return osFailure("start", kFileManager, static_cast<int>(::GetLastError()));
    }
    // Named in full, the program is not searched for: the program's own
    // folder and the current one would come before the system's.
    std::wstring program = windows;
    if (program.back() != L'\\' && program.back() != L'/') {
        program += L'\\';
    }
    program += widen(kFileManager);
    std::wstring commandLine;
    appendQuotedArgument(commandLine, program, true);
    commandLine += L' ';
    appendQuotedArgument(commandLine, widen(folder), true);
    return start(program.c_str(), commandLine, narrow(program));
}

void setWindowsFolderForTesting(const std::string& folder) {
    windowsFolderForTesting = widen(folder);
}

}  // namespace folimo::platform
