// A merge interrupted by a signal leaves nothing behind: its temporary file
// is removed, what stood at the output path is untouched, and the process
// still ends by that signal. The merge is held in the middle by an input
// that is a named pipe nobody writes to.

#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <thread>

#include "pdf/merge.h"
#include "tests/pdf/pdf_fixtures.h"

namespace folimo::test {
namespace {

std::vector<std::string> temporaryFiles(const std::string& folder) {
    std::vector<std::string> found;
    for (const auto& entry : std::filesystem::directory_iterator(folder)) {
        const std::string name = entry.path().filename().string();
        if (name.ends_with(".part")) {
            found.push_back(name);
        }
    }
    return found;
}

TEST(MergeInterrupted, SignalRemovesTheTemporaryFile) {
    for (int signal : {SIGINT, SIGTERM, SIGHUP}) {
        SCOPED_TRACE(strsignal(signal));
        TempDir dir;
        const std::string slowInput = dir.file("slow.pdf");
        ASSERT_EQ(::mkfifo(slowInput.c_str(), 0600), 0);
        const std::string output = dir.file("merged.pdf");
        writeFile(output, "what was there before");

        pid_t child = ::fork();
        ASSERT_GE(child, 0);
        if (child == 0) {
            Status merged = pdf::mergeIntoNewFile({slowInput}, output);
            ::_exit(merged ? 1 : 0);
        }
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
        while (temporaryFiles(dir.path()).empty() && std::chrono::steady_clock::now() < deadline) {
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
        ASSERT_EQ(temporaryFiles(dir.path()).size(), 1u) << "the merge never started writing";
        ASSERT_EQ(::kill(child, signal), 0);
        int status = 0;
        ASSERT_EQ(::waitpid(child, &status, 0), child);

        EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == signal) << "status " << status;
        EXPECT_TRUE(temporaryFiles(dir.path()).empty());
        EXPECT_EQ(readFile(output), "what was there before");
    }
}

}  // namespace
}  // namespace folimo::test
