/*
 * Sends text to the standard output and error descriptors with plain write calls, with no buffer
 * in between that would need a flush.
 */
#include <unistd.h>

#include <cerrno>
#include <string>

#include "platform/console.h"

namespace folimo::platform {
namespace {

void writeAll(int fd, std::string_view text) {
    const char* p = text.data();
    std::size_t left = text.size();
    while (left > 0) {
        ssize_t n = ::write(fd, p, left);
        // A signal arrived before any byte went out, so the same range is tried again.
        if (n < 0 && errno == EINTR) {
            continue;
        }
        if (n <= 0) {
            return;  // a failed console write is ignored
        }
        // write may take only part of the range; the loop goes on with the rest.
        p += n;
        left -= static_cast<std::size_t>(n);
    }
}

}  // namespace

void writeOut(std::string_view text) {
    writeAll(STDOUT_FILENO, text);
}

void writeLine(std::string_view text) {
    // Joined first so that text and line end are handed over in one write call where possible.
    std::string line(text);
    line += '\n';
    writeAll(STDOUT_FILENO, line);
}

void writeErrorLine(std::string_view text) {
    std::string line(text);
    line += '\n';
    writeAll(STDERR_FILENO, line);
}

void writeError(std::string_view text) {
    writeAll(STDERR_FILENO, text);
}

bool errorIsTerminal() {
    return ::isatty(STDERR_FILENO) != 0;
}

}  // namespace folimo::platform
