// A merge interrupted by a signal leaves nothing behind: its temporary file
// is removed, what stood at the output path is untouched, and the process
// still ends by that signal. The signal comes while the merge reads an input
// of many pages, which takes seconds.

#include <signal.h>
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

// Many pages, so that reading them takes a while.
std::string manyPagesPdf(int pages) {
    std::vector<std::string> bodies(2 + static_cast<std::size_t>(pages));
    bodies[0] = "<< /Type /Catalog /Pages 2 0 R >>";
    std::string kids;
    for (int i = 0; i < pages; ++i) {
        kids += std::to_string(i + 3) + " 0 R ";
        bodies[2 + static_cast<std::size_t>(i)] = "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 10 10] >>";
    }
    bodies[1] = "<< /Type /Pages /Kids [" + kids + "] /Count " + std::to_string(pages) + " >>";
    return pdfFromObjects(bodies);
}

TEST(MergeInterrupted, SignalRemovesTheTemporaryFile) {
    TempDir inputs;
    const std::string slowInput = inputs.file("slow.pdf");
    writeFile(slowInput, manyPagesPdf(400000));
    for (int signal : {SIGINT, SIGTERM, SIGHUP}) {
        SCOPED_TRACE(strsignal(signal));
        TempDir dir;
        const std::string output = dir.file("merged.pdf");
        writeFile(output, "what was there before");

        pid_t child = ::fork();
        ASSERT_GE(child, 0);
        if (child == 0) {
            // A run under nohup inherits SIGHUP ignored, which the merge rightly keeps.
            ::signal(signal, SIG_DFL);
            const bool merged = pdf::mergeIntoNewFileCountingPages({slowInput, slowInput}, output).ok();
            ::_exit(merged ? 0 : 1);
        }
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
        while (temporaryFiles(dir.path()).empty() && std::chrono::steady_clock::now() < deadline) {
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
        ASSERT_EQ(temporaryFiles(dir.path()).size(), 1u) << "the merge never started writing";
        // The file exists a moment before it is registered for removal; the
        // merge itself goes on for seconds.
        std::this_thread::sleep_for(std::chrono::milliseconds(300));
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
