// A stand-in for the Windows file manager: gui_test copies it as
// explorer.exe into the folder it makes the program take for the Windows
// folder, and plants copies elsewhere that must not run. With
// FOLIMO_STAND_IN_FOLDER set, it waits (at most 20 seconds) for the file
// "release" there, then writes "record": "released" or "timeout", a line
// break, then its own path, the whole command line, and each argument as the
// standard command-line parsing gives it, in UTF-8, each ended by a NUL.
// Without the variable it does nothing.
#include <windows.h>

#include <shellapi.h>

#include <string>

namespace {

std::string utf8(const wchar_t* text) {
    int size = ::WideCharToMultiByte(CP_UTF8, 0, text, -1, nullptr, 0, nullptr, nullptr);
    std::string out(size > 0 ? size - 1 : 0, '\0');
    if (size > 1) {
        ::WideCharToMultiByte(CP_UTF8, 0, text, -1, out.data(), size, nullptr, nullptr);
    }
    return out;
}

}  // namespace

int main() {
    wchar_t folder[4096];
    DWORD length = ::GetEnvironmentVariableW(L"FOLIMO_STAND_IN_FOLDER", folder, 4096);
    if (length == 0 || length >= 4096) {
        return 0;
    }
    const std::wstring release = std::wstring(folder) + L"\\release";
    const std::wstring record = std::wstring(folder) + L"\\record";
    bool released = false;
    for (int i = 0; i < 200 && !released; ++i) {
        released = ::GetFileAttributesW(release.c_str()) != INVALID_FILE_ATTRIBUTES;
        if (!released) {
            ::Sleep(100);
        }
    }
    std::string bytes = released ? "released\n" : "timeout\n";
    wchar_t self[4096];
    DWORD selfLength = ::GetModuleFileNameW(nullptr, self, 4096);
    bytes += utf8(selfLength > 0 && selfLength < 4096 ? self : L"");
    bytes += '\0';
    bytes += utf8(::GetCommandLineW());
    bytes += '\0';
    int count = 0;
    wchar_t** args = ::CommandLineToArgvW(::GetCommandLineW(), &count);
    for (int i = 1; args != nullptr && i < count; ++i) {
        bytes += utf8(args[i]);
        bytes += '\0';
    }
    ::LocalFree(args);
    // Written aside and renamed, so the test never reads half a record.
    const std::wstring part = record + L".part";
    HANDLE file = ::CreateFileW(part.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, 0, nullptr);
    if (file == INVALID_HANDLE_VALUE) {
        return 1;
    }
    DWORD written = 0;
    ::WriteFile(file, bytes.data(), static_cast<DWORD>(bytes.size()), &written, nullptr);
    ::CloseHandle(file);
    return ::MoveFileExW(part.c_str(), record.c_str(), MOVEFILE_REPLACE_EXISTING) ? 0 : 1;
}
