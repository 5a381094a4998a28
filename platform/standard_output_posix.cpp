/*
 * Copies a file to standard output in blocks of up to 1 MiB. SIGPIPE is ignored for the whole
 * process while the copy runs, and its earlier handling is restored on success and failure alike.
 * The file is opened before the signal is touched, so the early return has nothing to restore.
 */
#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <cerrno>
#include <vector>

#include "platform/files.h"
#include "platform/standard_output.h"

namespace folimo::platform {

bool standardOutputIsTerminal() {
    return ::isatty(STDOUT_FILENO) != 0;
}

Status copyFileToStandardOutput(const std::string& path) {
    const int in = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (in < 0) {
        return osFailure("read", path, errno);
    }
    // A closed pipe then fails the write with EPIPE, so that the caller
    // still removes its temporary files and says what happened.
    struct sigaction ignore {};
    ignore.sa_handler = SIG_IGN;
    struct sigaction previous {};
    ::sigaction(SIGPIPE, &ignore, &previous);
    std::vector<char> buffer(1 << 20);
    Status failure;
    while (!failure) {
        const ssize_t got = ::read(in, buffer.data(), buffer.size());
        if (got < 0 && errno == EINTR) {
            continue;
        }
        if (got < 0) {
            failure = osFailure("read", path, errno);
            break;
        }
        if (got == 0) {
            break;
        }
        // Repeats until the block is out, since a pipe may accept only part of it; an interrupted
        // write leaves done unchanged and is tried again.
        for (ssize_t done = 0; done < got && !failure;) {
            const ssize_t put =
                ::write(STDOUT_FILENO, buffer.data() + done, static_cast<std::size_t>(got - done));
            if (put < 0 && errno != EINTR) {
                failure = osFailure("write", "standard output", errno);
            } else if (put == 0) {
                // A write of nothing sets no errno, so EIO is reported instead of looping.
                failure = osFailure("write", "standard output", EIO);
            } else if (put > 0) {
                done += put;
            }
        }
    }
    ::sigaction(SIGPIPE, &previous, nullptr);
    ::close(in);
    return failure;
}

}  // namespace folimo::platform
