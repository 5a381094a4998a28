/*
 * Starts a program detached from the caller. Windows takes one command line rather than an
 * argument list, so the program and its arguments are quoted one by one and joined with spaces.
 * Both process handles are closed after a successful start, so the caller learns whether the
 * program started but not how it ended.
 */
#include <windows.h>

#include <string>

#include "platform/command_line_win32.h"
#include "platform/files.h"
#include "platform/process.h"
#include "platform/utf16_win32.h"

namespace folimo::platform {

void appendQuotedArgument(std::wstring& line, const std::wstring& arg) {
    // An empty argument must be quoted, or it would vanish from the line.
    if (!arg.empty() && arg.find_first_of(L" \t\n\v\"") == std::wstring::npos) {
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
            // Backslashes are literal unless a quote follows: one before a quote becomes 1 * 2 + 1
            // = 3.
            line.append(backslashes * 2 + 1, L'\\');
        } else {
            line.append(backslashes, L'\\');
        }
        backslashes = 0;
        line += c;
    }
    // Doubling keeps the closing quote from being escaped: two trailing backslashes become four.
    line.append(backslashes * 2, L'\\');
    line += L'"';
}

Status startDetached(const std::string& program, const std::vector<std::string>& args) {
    // The command line ends at its first NUL, so whatever followed would be dropped silently.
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
    STARTUPINFOW startup{};
    startup.cb = sizeof startup;
    PROCESS_INFORMATION started{};
    // No application name: the system searches for the program the way the
    // command line would. Nothing is inherited and no console is shared.
    if (!::CreateProcessW(nullptr, commandLine.data(), nullptr, nullptr, FALSE,
                          DETACHED_PROCESS | CREATE_NEW_PROCESS_GROUP | CREATE_UNICODE_ENVIRONMENT, nullptr,
                          nullptr, &startup, &started)) {
        return osFailure("start", program, static_cast<int>(::GetLastError()));
    }
    ::CloseHandle(started.hThread);
    ::CloseHandle(started.hProcess);
    return std::nullopt;
}

}  // namespace folimo::platform
