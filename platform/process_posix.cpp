#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/types.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <string_view>

#include "platform/files.h"
#include "platform/process.h"

extern char** environ;

namespace folimo::platform {

namespace {

bool isExecutableFile(const std::string& path) {
    struct stat st {};
    return ::stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode) && ::access(path.c_str(), X_OK) == 0;
}

// The search is done before forking: between fork and exec only
// async-signal-safe calls are allowed, and the program may have threads.
Outcome<std::string> findProgram(const std::string& program) {
    if (program.find('/') != std::string::npos) {
        return {program, std::nullopt};
    }
    const char* pathVariable = std::getenv("PATH");
    std::string_view searchPath = pathVariable != nullptr ? pathVariable : "/usr/local/bin:/usr/bin:/bin";
    for (;;) {
        std::size_t colon = searchPath.find(':');
        std::string_view folder = searchPath.substr(0, colon);
        // An empty element means the working directory.
        std::string candidate = folder.empty() ? program : std::string(folder) + "/" + program;
        if (isExecutableFile(candidate)) {
            return {candidate, std::nullopt};
        }
        if (colon == std::string_view::npos) {
            break;
        }
        searchPath.remove_prefix(colon + 1);
    }
    return {{}, osFailure("start", program, ENOENT)};
}

void writeErrno(int fd, int code) {
    while (::write(fd, &code, sizeof code) < 0 && errno == EINTR) {
    }
}

}  // namespace

Status startDetached(const std::string& program, const std::vector<std::string>& args) {
    if (program.find('\0') != std::string::npos) {
        return osFailure("start", program, EINVAL);
    }
    for (const auto& arg : args) {
        if (arg.find('\0') != std::string::npos) {
            return osFailure("start", program, EINVAL);
        }
    }
    Outcome<std::string> found = findProgram(program);
    if (!found.ok()) {
        return found.failure;
    }
    std::string executable = found.value;
    std::vector<std::string> argStorage;
    argStorage.reserve(args.size() + 1);
    argStorage.push_back(program);
    argStorage.insert(argStorage.end(), args.begin(), args.end());
    std::vector<char*> argv;
    for (auto& a : argStorage) {
        argv.push_back(a.data());
    }
    argv.push_back(nullptr);
    // An empty session-bus address is how the dialogs keep the toolkit from
    // starting a bus on a display that has none; the program started may
    // start one of its own, so it gets the variable unset, not empty.
    std::vector<char*> envp;
    for (char** entry = environ; *entry != nullptr; ++entry) {
        if (std::strcmp(*entry, "DBUS_SESSION_BUS_ADDRESS=") != 0) {
            envp.push_back(*entry);
        }
    }
    envp.push_back(nullptr);

    int nullFd = ::open("/dev/null", O_RDWR | O_CLOEXEC);
    if (nullFd < 0) {
        return osFailure("open", "/dev/null", errno);
    }
    // The grandchild reports a failed exec through this pipe; a successful
    // exec closes it with nothing written.
    int report[2];
    if (::pipe2(report, O_CLOEXEC) != 0) {
        int err = errno;
        ::close(nullFd);
        return osFailure("start", program, err);
    }

    pid_t middle = ::fork();
    if (middle < 0) {
        int err = errno;
        ::close(nullFd);
        ::close(report[0]);
        ::close(report[1]);
        return osFailure("start", program, err);
    }
    if (middle == 0) {
        // The middle process exits at once, so the program is adopted by
        // the system and never becomes our zombie.
        pid_t child = ::fork();
        if (child < 0) {
            writeErrno(report[1], errno);
            ::_exit(127);
        }
        if (child > 0) {
            ::_exit(0);
        }
        ::setsid();
        sigset_t none;
        ::sigemptyset(&none);
        ::sigprocmask(SIG_SETMASK, &none, nullptr);
        struct sigaction defaults {};
        defaults.sa_handler = SIG_DFL;
        // An ignored signal stays ignored across exec; ours (SIGXFSZ ignored
        // by the output file) are not the program's.
        ::sigaction(SIGPIPE, &defaults, nullptr);
        ::sigaction(SIGCHLD, &defaults, nullptr);
        ::sigaction(SIGXFSZ, &defaults, nullptr);
        ::dup2(nullFd, STDIN_FILENO);
        ::dup2(nullFd, STDOUT_FILENO);
        ::dup2(nullFd, STDERR_FILENO);
        ::execve(executable.c_str(), argv.data(), envp.data());
        writeErrno(report[1], errno);
        ::_exit(127);
    }

    ::close(nullFd);
    ::close(report[1]);
    int status = 0;
    while (::waitpid(middle, &status, 0) < 0 && errno == EINTR) {
    }
    int code = 0;
    ssize_t got;
    while ((got = ::read(report[0], &code, sizeof code)) < 0 && errno == EINTR) {
    }
    ::close(report[0]);
    if (got == static_cast<ssize_t>(sizeof code)) {
        return osFailure("start", program, code);
    }
    return std::nullopt;
}

Status startFileManager(const std::string& folder) {
    return startDetached(kFileManager, {folder});
}

}  // namespace folimo::platform
