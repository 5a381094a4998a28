// What other users and signals can do to the replacement file: nobody but
// its user may open the document before it is complete, and an interruption
// removes the file even from a folder renamed meanwhile.

#include <fcntl.h>
#include <grp.h>
#include <pwd.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "platform/output_file.h"
#include "tests/support/test_support.h"

namespace folimo::platform {
namespace {

namespace fs = std::filesystem;

std::vector<std::string> temporaryFiles(const std::string& folder) {
    std::vector<std::string> found;
    for (const auto& entry : fs::directory_iterator(folder)) {
        if (entry.path().filename().string().ends_with(".part")) {
            found.push_back(entry.path().string());
        }
    }
    return found;
}

mode_t modeOf(const std::string& path) {
    struct stat st {};
    EXPECT_EQ(::stat(path.c_str(), &st), 0) << path;
    return st.st_mode & 07777;
}

class ScopedUmask {
  public:
    explicit ScopedUmask(mode_t mask) : saved_(::umask(mask)) {}
    ~ScopedUmask() { ::umask(saved_); }
    ScopedUmask(const ScopedUmask&) = delete;
    ScopedUmask& operator=(const ScopedUmask&) = delete;

  private:
    mode_t saved_;
};

// Opens `path` for reading as the user `nobody`, in a child process: 0 when
// it could, else the error.
int openErrorAsNobody(const std::string& path, uid_t uid, gid_t gid) {
    pid_t child = ::fork();
    if (child < 0) {
        return -1;
    }
    if (child == 0) {
        if (::setgroups(0, nullptr) != 0 || ::setgid(gid) != 0 || ::setuid(uid) != 0) {
            ::_exit(254);
        }
        int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
        ::_exit(fd >= 0 ? 0 : (errno < 250 ? errno : 253));
    }
    int status = 0;
    while (::waitpid(child, &status, 0) < 0 && errno == EINTR) {
    }
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

struct ModeCase {
    const char* name;
    std::optional<mode_t> replaced;  // the mode of the file replaced; none: a new file
    mode_t finalMode;
};
// With the common file-creation mask 022.
const ModeCase kModeCases[] = {
    {"new file", std::nullopt, 0644},
    {"replacing a private file", 0600, 0600},
    {"replacing a file others may read", 0644, 0644},
    {"replacing a file its group may read", 0640, 0640},
};

std::string arrange(const test::TempDir& dir, const ModeCase& c) {
    // A folder shared by everybody, as /tmp is.
    EXPECT_EQ(::chmod(dir.path().c_str(), 01777), 0);
    const std::string target = dir.file("out.pdf");
    if (c.replaced) {
        test::writeFile(target, "before");
        EXPECT_EQ(::chmod(target.c_str(), *c.replaced), 0);
    }
    return target;
}

TEST(ReplacementFilePermissions, OnlyItsUserMayOpenItUntilItIsComplete) {
    ScopedUmask mask(022);
    for (const ModeCase& c : kModeCases) {
        SCOPED_TRACE(c.name);
        test::TempDir dir;
        const std::string target = arrange(dir, c);
        Outcome<std::unique_ptr<ReplacementFile>> file = ReplacementFile::create(target);
        ASSERT_TRUE(file.ok()) << file.failure->text();
        ASSERT_NE(std::fputs("the document", file.value->stream()), EOF);
        ASSERT_EQ(std::fflush(file.value->stream()), 0);
        const std::vector<std::string> written = temporaryFiles(dir.path());
        ASSERT_EQ(written.size(), 1u);
        EXPECT_EQ(modeOf(written[0]), 0600u);
        Status committed = file.value->commit();
        ASSERT_FALSE(committed.has_value()) << committed->text();
        EXPECT_EQ(modeOf(target), c.finalMode);
        EXPECT_EQ(test::readFile(target), "the document");
    }
}

TEST(ReplacementFilePermissions, AnotherUserCannotOpenItWhileItIsWritten) {
    if (::geteuid() != 0) {
        GTEST_SKIP() << "acting as another user needs root";
    }
    const struct passwd* nobody = ::getpwnam("nobody");
    if (nobody == nullptr || nobody->pw_uid == 0) {
        GTEST_SKIP() << "no user 'nobody' to act as";
    }
    ScopedUmask mask(022);
    for (const ModeCase& c : kModeCases) {
        SCOPED_TRACE(c.name);
        test::TempDir dir;
        const std::string target = arrange(dir, c);
        // Whether the folder can be reached at all: a world-readable file in it.
        test::writeFile(dir.file("open.txt"), "");
        ASSERT_EQ(::chmod(dir.file("open.txt").c_str(), 0644), 0);
        if (openErrorAsNobody(dir.file("open.txt"), nobody->pw_uid, nobody->pw_gid) != 0) {
            GTEST_SKIP() << "'nobody' cannot reach " << dir.path()
                         << " (a folder above it is closed to others)";
        }
        Outcome<std::unique_ptr<ReplacementFile>> file = ReplacementFile::create(target);
        ASSERT_TRUE(file.ok()) << file.failure->text();
        ASSERT_NE(std::fputs("the document", file.value->stream()), EOF);
        ASSERT_EQ(std::fflush(file.value->stream()), 0);
        const std::vector<std::string> written = temporaryFiles(dir.path());
        ASSERT_EQ(written.size(), 1u);
        EXPECT_EQ(openErrorAsNobody(written[0], nobody->pw_uid, nobody->pw_gid), EACCES);
        Status committed = file.value->commit();
        ASSERT_FALSE(committed.has_value()) << committed->text();
        // Complete, the document is as open as its permissions say.
        EXPECT_EQ(openErrorAsNobody(target, nobody->pw_uid, nobody->pw_gid) == 0, (c.finalMode & 0004) != 0);
    }
}

// The signal comes once the file is written and its folder renamed: the
// child says when it has written, and waits.
TEST(ReplacementFileInterrupted, RemovesTheFileFromItsRenamedFolder) {
    for (int signal : {SIGINT, SIGTERM, SIGHUP}) {
        SCOPED_TRACE(strsignal(signal));
        // A run under nohup has SIGHUP ignored, which the file rightly leaves
        // alone: nothing to remove on a signal that ends nothing. Once an
        // earlier test of this process armed the handlers, a child cannot
        // undo that, so such a signal is not tried.
        struct sigaction inherited {};
        if (::sigaction(signal, nullptr, &inherited) == 0 && inherited.sa_handler == SIG_IGN) {
            std::fprintf(stderr, "%s is ignored in this process: not tried\n", strsignal(signal));
            continue;
        }
        test::TempDir dir;
        fs::create_directory(dir.file("D"));
        test::writeFile(dir.file("D/out.pdf"), "before");
        int ready[2];
        ASSERT_EQ(::pipe(ready), 0);
        pid_t child = ::fork();
        ASSERT_GE(child, 0);
        if (child == 0) {
            ::close(ready[0]);
            Outcome<std::unique_ptr<ReplacementFile>> file = ReplacementFile::create(dir.file("D/out.pdf"));
            const bool written = file.ok() && std::fputs("the document", file.value->stream()) != EOF &&
                                 std::fflush(file.value->stream()) == 0;
            const char said = written ? 'y' : 'n';
            (void)::write(ready[1], &said, 1);
            for (;;) {
                ::pause();
            }
        }
        ::close(ready[1]);
        char said = 0;
        ASSERT_EQ(::read(ready[0], &said, 1), 1);
        ::close(ready[0]);
        EXPECT_EQ(said, 'y');
        EXPECT_EQ(temporaryFiles(dir.file("D")).size(), 1u);
        fs::rename(dir.file("D"), dir.file("E"));
        ASSERT_EQ(::kill(child, signal), 0);
        int status = 0;
        ASSERT_EQ(::waitpid(child, &status, 0), child);

        EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == signal) << "status " << status;
        EXPECT_EQ(temporaryFiles(dir.file("E")), std::vector<std::string>{});
        EXPECT_EQ(test::readFile(dir.file("E/out.pdf")), "before");
    }
}

}  // namespace
}  // namespace folimo::platform
