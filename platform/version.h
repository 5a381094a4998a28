#pragma once
// The program's version. Its one source is the project() line of the top
// CMakeLists.txt, which passes it to every target as FOLIMO_VERSION.

namespace folimo::platform {

inline constexpr const char* kVersion = FOLIMO_VERSION;             // "1.0.0"
inline constexpr const char* kVersionShort = FOLIMO_VERSION_SHORT;  // "1.0", in the dialogs' titles

}  // namespace folimo::platform
