#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>

#include "platform/files.h"
#include "platform/input_file.h"
#include "platform/interrupt_removal.h"
#include "platform/output_file.h"
#include "platform/paths.h"

namespace folimo::platform {

namespace {

// Where a file that already exists really lives, so that a link at the
// target keeps pointing at the new document.
std::string resolvedPath(const std::string& path) {
    char* real = ::realpath(path.c_str(), nullptr);
    if (real == nullptr) {
        return path;
    }
    std::string result(real);
    std::free(real);
    return result;
}

// A hidden name beside the target that no other writer is likely to pick;
// O_EXCL settles the rest.
std::string temporaryName(const std::string& finalName, unsigned attempt) {
    std::string base = finalName;
    // Leave room for the suffix within the file-name limit.
    if (base.size() > 180) {
        base.resize(180);
    }
    auto ticks = static_cast<unsigned long long>(std::chrono::steady_clock::now().time_since_epoch().count());
    char suffix[64];
    std::snprintf(suffix, sizeof suffix, ".%ld-%llx-%u.part", static_cast<long>(::getpid()), ticks, attempt);
    return "." + base + suffix;
}

// Readable and writable by the process's user only: others get at the
// document once it is complete and has its final permissions.
int createExclusive(int folder, const std::string& finalName, std::string& tempName) {
    for (unsigned attempt = 0; attempt < 100; ++attempt) {
        tempName = temporaryName(finalName, attempt);
        int fd = ::openat(folder, tempName.c_str(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC | O_NOCTTY, 0600);
        if (fd >= 0 || errno != EEXIST) {
            return fd;
        }
    }
    errno = EEXIST;
    return -1;
}

// The folder, held so that the file is created, renamed and removed in it
// wherever it is moved meanwhile. A folder that may be written but not read
// is held without read access where the system allows; it cannot be synced.
int openFolder(const std::string& folder) {
    int fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
#ifdef O_PATH
    if (fd < 0 && errno == EACCES) {
        fd = ::open(folder.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC);
    }
#endif
    return fd;
}

bool sameFile(const struct stat& a, const struct stat& b) {
    return a.st_dev == b.st_dev && a.st_ino == b.st_ino;
}

// What a new file gets from the file-creation mask. Linux shows the mask;
// elsewhere it is read by setting it, for that moment to one that can only
// make a file created meanwhile on another thread less accessible.
mode_t creationMask() {
#if defined(__linux__)
    int fd = ::open("/proc/self/status", O_RDONLY | O_CLOEXEC);
    if (fd >= 0) {
        char text[4096];
        ssize_t got = ::read(fd, text, sizeof text - 1);
        ::close(fd);
        if (got > 0) {
            text[got] = '\0';
            if (const char* line = std::strstr(text, "\nUmask:")) {
                char* end = nullptr;
                unsigned long mask = std::strtoul(line + 7, &end, 8);
                if (end != line + 7 && mask <= 0777) {
                    return static_cast<mode_t>(mask);
                }
            }
        }
    }
#endif
    mode_t mask = ::umask(0777);
    ::umask(mask);
    return mask;
}

// A file grown past the process's size limit (`ulimit -f`) raises SIGXFSZ,
// whose default action ends the process and leaves the temporary file behind.
// Ignored, the write fails with EFBIG ("File too large") and the failure is
// handled as any other. A program that chose its own handling keeps it.
void ignoreFileSizeSignal() {
    struct sigaction current {};
    if (::sigaction(SIGXFSZ, nullptr, &current) != 0 || (current.sa_flags & SA_SIGINFO) != 0 ||
        current.sa_handler != SIG_DFL) {
        return;
    }
    struct sigaction ignore {};
    ignore.sa_handler = SIG_IGN;
    ::sigaction(SIGXFSZ, &ignore, nullptr);
}

}  // namespace

Outcome<std::unique_ptr<ReplacementFile>> ReplacementFile::create(const std::string& target) {
    Outcome<std::unique_ptr<ReplacementFile>> result;
    if (target.empty() || target.find('\0') != std::string::npos) {
        result.failure = osFailure("open", target, target.empty() ? ENOENT : EINVAL);
        return result;
    }
    static std::once_flag signalIgnored;
    std::call_once(signalIgnored, ignoreFileSizeSignal);
    std::unique_ptr<ReplacementFile> file(new ReplacementFile());
    file->target_ = target;

    struct stat existing {};
    bool exists = false;
    if (::stat(target.c_str(), &existing) == 0) {
        exists = true;
    } else if (errno != ENOENT) {
        result.failure = osFailure("open", target, errno);
        return result;
    }

    if (exists && S_ISDIR(existing.st_mode)) {
        result.failure = osFailure("open", target, EISDIR);
        return result;
    }
    // Opening a pipe for writing waits for a reader, and a device may act on
    // being opened: refused before any open.
    if (exists && !S_ISREG(existing.st_mode)) {
        result.failure = notRegularFileFailure(target, PathUse::Output);
        return result;
    }

    file->finalPath_ = target;
    if (exists) {
        // Opening without O_TRUNC proves the file may be written, and leaves it
        // as it is. Non-blocking, so that a pipe put in the file's place after
        // the check cannot block; the type is checked again on the open file.
        int probe = ::open(target.c_str(), O_WRONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK);
        if (probe < 0) {
            result.failure = osFailure("open", target, errno);
            return result;
        }
        struct stat opened {};
        const bool regular = ::fstat(probe, &opened) == 0 && S_ISREG(opened.st_mode);
        ::close(probe);
        if (!regular) {
            result.failure = notRegularFileFailure(target, PathUse::Output);
            return result;
        }
        file->finalPath_ = resolvedPath(target);
    }

    file->folder_ = openFolder(folderPart(file->finalPath_));
    if (file->folder_ < 0) {
        result.failure = osFailure("open", target, errno);
        return result;
    }
    int fd = createExclusive(file->folder_, lastElement(file->finalPath_), file->writeName_);
    if (fd < 0) {
        result.failure = osFailure("open", target, errno);
        file->writeName_.clear();
        return result;
    }
    if (exists) {
        file->replacesFile_ = true;
        file->replacedOwner_ = existing.st_uid;
        file->replacedGroup_ = existing.st_gid;
        file->finalMode_ = existing.st_mode & 07777;
    } else {
        file->finalMode_ = 0666 & ~creationMask();
    }
    file->stream_ = ::fdopen(fd, "w+b");
    if (file->stream_ == nullptr) {
        int err = errno;
        ::close(fd);
        result.failure = osFailure("open", target, err);
        return result;
    }
    file->interruptRegistration_ = removeOnInterrupt(file->folder_, file->writeName_);
    result.value = std::move(file);
    return result;
}

void ReplacementFile::removeTemporary() {
    if (!writeName_.empty()) {
        ::unlinkat(folder_, writeName_.c_str(), 0);
        writeName_.clear();
    }
}

void ReplacementFile::releaseFolder() {
    if (folder_ >= 0) {
        ::close(folder_);
        folder_ = -1;
    }
}

Status ReplacementFile::commit() {
    if (stream_ == nullptr || committed_) {
        return osFailure("write", target_, EBADF);
    }
    errno = 0;
    if (std::fflush(stream_) != 0 || std::ferror(stream_) != 0) {
        int err = errno != 0 ? errno : EIO;
        discard();
        return osFailure("write", target_, err);
    }
    // The document is complete: from now on it may be what the file it
    // replaces was, owned as that was where the process may set it. The
    // owner first, as changing it clears the set-id bits. Where the file
    // system keeps no modes, the file stays as it was created.
    const int fd = ::fileno(stream_);
    if (replacesFile_ && ::fchown(fd, replacedOwner_, replacedGroup_) != 0) {
        // Keep the process's own ownership.
    }
    (void)::fchmod(fd, finalMode_);
    if (::fsync(fd) != 0) {
        int err = errno;
        discard();
        return osFailure("write", target_, err);
    }
    int closed = std::fclose(stream_);
    int closeErr = errno;
    stream_ = nullptr;
    if (closed != 0) {
        discard();
        return osFailure("close", target_, closeErr);
    }
    // Renamed meanwhile (or replaced by another), the folder no longer is
    // where the caller asked for the document; nothing is put there.
    struct stat held {};
    struct stat named {};
    if (::fstat(folder_, &held) != 0 || ::stat(folderPart(finalPath_).c_str(), &named) != 0 ||
        !sameFile(held, named)) {
        discard();
        return osFailure("rename", target_, ENOENT);
    }
    if (::renameat(folder_, writeName_.c_str(), folder_, lastElement(finalPath_).c_str()) != 0) {
        int err = errno;
        discard();
        return osFailure("rename", target_, err);
    }
    writeName_.clear();
    committed_ = true;
    endInterruptRemoval();
    // The rename is durable once the folder is; a folder held without read
    // access cannot be synced.
    (void)::fsync(folder_);
    releaseFolder();
    return std::nullopt;
}

void startWritingToDisk(std::FILE* stream, std::uint64_t from, std::uint64_t to) {
#if defined(__linux__)
    const int fd = ::fileno(stream);
    if (fd >= 0 && to > from) {
        (void)::sync_file_range(fd, static_cast<off_t>(from), static_cast<off_t>(to - from),
                                SYNC_FILE_RANGE_WRITE);  // advice: a failure only leaves it to fsync
    }
#else
    (void)stream;
    (void)from;
    (void)to;
#endif
}

bool readBack(std::FILE* stream, std::uint64_t offset, char* into, std::size_t length) {
    const int fd = ::fileno(stream);
    std::size_t filled = 0;
    while (filled < length) {
        const ssize_t got = ::pread(fd, into + filled, length - filled, static_cast<off_t>(offset + filled));
        if (got < 0 && errno == EINTR) {
            continue;
        }
        if (got <= 0) {
            return false;
        }
        filled += static_cast<std::size_t>(got);
    }
    return true;
}

}  // namespace folimo::platform
