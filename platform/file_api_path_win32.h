#pragma once
// The form in which a UTF-8 path reaches Windows' wide file functions:
// absolute paths in the extended-length form, so that a path of 260
// characters or more still works without the system-wide long-path switch.

#include <string>

#include "platform/long_path.h"
#include "platform/utf16_win32.h"

namespace folimo::platform {

inline std::wstring fileApiPath(const std::string& path) {
    return widen(extendedLengthPath(path));
}

}  // namespace folimo::platform
