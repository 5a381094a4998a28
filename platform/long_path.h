#pragma once
// Windows' extended-length path form ("\\?\C:\...", "\\?\UNC\server\share\..."),
// which the wide file functions accept beyond MAX_PATH (260 characters).
// The rules are plain text rules, so they are built and tested everywhere;
// only the Windows file code uses them.

#include <string>
#include <string_view>

namespace folimo::platform {

// The extended-length form of an absolute Windows path given in UTF-8: "/"
// becomes "\", repeated separators become one, "." elements are dropped and
// ".." removes the element before it (never the drive or the server and
// share), as Windows would do for the ordinary form; a trailing separator
// is dropped except after the drive.
//
// Returned unchanged: paths that are not absolute ("a.pdf", "C:a.pdf",
// "\a.pdf"), paths already in a "\\?\" or "\\.\" form, and paths whose
// ordinary form means something else than the extended one would, namely an
// element that is a device name ("NUL", "com1.txt") or ends in a space or a
// full stop (which Windows drops from ordinary paths only).
std::string extendedLengthPath(std::string_view path);

}  // namespace folimo::platform
