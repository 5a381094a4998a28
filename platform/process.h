#pragma once
// Starting another program without waiting for it.

#include <string>
#include <vector>

#include "platform/failure.h"

namespace folimo::platform {

// The system file manager, started with a folder as its only argument: on
// Windows the program of that name in the Windows folder.
#ifdef _WIN32
inline constexpr const char* kFileManager = "explorer.exe";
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

// Shows `folder` in the system file manager, started as startDetached
// starts a program. On Windows that is the system's own explorer.exe, by its
// full path: a program of that name in this program's folder or in the
// current folder (a downloads folder) never runs in its place. The folder is
// always quoted there, as explorer splits its command line at commas.
// Elsewhere it is `xdg-open`, found through the search path.
Status startFileManager(const std::string& folder);

#ifdef _WIN32
// For tests only: the folder whose explorer.exe startFileManager starts in
// place of the Windows folder's (a stand-in that records what it is given);
// "" for the Windows folder again. Set while no file manager is being started.
void setWindowsFolderForTesting(const std::string& folder);
#endif

}  // namespace folimo::platform
