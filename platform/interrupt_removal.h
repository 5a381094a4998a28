#pragma once
// Files that must not outlive an interrupted process: a half-written
// temporary file is removed when the process is ended by Ctrl+C, by closing
// its console window, or (elsewhere than Windows) by SIGINT, SIGTERM or
// SIGHUP. The process then ends as it would have without us.
//
// The handlers are installed on the first registration. A signal whose
// handling the program already changed (ignored under nohup, or handled by
// the program) is left as it is.

#include <string>

namespace folimo::platform {

// Registers a file for removal on interruption. Returns a registration to
// pass to forgetRemovalOnInterrupt, or -1 when none could be made (every
// place taken, or a name too long to hold), in which case the file would be
// left behind as before.
int removeOnInterrupt(const std::string& path);
#ifndef _WIN32
// The file `name` in the folder open as `folder`, removed relative to that
// folder wherever it has been moved since. `folder` stays open until the
// registration ends.
int removeOnInterrupt(int folder, const std::string& name);
#endif

// Ends a registration once the file is gone or has taken its final place.
// -1 is ignored. Once it returns, the interruption will not touch the file or
// its folder.
void forgetRemovalOnInterrupt(int registration);

}  // namespace folimo::platform
