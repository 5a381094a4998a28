#pragma once
// File status queries (symbolic links followed) on UTF-8 paths.

#include <cstdint>
#include <string>

#include "platform/failure.h"

namespace folimo::platform {

struct FileStatus {
    bool isDirectory = false;
    std::int64_t size = 0;
    // Identity of the file on its volume: equal identities are the same file.
    std::uint64_t device = 0;
    std::uint64_t fileId = 0;
};

struct StatusQuery {
    FileStatus status;
    Status failure;
    // The failure says that the path names nothing (as opposed to, say,
    // access refused or a malformed name).
    bool notFound = false;

    bool ok() const { return !failure.has_value(); }
};

StatusQuery fileStatus(const std::string& path);

}  // namespace folimo::platform
