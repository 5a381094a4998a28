#pragma once
// Starting another program without waiting for it.

#include <string>
#include <vector>

#include "platform/failure.h"

namespace folimo::platform {

// The system file manager, started with a folder as its only argument.
#ifdef _WIN32
inline constexpr const char* kFileManager = "explorer";
#else
inline constexpr const char* kFileManager = "xdg-open";
#endif

// Starts `program`, found through the executable search path unless it holds
// a path separator, with `args` as its arguments. No shell sees the
// arguments: each reaches the program as one argument, byte for byte,
// whatever it holds. Returns once the program has been started, without
// waiting for it to end, and leaves no child process of ours behind to be
// collected. The program's standard streams are not the caller's console.
// A failure says why the program could not be started.
Status startDetached(const std::string& program, const std::vector<std::string>& args);

}  // namespace folimo::platform
