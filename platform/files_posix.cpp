/*
 * Answers status queries through stat, which follows symbolic links, and words system errors as
 * "<operation> <path>: <description>".
 */
#include <sys/stat.h>

#include <cerrno>
#include <cstring>

#include "platform/files.h"

namespace folimo::platform {

Failure osFailure(const std::string& operation, const std::string& path, int code) {
    return Failure(operation + " " + path + ": " + std::strerror(code));
}

FileQuery fileStatus(const std::string& path) {
    FileQuery q;
    struct stat st {};
    // An embedded NUL would silently shorten the path; treat it as malformed.
    if (path.find('\0') != std::string::npos) {
        // notFound stays false here: a malformed name does not show that the file is missing.
        q.failure = Failure("stat " + path + ": invalid argument");
        return q;
    }
    if (::stat(path.c_str(), &st) != 0) {
        // Saved at once, since building the failure text may change errno.
        int err = errno;
        q.failure = osFailure("stat", path, err);
        // ENOTDIR also means that nothing is there: in "a.pdf/b" a plain file stands where a
        // folder is needed. Other errors, such as EACCES, leave notFound false.
        q.notFound = (err == ENOENT || err == ENOTDIR);
        return q;
    }
    q.info.isDirectory = S_ISDIR(st.st_mode);
    q.info.size = static_cast<std::int64_t>(st.st_size);
    q.info.device = static_cast<std::uint64_t>(st.st_dev);
    q.info.fileId = static_cast<std::uint64_t>(st.st_ino);
    return q;
}

}  // namespace folimo::platform
