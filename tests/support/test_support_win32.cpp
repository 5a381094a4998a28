// The test helpers on Windows: child processes through CreateProcessW with
// piped output, folders and files through the wide API.
#include <windows.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <thread>

#include "platform/command_line_win32.h"
#include "platform/utf16_win32.h"
#include "tests/support/test_support.h"

namespace folimo::test {
namespace {

using platform::narrow;
using platform::widen;

// Paths baked in at build time are the build machine's; under wine that
// file system is drive Z:.
std::wstring windowsPath(const std::string& path) {
    // "/src/a.pdf" becomes "Z:/src/a.pdf"; a path with a drive letter passes unchanged. An empty
    // path stays empty, which runProcess relies on to let the child inherit the current folder.
    if (!path.empty() && path[0] == '/') {
        return L"Z:" + widen(path);
    }
    return widen(path);
}

// Used only to compare names; the entries themselves keep their original case.
std::wstring upper(std::wstring text) {
    for (auto& c : text) {
        c = static_cast<wchar_t>(::towupper(c));
    }
    return text;
}

// The caller's environment with the options' changes, as a block for
// CreateProcessW. Names compare without regard to case, as on Windows.
std::wstring environmentBlock(const ProcessOptions& options) {
    std::vector<std::wstring> entries;
    wchar_t* current = ::GetEnvironmentStringsW();
    // The block is a run of null-terminated strings closed by an empty one, as in A=1, null, B=2,
    // null, null. Each step therefore skips the string and its terminator.
    for (const wchar_t* p = current; *p != L'\0'; p += ::wcslen(p) + 1) {
        entries.emplace_back(p);
    }
    ::FreeEnvironmentStringsW(current);
    // The "=" belongs to the key, so dropping PATH leaves PATHEXT=... alone. rfind with position 0
    // matches only at the start of an entry.
    auto drop = [&entries](const std::wstring& name) {
        std::wstring key = upper(name) + L"=";
        std::erase_if(entries, [&key](const std::wstring& e) { return upper(e).rfind(key, 0) == 0; });
    };
    for (const auto& name : options.unsetEnv) {
        drop(widen(name));
    }
    // Runs after the removals, so a name in both options ends up set. Dropping the old entry first
    // keeps "Path" and "PATH" from both appearing in the block.
    for (const auto& [name, value] : options.setEnv) {
        drop(widen(name));
        entries.push_back(widen(name) + L"=" + widen(value));
    }
    std::wstring block;
    for (const auto& e : entries) {
        block += e;
        block += L'\0';
    }
    // The extra null ends the block after the last entry's own terminator.
    block += L'\0';
    return block;
}

// Reads until the pipe breaks, which happens once the last write handle is closed, so the parent's
// own write handles must be closed before this is called.
void drain(HANDLE pipe, std::string& into) {
    char buffer[65536];
    DWORD got = 0;
    while (::ReadFile(pipe, buffer, sizeof buffer, &got, nullptr) && got > 0) {
        into.append(buffer, got);
    }
}

}  // namespace

ProcessResult runProcess(const std::string& program, const std::vector<std::string>& args,
                         const ProcessOptions& options) {
    // Makes the pipe handles inheritable at creation. The two read ends are then taken out of
    // inheritance again, so the child receives only the ends it writes to.
    SECURITY_ATTRIBUTES inherit{sizeof inherit, nullptr, TRUE};
    HANDLE outRead, outWrite, errRead, errWrite;
    if (!::CreatePipe(&outRead, &outWrite, &inherit, 0) || !::CreatePipe(&errRead, &errWrite, &inherit, 0)) {
        throw std::runtime_error("CreatePipe failed");
    }
    ::SetHandleInformation(outRead, HANDLE_FLAG_INHERIT, 0);
    ::SetHandleInformation(errRead, HANDLE_FLAG_INHERIT, 0);
    // A child that reads standard input gets end of file at once instead of waiting for a console.
    HANDLE nul = ::CreateFileW(L"NUL", GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, &inherit,
                               OPEN_EXISTING, 0, nullptr);

    std::wstring application = windowsPath(program);
    std::wstring line;
    // The program to start is passed separately from the command line, so argv0 can differ from
    // the real path without changing what runs.
    platform::appendQuotedArgument(line, options.argv0.empty() ? application : widen(options.argv0));
    for (const auto& a : args) {
        line += L' ';
        platform::appendQuotedArgument(line, widen(a));
    }
    std::wstring environment = environmentBlock(options);
    std::wstring folder = windowsPath(options.workingDirectory);

    STARTUPINFOW startup{};
    startup.cb = sizeof startup;
    startup.dwFlags = STARTF_USESTDHANDLES;
    startup.hStdInput = nul;
    startup.hStdOutput = outWrite;
    startup.hStdError = errWrite;
    PROCESS_INFORMATION child{};
    // CreateProcessW may write into the command line, hence the mutable line.data(). The Unicode
    // flag must accompany the wide environment block. The write ends are closed right afterwards,
    // or drain would never see the end of the output.
    BOOL started = ::CreateProcessW(application.c_str(), line.data(), nullptr, nullptr, TRUE,
                                    CREATE_UNICODE_ENVIRONMENT | CREATE_NO_WINDOW, environment.data(),
                                    folder.empty() ? nullptr : folder.c_str(), &startup, &child);
    ::CloseHandle(outWrite);
    ::CloseHandle(errWrite);
    if (nul != INVALID_HANDLE_VALUE) {
        ::CloseHandle(nul);
    }
    ProcessResult result;
    // A program that cannot be started is reported as exit code 127, with empty output, rather
    // than by an exception.
    if (!started) {
        ::CloseHandle(outRead);
        ::CloseHandle(errRead);
        result.exitCode = 127;
        return result;
    }
    // Each pipe gets its own reader, because a child blocked on a full error pipe would never
    // finish its standard output. The join must come before result is returned, as the thread
    // appends to it.
    std::thread errors([&] { drain(errRead, result.err); });
    drain(outRead, result.out);
    errors.join();
    ::CloseHandle(outRead);
    ::CloseHandle(errRead);
    ::WaitForSingleObject(child.hProcess, INFINITE);
    DWORD code = 0;
    ::GetExitCodeProcess(child.hProcess, &code);
    ::CloseHandle(child.hProcess);
    ::CloseHandle(child.hThread);
    // The unsigned code is kept bit for bit: 0xC0000005 from an access violation reads as
    // -1073741819.
    result.exitCode = static_cast<int>(code);
    return result;
}

TempDir::TempDir() {
    wchar_t base[MAX_PATH + 1];
    DWORD length = ::GetTempPathW(MAX_PATH + 1, base);
    if (length == 0) {
        throw std::runtime_error("GetTempPathW failed");
    }
    // CreateDirectoryW fails when the name exists, so success proves the folder is new. Process
    // id, tick count and attempt number keep names from colliding between runs and within one.
    for (unsigned attempt = 0; attempt < 1000; ++attempt) {
        std::wstring candidate = std::wstring(base, length) + L"folimo-test-" +
                                 std::to_wstring(::GetCurrentProcessId()) + L"-" +
                                 std::to_wstring(::GetTickCount64()) + L"-" + std::to_wstring(attempt);
        if (::CreateDirectoryW(candidate.c_str(), nullptr)) {
            path_ = narrow(candidate);
            return;
        }
    }
    throw std::runtime_error("cannot create a temporary folder");
}

TempDir::~TempDir() {
    // The error code overload keeps a failed removal from throwing out of the destructor.
    std::error_code ec;
    std::filesystem::remove_all(std::filesystem::path(widen(path_)), ec);
}

void writeFile(const std::string& path, const std::string& bytes) {
    std::ofstream out(std::filesystem::path(windowsPath(path)), std::ios::binary);
    out << bytes;
    if (!out) {
        throw std::runtime_error("cannot write " + path);
    }
}

std::string readFile(const std::string& path) {
    // A file that cannot be opened reads as an empty string; fileExists tells the two apart.
    std::ifstream in(std::filesystem::path(windowsPath(path)), std::ios::binary);
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
}

bool fileExists(const std::string& path) {
    std::error_code ec;
    return std::filesystem::exists(std::filesystem::path(windowsPath(path)), ec);
}

std::optional<std::string> environmentVariable(const std::string& name) {
    std::wstring wide = widen(name);
    // Called without a buffer, the function counts the terminating null; called with one, it does
    // not. For "abc" the lengths are 4 and then 3, and the resize cuts the spare null. An empty
    // value gives 1 here, so it stays distinct from a missing variable.
    DWORD length = ::GetEnvironmentVariableW(wide.c_str(), nullptr, 0);
    if (length == 0) {
        return std::nullopt;
    }
    std::wstring value(length, L'\0');
    length = ::GetEnvironmentVariableW(wide.c_str(), value.data(), length);
    value.resize(length);
    return narrow(value);
}

// Both the process's block (which started programs inherit) and the C
// runtime's copy (which getenv reads) change.
void setEnvironmentVariable(const std::string& name, const std::optional<std::string>& value) {
    // A null value removes the name from the process's block, while "NAME=" removes it from the C
    // runtime's copy.
    std::wstring wide = widen(name);
    if (value) {
        std::wstring wideValue = widen(*value);
        ::SetEnvironmentVariableW(wide.c_str(), wideValue.c_str());
        ::_wputenv((wide + L"=" + wideValue).c_str());
    } else {
        ::SetEnvironmentVariableW(wide.c_str(), nullptr);
        ::_wputenv((wide + L"=").c_str());
    }
}

}  // namespace folimo::test
