// The input source serves the same reads from memory and, once its bytes are
// let go, from the file; a file that changed meanwhile is noticed.

#include "pdf/memory_input.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <stdexcept>
#include <string>
#include <vector>

#include "platform/file_bytes.h"
#include "tests/support/test_support.h"

namespace folimo::test {
namespace {

const std::string kBytes = "%PDF-1.4\r\n\r\nfirst line\nsecond\r\rthird";

std::shared_ptr<pdf::MemoryInputSource> sourceOf(const std::string& path) {
    auto bytes = platform::readWholeFile(path);
    EXPECT_TRUE(bytes.ok());
    return std::make_shared<pdf::MemoryInputSource>("in.pdf", path, std::move(bytes.value));
}

// What a sequence of reads, seeks and line skips sees.
std::vector<std::string> walk(pdf::MemoryInputSource& source) {
    std::vector<std::string> seen;
    char buffer[16];
    source.seek(0, SEEK_SET);
    for (int i = 0; i < 4; ++i) {
        const qpdf_offset_t eol = source.findAndSkipNextEOL();
        seen.push_back("eol " + std::to_string(eol) + " at " + std::to_string(source.tell()));
    }
    source.seek(-5, SEEK_END);
    const size_t got = source.read(buffer, sizeof buffer);
    seen.push_back(std::string(buffer, got) + " last " + std::to_string(source.getLastOffset()));
    seen.push_back("past end " + std::to_string(source.read(buffer, sizeof buffer)));
    source.seek(9, SEEK_SET);
    source.unreadCh('x');
    seen.push_back("unread to " + std::to_string(source.tell()));
    return seen;
}

TEST(MemoryInput, ReadsTheSameFromMemoryAndFromTheFile) {
    TempDir dir;
    const std::string path = dir.file("in.pdf");
    writeFile(path, kBytes);
    auto source = sourceOf(path);
    const std::vector<std::string> fromMemory = walk(*source);
    EXPECT_EQ(fromMemory,
              (std::vector<std::string>{"eol 8 at 12", "eol 22 at 23", "eol 29 at 31", "eol 36 at 36",
                                        "third last 31", "past end 0", "unread to 8"}));
    source->releaseBytes(nullptr);
    EXPECT_EQ(source->data(), nullptr);
    EXPECT_EQ(walk(*source), fromMemory);
    EXPECT_FALSE(source->readFailure());
}

TEST(MemoryInput, SourcesSharingOneReadBackBlockReadTheirOwnFiles) {
    TempDir dir;
    writeFile(dir.file("a.pdf"), "aaaaaaaaaa");
    writeFile(dir.file("b.pdf"), "bbbbbbbbbbbbbbb");
    auto a = sourceOf(dir.file("a.pdf"));
    auto b = sourceOf(dir.file("b.pdf"));
    auto block = std::make_shared<pdf::ReadBackBlock>();
    a->releaseBytes(block);
    b->releaseBytes(block);
    std::string seen;
    char buffer[4];
    for (int i = 0; i < 3; ++i) {
        for (auto* source : {a.get(), b.get()}) {
            source->seek(i * 3, SEEK_SET);
            seen.append(buffer, source->read(buffer, 3)).push_back(' ');
        }
    }
    EXPECT_EQ(seen, "aaa bbb aaa bbb aaa bbb ");
    b->seek(-2, SEEK_END);
    EXPECT_EQ(b->read(buffer, sizeof buffer), 2u);
}

TEST(MemoryInput, FileChangedAfterReleaseFailsTheRead) {
    TempDir dir;
    const std::string path = dir.file("in.pdf");
    writeFile(path, kBytes);
    auto source = sourceOf(path);
    source->releaseBytes(nullptr);
    writeFile(path, kBytes + "more");
    char buffer[4];
    source->seek(0, SEEK_SET);
    EXPECT_THROW(source->read(buffer, sizeof buffer), std::runtime_error);
    ASSERT_TRUE(source->readFailure());
    EXPECT_EQ(source->readFailure()->text(), "read " + path + ": the file changed while it was being merged");
    std::remove(path.c_str());
    EXPECT_THROW(source->read(buffer, sizeof buffer), std::runtime_error);
}

TEST(MemoryInput, SameSizeRewriteAfterReleaseFailsTheRead) {
    TempDir dir;
    const std::string path = dir.file("in.pdf");
    writeFile(path, kBytes);
    const auto written = std::filesystem::last_write_time(path);
    auto source = sourceOf(path);
    source->releaseBytes(nullptr);
    std::string rewritten = kBytes;
    rewritten[3] = 'X';
    writeFile(path, rewritten);
    std::filesystem::last_write_time(path, written);  // as a quick rewrite within one clock tick leaves it
    char buffer[4];
    source->seek(0, SEEK_SET);
    EXPECT_THROW(source->read(buffer, sizeof buffer), std::runtime_error);
    ASSERT_TRUE(source->readFailure());
    EXPECT_EQ(source->readFailure()->text(), "read " + path + ": the file changed while it was being merged");
}

}  // namespace
}  // namespace folimo::test
