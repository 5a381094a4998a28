#pragma once
// File status queries (symbolic links followed) on UTF-8 paths.

#include <cstdint>
#include <string>

#include "platform/failure.h"

namespace folimo::platform {

struct FileInfo {
    bool isDirectory = false;
    std::int64_t size = 0;
    // Identity of the file on its volume: equal identities are the same file.
    std::uint64_t device = 0;
    std::uint64_t fileId = 0;
};

// What fileStatus() found: the file's information, or why there is none.
struct FileQuery {
    FileInfo info;
    Status failure;
    // The failure says that the path names nothing (as opposed to, say,
    // access refused or a malformed name).
    bool notFound = false;

    bool ok() const { return !failure.has_value(); }
};

FileQuery fileStatus(const std::string& path);

}  // namespace folimo::platform

namespace folimo::platform {

// The operating system's failure for an operation on a path, in the form
// "<operation> <path>: <system's description>", e.g. "open /x/a.pdf: ...".
// `code` is errno (GetLastError() on Windows).
Failure osFailure(const std::string& operation, const std::string& path, int code);

}  // namespace folimo::platform
