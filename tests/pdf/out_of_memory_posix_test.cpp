// A merge that runs out of address space fails with the out-of-memory text
// and leaves no file behind; it never crashes. Each merge runs in a child
// process whose address space is capped a little above what it uses already.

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
    // Far more than the headroom, and than what the allocator may hold free
    // for reuse after the tests before (a merge reads objects only as it needs them).
    writeFile(input, manyPagesPdf(500'000));
    for (std::size_t headroomMiB : {32, 48, 64}) {
        SCOPED_TRACE(std::to_string(headroomMiB) + " MiB of headroom");
        const std::string output = dir.file("merged.pdf");
        int report[2];
        ASSERT_EQ(::pipe(report), 0);
        pid_t child = ::fork();
        ASSERT_GE(child, 0);
        if (child == 0) {
            ::close(report[0]);
            struct rlimit limit {};
            limit.rlim_cur = limit.rlim_max = addressSpaceInUse() + headroomMiB * 1024 * 1024;
            if (::setrlimit(RLIMIT_AS, &limit) != 0) {
                ::_exit(3);
            }
            const Status merged = pdf::mergeIntoNewFileCountingPages({input}, output).failure;
            const std::string text = merged ? merged->text() : "merged";
            if (::write(report[1], text.data(), text.size()) < 0) {
                ::_exit(4);
            }
            ::_exit(0);
        }
        ::close(report[1]);
        std::string text;
        char buffer[512];
        for (ssize_t got; (got = ::read(report[0], buffer, sizeof buffer)) > 0;) {
            text.append(buffer, static_cast<std::size_t>(got));
        }
        ::close(report[0]);
        int status = 0;
        ASSERT_EQ(::waitpid(child, &status, 0), child);

        ASSERT_TRUE(WIFEXITED(status)) << "the merge crashed, status " << status;
        EXPECT_EQ(WEXITSTATUS(status), 0);
        EXPECT_EQ(text, "There is not enough memory to merge these files.");
        EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir.path()), {}), 1)
            << "only the input is left";
        std::filesystem::remove(output);
    }
}

}  // namespace
}  // namespace folimo::test
