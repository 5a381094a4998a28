/*
 * Picks the target system, architecture and compiler as constant strings from predefined compiler
 * macros, in three independent #if chains that each end in an #else, so all four constants exist
 * on every build.
 */
#pragma once
// What the program was built for and with, as the about text names them.

namespace folimo::platform {

#if defined(_WIN32)
inline constexpr const char* kTargetOs = "windows";
#elif defined(__APPLE__)
inline constexpr const char* kTargetOs = "darwin";
#elif defined(__linux__)
inline constexpr const char* kTargetOs = "linux";
#else
inline constexpr const char* kTargetOs = "unknown";
#endif

#if defined(__x86_64__) || defined(_M_X64)
inline constexpr const char* kTargetArch = "amd64";
#elif defined(__i386__) || defined(_M_IX86)
inline constexpr const char* kTargetArch = "386";
#elif defined(__aarch64__) || defined(_M_ARM64)
inline constexpr const char* kTargetArch = "arm64";
#else
inline constexpr const char* kTargetArch = "unknown";
#endif

#if defined(__clang__)
// Tested before __GNUC__ and _MSC_VER because clang can define those too and would then be named
// gcc or msvc.
inline constexpr const char* kCompilerName = "clang";
inline constexpr const char* kCompilerVersion = __clang_version__;
#elif defined(__GNUC__)
inline constexpr const char* kCompilerName = "gcc";
inline constexpr const char* kCompilerVersion = __VERSION__;
#elif defined(_MSC_VER)
#define FOLIMO_STR2(x) #x
// The second macro lets _MSC_FULL_VER expand to its number first; # applied directly would give
// the macro's name as text.
#define FOLIMO_STR(x) FOLIMO_STR2(x)
inline constexpr const char* kCompilerName = "msvc";
inline constexpr const char* kCompilerVersion = FOLIMO_STR(_MSC_FULL_VER);
#else
inline constexpr const char* kCompilerName = "unknown";
inline constexpr const char* kCompilerVersion = "unknown";
#endif

}  // namespace folimo::platform
