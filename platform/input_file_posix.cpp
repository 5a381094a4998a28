#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <limits>

#include "platform/files.h"
#include "platform/input_file.h"

static_assert(sizeof(off_t) == 8, "inputs of 2 GiB and more need a 64-bit off_t (_FILE_OFFSET_BITS=64)");

namespace folimo::platform {

namespace {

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

Outcome<std::unique_ptr<InputFile>> InputFile::open(const std::string& path) {
    struct stat st {};
    Status refused;
    const int fd = openRegularFile(path, st, refused);
    if (fd < 0) {
        return {{}, refused};
    }
    std::unique_ptr<InputFile> file(new InputFile());
    file->path_ = path;
    file->opened_ = stampOf(st);
    file->handle_ = fd;
    if (st.st_size > 0) {
        // The file is read mostly front to back; let the system read ahead.
        (void)::posix_fadvise(fd, 0, 0, POSIX_FADV_SEQUENTIAL);
    }
    return {std::move(file), std::nullopt};
}

InputFile::~InputFile() {
    if (handle_ >= 0) {
        ::close(static_cast<int>(handle_));
    }
}

Outcome<std::size_t> InputFile::readAt(std::uint64_t offset, char* into, std::size_t length) const {
    length = lengthWithin(offset, length);
    std::size_t filled = 0;
    while (filled < length) {
        const std::size_t want = std::min<std::size_t>(length - filled, 1u << 30);
        const ssize_t got =
            ::pread(static_cast<int>(handle_), into + filled, want, static_cast<off_t>(offset + filled));
        if (got < 0) {
            if (errno == EINTR) {
                continue;
            }
            return {0, osFailure("read", path_, errno)};
        }
        if (got == 0) {
            break;  // shorter than at opening: checkUnchanged says so
        }
        filled += static_cast<std::size_t>(got);
    }
    return {filled, std::nullopt};
}

Status InputFile::checkUnchanged() const {
    struct stat st {};
    if (::fstat(static_cast<int>(handle_), &st) != 0) {
        return osFailure("read", path_, errno);
    }
    if (!(stampOf(st) == opened_)) {
        return fileChangedFailure(path_);
    }
    return std::nullopt;
}

}  // namespace folimo::platform
