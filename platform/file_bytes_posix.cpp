#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <new>

#include "platform/file_bytes.h"
#include "platform/files.h"

namespace folimo::platform {

namespace {

// Reads until `capacity` is full or the file ends; -1 with errno on failure.
long long readFully(int fd, char* into, std::size_t capacity) {
    std::size_t filled = 0;
    while (filled < capacity) {
        ssize_t got = ::read(fd, into + filled, capacity - filled);
        if (got < 0) {
            if (errno == EINTR) {
                continue;
            }
            return -1;
        }
        if (got == 0) {
            break;
        }
        filled += static_cast<std::size_t>(got);
    }
    return static_cast<long long>(filled);
}

FileStamp stampOf(const struct stat& st) {
    FileStamp stamp;
    stamp.device = static_cast<std::uint64_t>(st.st_dev);
    stamp.fileId = static_cast<std::uint64_t>(st.st_ino);
    stamp.size = static_cast<std::uint64_t>(st.st_size);
    stamp.modified = static_cast<std::int64_t>(st.st_mtim.tv_sec) * 1000000000 + st.st_mtim.tv_nsec;
    stamp.changed = static_cast<std::int64_t>(st.st_ctim.tv_sec) * 1000000000 + st.st_ctim.tv_nsec;
    return stamp;
}

// Opens a regular file for reading. Non-blocking, so that a FIFO put in the
// file's place after the check cannot block the open; the type is checked
// again on the open file.
int openRegularFile(const std::string& path, struct stat& st, Status& failure) {
    if (path.find('\0') != std::string::npos) {
        failure = osFailure("open", path, EINVAL);
        return -1;
    }
    // Opening a device can have effects of its own: refuse before opening.
    if (::stat(path.c_str(), &st) == 0 && !S_ISREG(st.st_mode) && !S_ISDIR(st.st_mode)) {
        failure = notRegularFileFailure(path, PathUse::Input);
        return -1;
    }
    int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
    if (fd < 0) {
        failure = osFailure("open", path, errno);
        return -1;
    }
    if (::fstat(fd, &st) != 0) {
        failure = osFailure("read", path, errno);
    } else if (S_ISDIR(st.st_mode)) {
        failure = osFailure("read", path, EISDIR);
    } else if (!S_ISREG(st.st_mode)) {
        failure = notRegularFileFailure(path, PathUse::Input);
    }
    if (failure) {
        ::close(fd);
        return -1;
    }
    return fd;
}

}  // namespace

Outcome<FileBytes> readWholeFile(const std::string& path) {
    struct stat st {};
    Status refused;
    int fd = openRegularFile(path, st, refused);
    if (fd < 0) {
        return {{}, refused};
    }
    FileBytes bytes;
    const FileStamp before = stampOf(st);
    int failure = 0;
    std::size_t capacity = 65536;
    if (st.st_size > 0) {
        capacity = static_cast<std::size_t>(st.st_size) + 1;  // one more byte notices a grown file
    }
    for (;;) {
        if (bytes.capacity < capacity) {
            std::unique_ptr<char[]> larger(new (std::nothrow) char[capacity]);
            if (!larger) {
                failure = ENOMEM;
                break;
            }
            if (bytes.size > 0) {
                std::memcpy(larger.get(), bytes.data.get(), bytes.size);
            }
            bytes.data = std::move(larger);
        }
        bytes.capacity = capacity;
        long long got = readFully(fd, bytes.data.get() + bytes.size, capacity - bytes.size);
        if (got < 0) {
            failure = errno;
            break;
        }
        bytes.size += static_cast<std::size_t>(got);
        if (bytes.size < capacity) {
            break;
        }
        capacity *= 2;
    }
    // A write during the read would give bytes of two versions.
    const bool changed =
        failure == 0 && (::fstat(fd, &st) != 0 || !(stampOf(st) == before) || bytes.size != before.size);
    ::close(fd);
    if (failure != 0) {
        return {{}, osFailure("read", path, failure)};
    }
    if (changed) {
        return {{}, fileChangedFailure(path)};
    }
    return {std::move(bytes), std::nullopt};
}

}  // namespace folimo::platform
