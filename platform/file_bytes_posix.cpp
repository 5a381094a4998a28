#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <new>

#include "platform/file_bytes.h"
#include "platform/files.h"

namespace folimo::platform {

Outcome<std::string> readWholeFile(const std::string& path) {
    if (path.find('\0') != std::string::npos) {
        return {{}, osFailure("open", path, EINVAL)};
    }
    int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) {
        return {{}, osFailure("open", path, errno)};
    }
    std::string bytes;
    struct stat st {};
    int failure = 0;
    try {
        if (::fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && st.st_size > 0) {
            bytes.resize(static_cast<std::size_t>(st.st_size));
        }
        std::size_t filled = 0;
        for (;;) {
            // The size may change while we read: grow when the file is longer than it said.
            if (filled == bytes.size()) {
                bytes.resize(bytes.size() < 65536 ? 65536 : bytes.size() * 2);
            }
            ssize_t got = ::read(fd, bytes.data() + filled, bytes.size() - filled);
            if (got < 0) {
                if (errno == EINTR) {
                    continue;
                }
                failure = errno;
                break;
            }
            if (got == 0) {
                break;
            }
            filled += static_cast<std::size_t>(got);
        }
        bytes.resize(filled);
    } catch (const std::bad_alloc&) {
        failure = ENOMEM;
    }
    ::close(fd);
    if (failure != 0) {
        return {{}, osFailure("read", path, failure)};
    }
    return {std::move(bytes), std::nullopt};
}

}  // namespace folimo::platform
