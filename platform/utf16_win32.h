#pragma once
// UTF-8 <-> UTF-16 for the Win32 calls. The program speaks UTF-8 everywhere;
// UTF-16 lives only inside the platform and dialog code that calls Windows.
// Invalid sequences become U+FFFD rather than failing.

#include <windows.h>

#include <string>
#include <string_view>

namespace folimo::platform {

inline std::wstring widen(std::string_view text) {
    if (text.empty()) {
        return {};
    }
    int size = ::MultiByteToWideChar(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), nullptr, 0);
    std::wstring wide(static_cast<std::size_t>(size), L'\0');
    ::MultiByteToWideChar(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), wide.data(), size);
    return wide;
}

inline std::string narrow(std::wstring_view wide) {
    if (wide.empty()) {
        return {};
    }
    int size = ::WideCharToMultiByte(CP_UTF8, 0, wide.data(), static_cast<int>(wide.size()), nullptr, 0,
                                     nullptr, nullptr);
    std::string text(static_cast<std::size_t>(size), '\0');
    ::WideCharToMultiByte(CP_UTF8, 0, wide.data(), static_cast<int>(wide.size()), text.data(), size, nullptr,
                          nullptr);
    return text;
}

}  // namespace folimo::platform
