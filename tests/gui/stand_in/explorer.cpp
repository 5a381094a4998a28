// A stand-in for the Windows file manager, built next to gui_test.exe so that
// the system's program search finds it before the real one. With
// FOLIMO_STAND_IN_FOLDER set, it waits (at most 20 seconds) for the file
// "release" there, then writes "record": "released" or "timeout", a line
// break, and each argument as the standard command-line parsing gives it,
// in UTF-8, each ended by a NUL. Without the variable it does nothing.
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
