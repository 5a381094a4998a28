/*
 * Reads standard input by raw descriptor calls, so no buffer of the process holds bytes taken
 * ahead. One way drains it in blocks of up to 1 MiB into a new file, the other gathers a single
 * line in memory. Both repeat a read that a signal interrupted and hand other errors back as
 * values.
 */
#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <vector>

#include "platform/files.h"
#include "platform/standard_input.h"

namespace folimo::platform {

bool standardInputIsTerminal() {
    return ::isatty(STDIN_FILENO) != 0;
}

Status copyStandardInputToFile(const std::string& path) {
    // O_EXCL makes an existing path fail here rather than be overwritten; 0600 keeps the input
    // private to its user.
    const int out = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
    if (out < 0) {
        return osFailure("open", path, errno);
    }
    std::vector<char> buffer(1 << 20);
    Status failure;
    while (!failure) {
        const ssize_t got = ::read(STDIN_FILENO, buffer.data(), buffer.size());
        if (got < 0 && errno == EINTR) {
            continue;
        }
        if (got < 0) {
            failure = osFailure("read", "standard input", errno);
            break;
        }
        if (got == 0) {
            break;
        }
        // A write may take less than asked: of 1000 bytes, a put of 600 leaves 400 for the next
        // turn.
        for (ssize_t done = 0; done < got && !failure;) {
            const ssize_t put = ::write(out, buffer.data() + done, static_cast<std::size_t>(got - done));
            if (put < 0 && errno != EINTR) {
                failure = osFailure("write", path, errno);
            } else if (put == 0) {
                // No progress and no errno to report; going on could loop forever.
                failure = osFailure("write", path, EIO);
            } else if (put > 0) {
                done += put;
            }
        }
    }
    // Closing can reveal a delayed write error, but an earlier failure is kept.
    if (::close(out) != 0 && !failure) {
        failure = osFailure("write", path, errno);
    }
    return failure;
}

// A byte at a time, so that nothing after the line is taken from the stream.
Outcome<std::string> readStandardInputLine(std::size_t most) {
    std::string line;
    while (line.size() < most) {
        char c = 0;
        const ssize_t got = ::read(STDIN_FILENO, &c, 1);
        if (got < 0 && errno == EINTR) {
            continue;
        }
        if (got < 0) {
            return {{}, osFailure("read", "standard input", errno)};
        }
        if (got == 0) {
            break;
        }
        line += c;
        if (c == '\n') {
            break;
        }
    }
    return {std::move(line), std::nullopt};
}

}  // namespace folimo::platform
