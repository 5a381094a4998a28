// The input source serves qpdf's reads, seeks and line skips from the bytes
// read whole from the file.

#include "pdf/memory_input.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include "platform/file_bytes.h"
#include "tests/support/test_support.h"

namespace folimo::test {
namespace {

// The line ends sit at 8 to 11, 22, and 29 to 30, and the size is 36. They cover a doubled CR LF,
// a single LF and a doubled CR.
const std::string kBytes = "%PDF-1.4\r\n\r\nfirst line\nsecond\r\rthird";

std::shared_ptr<pdf::MemoryInputSource> sourceOf(const std::string& path) {
    auto bytes = platform::readWholeFile(path);
    EXPECT_TRUE(bytes.ok());
    return std::make_shared<pdf::MemoryInputSource>("in.pdf", std::move(bytes.value));
}

// What a sequence of reads, seeks and line skips sees.
std::vector<std::string> walk(pdf::MemoryInputSource& source) {
    std::vector<std::string> seen;
    char buffer[16];
    source.seek(0, SEEK_SET);
    // Each call reports where the line end starts and then skips the whole run of CR and LF: the
    // first finds 8 and stops at 12. The fourth finds none and reports the size, 36.
    for (int i = 0; i < 4; ++i) {
        const qpdf_offset_t eol = source.findAndSkipNextEOL();
        seen.push_back("eol " + std::to_string(eol) + " at " + std::to_string(source.tell()));
    }
    // Five bytes before the end is 31. The read asks for 16 bytes, gets 5, and leaves 31 as the
    // last offset.
    source.seek(-5, SEEK_END);
    const size_t got = source.read(buffer, sizeof buffer);
    seen.push_back(std::string(buffer, got) + " last " + std::to_string(source.getLastOffset()));
    seen.push_back("past end " + std::to_string(source.read(buffer, sizeof buffer)));
    // Unreading moves the position back by one, from 9 to 8.
    source.seek(9, SEEK_SET);
    source.unreadCh('x');
    seen.push_back("unread to " + std::to_string(source.tell()));
    return seen;
}

TEST(MemoryInput, ReadsSeeksAndSkipsLinesOverTheFilesBytes) {
    TempDir dir;
    const std::string path = dir.file("in.pdf");
    writeFile(path, kBytes);
    auto source = sourceOf(path);
    EXPECT_EQ(walk(*source),
              (std::vector<std::string>{"eol 8 at 12", "eol 22 at 23", "eol 29 at 31", "eol 36 at 36",
                                        "third last 31", "past end 0", "unread to 8"}));
}

}  // namespace
}  // namespace folimo::test
