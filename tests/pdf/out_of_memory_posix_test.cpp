// A merge that runs out of address space fails with the out-of-memory text
// and leaves no file behind; it never crashes. Each merge runs in a child
// process of its own whose address space is capped a little above what it
// uses already.

#include <sys/mman.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cinttypes>
#include <cstdio>
#include <filesystem>
#include <sstream>
#include <string>
#include <vector>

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
constexpr const char* kCappedInput = "FOLIMO_TEST_CAPPED_INPUT";  // one path a line
constexpr const char* kCappedOutput = "FOLIMO_TEST_CAPPED_OUTPUT";
constexpr const char* kResultMarker = "\ncapped merge: ";
constexpr const char* kReadMarker = "\nbytes read: ";

// Bytes this process has read from files so far (0 where the system does not say).
std::uint64_t bytesReadSoFar() {
    std::uint64_t bytes = 0;
    std::FILE* io = std::fopen("/proc/self/io", "r");
    if (io != nullptr) {
        if (std::fscanf(io, "rchar: %" SCNu64, &bytes) != 1) {
            bytes = 0;
        }
        std::fclose(io);
    }
    return bytes;
}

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

// What a merge in a fresh process, capped at `headroomMiB` above what that
// process holds, said; and how many bytes it read from files.
struct CappedMerge {
    std::string said;
    std::uint64_t bytesRead = 0;
};

CappedMerge runCapped(const std::string& input, const std::string& output, std::size_t headroomMiB) {
    // A fresh process, so that what this one has taken so far (allocator
    // arenas of earlier tests) is not counted in the cap.
    ProcessOptions options;
    options.setEnv = {
        {kCappedHeadroom, std::to_string(headroomMiB)}, {kCappedInput, input}, {kCappedOutput, output}};
    const ProcessResult run =
        runProcess("/proc/self/exe", {"--gtest_filter=MergeOutOfMemory.CappedChild"}, options);
    EXPECT_EQ(run.exitCode, 0) << "the merge crashed\n" << run.out << run.err;
    const auto marker = run.out.find(kResultMarker);
    const auto readMarker = run.out.find(kReadMarker);
    if (marker == std::string::npos || readMarker == std::string::npos || readMarker < marker) {
        ADD_FAILURE() << run.out << run.err;
        return {};
    }
    const std::size_t from = marker + std::string(kResultMarker).size();
    return {run.out.substr(from, readMarker - from),
            std::stoull(run.out.substr(readMarker + std::string(kReadMarker).size()))};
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
        EXPECT_EQ(runCapped(input, output, headroomMiB).said,
                  "There is not enough memory to merge these files.");
        EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir.path()), {}), 1)
            << "only the input is left";
        std::filesystem::remove(output);
    }
}

// A huge file without cross-reference data is scanned for its objects: the
// memory that takes does not grow with the file (qpdf seeks every 128 bytes
// of it, and those seeks were all kept), and the file is scanned once, not
// once more for a second reading that would be the same as the first.
// qpdf's scan reads each part of the file twice (a line, then its tokens).
TEST(MergeOutOfMemory, AHugeFileWithoutCrossReferenceDataIsScannedOnceInLittleMemory) {
    if (!platform::memoryLimitEnforced()) {
        GTEST_SKIP() << "a sanitizer's shadow memory needs more address space than the limit leaves";
    }
    if (!addressSpaceLimitHolds()) {
        GTEST_SKIP() << "a cap on the address space is ignored here (as under qemu's user-mode emulator)";
    }
    TempDir dir;
    const std::string input = dir.file("huge.pdf");
    writeFile(input, "%PDF-1.4\n1 0 obj\n<< /Type /Catalog >>\nendobj\n");
    constexpr std::uint64_t kHugeBytes = std::uint64_t{1} << 30;
    std::filesystem::resize_file(input, kHugeBytes);  // sparse: no disk is taken
    const CappedMerge merge = runCapped(input, dir.file("merged.pdf"), 48);
    EXPECT_EQ(merge.said, "unable to find trailer dictionary while recovering damaged file");
    EXPECT_LT(merge.bytesRead, 3 * kHugeBytes);
}

// Under a cap on the address space, the threads' stacks (256 MiB each where
// there is room) must leave the allocator the room the merge needs: a merge
// that fits under one cap fits under every larger one, with fewer threads
// or smaller stacks where the cap is tight. The stacks of three threads fit
// under some of these caps while leaving too little beside them.
TEST(MergeOutOfMemory, AMergeThatFitsUnderOneCapFitsUnderEveryLargerOne) {
    if (!platform::memoryLimitEnforced()) {
        GTEST_SKIP() << "a sanitizer's shadow memory needs more address space than the limit leaves";
    }
    if (!addressSpaceLimitHolds()) {
        GTEST_SKIP() << "a cap on the address space is ignored here (as under qemu's user-mode emulator)";
    }
    TempDir dir;
    const std::string pages = manyPagesPdf(20'000);
    std::string inputs;
    for (int i = 0; i < 4; ++i) {
        const std::string input = dir.file("pages" + std::to_string(i) + ".pdf");
        writeFile(input, pages);
        inputs += (i > 0 ? "\n" : "") + input;
    }
    for (std::size_t headroomMiB = 192; headroomMiB <= 1216; headroomMiB += 64) {
        SCOPED_TRACE(std::to_string(headroomMiB) + " MiB of headroom");
        const std::string output = dir.file("merged.pdf");
        EXPECT_EQ(runCapped(inputs, output, headroomMiB).said, "merged");
        std::filesystem::remove(output);
    }
}

// The merge of the tests above, in the process they start; passes at once in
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
    std::vector<std::string> inputs;
    std::istringstream paths(*environmentVariable(kCappedInput));
    for (std::string path; std::getline(paths, path);) {
        inputs.push_back(path);
    }
    const Status merged =
        pdf::mergeIntoNewFileCountingPages(inputs, *environmentVariable(kCappedOutput)).failure;
    const std::string text = std::string(kResultMarker) + (merged ? merged->text() : "merged") + kReadMarker +
                             std::to_string(bytesReadSoFar());
    if (::write(STDOUT_FILENO, text.data(), text.size()) < 0) {
        ::_exit(4);
    }
    ::_exit(0);
}

}  // namespace
}  // namespace folimo::test
