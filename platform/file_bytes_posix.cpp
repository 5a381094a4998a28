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

}  // namespace

Outcome<FileBytes> readWholeFile(const std::string& path, FileBytes spare) {
    if (path.find('\0') != std::string::npos) {
        return {{}, osFailure("open", path, EINVAL)};
    }
    int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) {
        return {{}, osFailure("open", path, errno)};
    }
    FileBytes bytes;
    int failure = 0;
    struct stat st {};
    std::size_t capacity = 65536;
    if (::fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && st.st_size > 0) {
        capacity = static_cast<std::size_t>(st.st_size) + 1;  // one more byte notices a grown file
    }
    if (spare.data && spare.capacity >= capacity) {
        bytes.data = std::move(spare.data);
        bytes.capacity = spare.capacity;
        capacity = spare.capacity;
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
    ::close(fd);
    if (failure != 0) {
        return {{}, osFailure("read", path, failure)};
    }
    return {std::move(bytes), std::nullopt};
}

Failure fileChangedFailure(const std::string& path) {
    return Failure("read " + path + ": the file changed while it was being merged");
}

Status readFileRange(const std::string& path, std::uint64_t offset, char* into, std::size_t length,
                     std::uint64_t expectedSize) {
    int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) {
        return osFailure("open", path, errno);
    }
    struct stat st {};
    if (::fstat(fd, &st) != 0 || static_cast<std::uint64_t>(st.st_size) != expectedSize) {
        ::close(fd);
        return fileChangedFailure(path);
    }
    std::size_t filled = 0;
    int failure = 0;
    while (filled < length) {
        ssize_t got = ::pread(fd, into + filled, length - filled, static_cast<off_t>(offset + filled));
        if (got < 0 && errno == EINTR) {
            continue;
        }
        if (got <= 0) {
            failure = got < 0 ? errno : 0;
            break;
        }
        filled += static_cast<std::size_t>(got);
    }
    ::close(fd);
    if (failure != 0) {
        return osFailure("read", path, failure);
    }
    if (filled < length) {
        return fileChangedFailure(path);
    }
    return std::nullopt;
}

}  // namespace folimo::platform
