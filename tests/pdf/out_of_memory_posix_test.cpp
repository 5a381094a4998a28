// A merge that runs out of address space fails with the out-of-memory text
// and leaves no file behind; it never crashes. Each merge runs in a child
// process of its own whose address space is capped a little above what it
// uses already.

#include <sys/mman.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>

#include "pdf/merge.h"
#include "platform/memory_limit.h"
#include "tests/pdf/pdf_fixtures.h"
#include "tests/support/test_support.h"

namespace folimo::test {
namespace {

// Bytes of address space the process holds now.
std::size_t addressSpaceInUse() {
    unsigned long pages = 0;
    std::FILE* statm = std::fopen("/proc/self/statm", "r");
    if (statm != nullptr) {
        if (std::fscanf(statm, "%lu", &pages) != 1) {
            pages = 0;
        }
        std::fclose(statm);
    }
    return pages * static_cast<std::size_t>(::sysconf(_SC_PAGESIZE));
}

// Whether a cap on the address space holds here: qemu's user-mode emulator
// (the 32-bit test stage) accepts the cap and ignores it.
bool addressSpaceLimitHolds() {
    pid_t child = ::fork();
    if (child == 0) {
        struct rlimit limit {};
        limit.rlim_cur = limit.rlim_max = addressSpaceInUse() + (32u << 20);
        if (::setrlimit(RLIMIT_AS, &limit) != 0) {
            ::_exit(1);
        }
        void* block = ::mmap(nullptr, 256u << 20, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
        ::_exit(block == MAP_FAILED ? 0 : 1);
    }
    int status = 0;
    return child > 0 && ::waitpid(child, &status, 0) == child && WIFEXITED(status) &&
           WEXITSTATUS(status) == 0;
}

// A file of a few megabytes whose many pages take far more memory once read
// (a page tree is walked by the merge, so running out there is not repaired
// away as a damaged object would be).
constexpr const char* kCappedHeadroom = "FOLIMO_TEST_CAPPED_HEADROOM_MIB";
constexpr const char* kCappedInput = "FOLIMO_TEST_CAPPED_INPUT";
constexpr const char* kCappedOutput = "FOLIMO_TEST_CAPPED_OUTPUT";
constexpr const char* kResultMarker = "\ncapped merge: ";

std::string manyPagesPdf(int pages) {
    std::vector<std::string> bodies = {"<< /Type /Catalog /Pages 2 0 R >>", ""};
    std::string kids;
    for (int i = 0; i < pages; ++i) {
        kids += std::to_string(i + 3) + " 0 R ";
        bodies.push_back("<< /Type /Page /Parent 2 0 R /MediaBox [0 0 200 200] >>");
    }
    bodies[1] = "<< /Type /Pages /Kids [" + kids + "] /Count " + std::to_string(pages) + " >>";
    return pdfFromObjects(bodies);
}

TEST(MergeOutOfMemory, FailsWithItsTextUnderATightLimit) {
    if (!platform::memoryLimitEnforced()) {
        GTEST_SKIP() << "a sanitizer's shadow memory needs more address space than the limit leaves";
    }
    if (!addressSpaceLimitHolds()) {
        GTEST_SKIP() << "a cap on the address space is ignored here (as under qemu's user-mode emulator)";
    }
    TempDir dir;
    const std::string input = dir.file("pages.pdf");
    writeFile(input, manyPagesPdf(200'000));
    for (std::size_t headroomMiB : {32, 48, 64}) {
        SCOPED_TRACE(std::to_string(headroomMiB) + " MiB of headroom");
        const std::string output = dir.file("merged.pdf");
        // A fresh process, so that what this one has taken so far (allocator
        // arenas of earlier tests) is not counted in the cap.
        ProcessOptions options;
        options.setEnv = {
            {kCappedHeadroom, std::to_string(headroomMiB)}, {kCappedInput, input}, {kCappedOutput, output}};
        const ProcessResult run =
            runProcess("/proc/self/exe", {"--gtest_filter=MergeOutOfMemory.CappedChild"}, options);

        ASSERT_EQ(run.exitCode, 0) << "the merge crashed\n" << run.out << run.err;
        const auto marker = run.out.find(kResultMarker);
        ASSERT_NE(marker, std::string::npos) << run.out << run.err;
        EXPECT_EQ(run.out.substr(marker + std::string(kResultMarker).size()),
                  "There is not enough memory to merge these files.");
        EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir.path()), {}), 1)
            << "only the input is left";
        std::filesystem::remove(output);
    }
}

// The merge of the test above, in the process it starts; passes at once in
// any other run.
TEST(MergeOutOfMemory, CappedChild) {
    const auto headroom = environmentVariable(kCappedHeadroom);
    if (!headroom) {
        return;
    }
    struct rlimit limit {};
    limit.rlim_cur = limit.rlim_max = addressSpaceInUse() + std::stoul(*headroom) * 1024 * 1024;
    if (::setrlimit(RLIMIT_AS, &limit) != 0) {
        ::_exit(3);
    }
    const Status merged = pdf::mergeIntoNewFileCountingPages({*environmentVariable(kCappedInput)},
                                                             *environmentVariable(kCappedOutput))
                              .failure;
    const std::string text = std::string(kResultMarker) + (merged ? merged->text() : "merged");
    if (::write(STDOUT_FILENO, text.data(), text.size()) < 0) {
        ::_exit(4);
    }
    ::_exit(0);
}

}  // namespace
}  // namespace folimo::test
