// The input source serves qpdf's reads, seeks and line skips from blocks of
// the open file, which the copying from bytes reads too.

#include "pdf/read/file_input.h"
#include "pdf/read/input_blocks.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <iterator>
#include <string>
#include <vector>

#include "platform/input_file.h"
#include "tests/support/test_support.h"

namespace folimo::test {
namespace {

// The line ends sit at offsets 8 to 11 (two CR LF pairs), 22 (a lone LF), and 29 and 30 (two CRs).
// "third" starts at 31 and runs to the end at 36 with no line end after it.
const std::string kBytes = "%PDF-1.4\r\n\r\nfirst line\nsecond\r\rthird";

std::shared_ptr<const platform::InputFile> fileAt(const std::string& path) {
    auto file = platform::InputFile::open(path);
    EXPECT_TRUE(file.ok());
    return std::shared_ptr<const platform::InputFile>(std::move(file.value));
}

// What a sequence of reads, seeks and line skips sees.
std::vector<std::string> walk(pdf::FileInputSource& source) {
    std::vector<std::string> seen;
    char buffer[16];
    source.seek(0, SEEK_SET);
    // Three skips pass the runs of line ends, each run as a whole: the first stops at 8 and lands
    // on 12. The fourth meets no line end and gives the file's size, 36, for both numbers.
    for (int i = 0; i < 4; ++i) {
        const qpdf_offset_t eol = source.findAndSkipNextEOL();
        seen.push_back("eol " + std::to_string(eol) + " at " + std::to_string(source.tell()));
    }
    source.seek(-5, SEEK_END);
    // Only 5 bytes remain for a buffer of 16, so the count returned, not the buffer's size, bounds
    // the string.
    const size_t got = source.read(buffer, sizeof buffer);
    seen.push_back(std::string(buffer, got) + " last " + std::to_string(source.getLastOffset()));
    seen.push_back("past end " + std::to_string(source.read(buffer, sizeof buffer)));
    source.seek(9, SEEK_SET);
    // Only the step back from 9 to 8 is checked; the character given is not the one in the file.
    source.unreadCh('x');
    seen.push_back("unread to " + std::to_string(source.tell()));
    return seen;
}

TEST(FileInput, ReadsSeeksAndSkipsLinesOverTheFilesBytes) {
    TempDir dir;
    const std::string path = dir.file("in.pdf");
    writeFile(path, kBytes);
    pdf::FileInputSource source("in.pdf", fileAt(path));
    EXPECT_EQ(walk(source),
              (std::vector<std::string>{"eol 8 at 12", "eol 22 at 23", "eol 29 at 31", "eol 36 at 36",
                                        "third last 31", "past end 0", "unread to 8"}));
}

// Before anyone watches them, the seeks are kept in a record of bounded
// size: the seeks of a scan through a huge file (one every 128 bytes) are
// joined into spans that cover each of them, while targets far from the
// others stay exact; once watched, each seek is handed over as it is made.
TEST(FileInput, SeeksKeptBeforeAnObserverFitABoundedRecordThatCoversEachTarget) {
    TempDir dir;
    const std::string path = dir.file("in.pdf");
    writeFile(path, kBytes);
    pdf::FileInputSource source("in.pdf", fileAt(path));
    const std::vector<std::uint64_t> apart = {17, 5000, (std::uint64_t{1} << 40) + 3};
    constexpr std::uint64_t kScanFrom = 1 << 20;
    constexpr std::uint64_t kScanSeeks = 2'000'000;
    source.seek(static_cast<qpdf_offset_t>(apart[1]), SEEK_SET);
    for (std::uint64_t i = 0; i < kScanSeeks; ++i) {
        source.seek(static_cast<qpdf_offset_t>(kScanFrom + i * 128), SEEK_SET);
        source.seek(5, SEEK_CUR);  // not a target: qpdf reads no object this way
        if (i == kScanSeeks / 2) {
            source.seek(static_cast<qpdf_offset_t>(apart[0]), SEEK_SET);
            source.seek(static_cast<qpdf_offset_t>(kScanFrom + 77), SEEK_SET);
        }
    }
    source.seek(static_cast<qpdf_offset_t>(apart[2]), SEEK_SET);

    std::vector<std::pair<std::uint64_t, std::uint64_t>> spans;
    source.observeSeeks([&](std::uint64_t first, std::uint64_t last) { spans.emplace_back(first, last); });
    EXPECT_LE(spans.size(), pdf::FileInputSource::kSeekSpansKept);
    std::sort(spans.begin(), spans.end());
    const auto covered = [&](std::uint64_t target) {
        auto it = std::upper_bound(spans.begin(), spans.end(), std::make_pair(target, ~std::uint64_t{0}));
        return it != spans.begin() && std::prev(it)->first <= target && target <= std::prev(it)->second;
    };
    for (std::uint64_t i = 0; i < kScanSeeks; i += 997) {
        EXPECT_TRUE(covered(kScanFrom + i * 128)) << i;
    }
    EXPECT_TRUE(covered(kScanFrom + (kScanSeeks - 1) * 128));
    EXPECT_TRUE(covered(kScanFrom + 77));
    for (std::uint64_t target : apart) {
        EXPECT_NE(std::find(spans.begin(), spans.end(), std::make_pair(target, target)), spans.end())
            << target;
    }
    EXPECT_FALSE(covered(kScanFrom - 1));
    EXPECT_FALSE(covered(kScanFrom + kScanSeeks * 128));

    spans.clear();
    source.seek(9, SEEK_SET);
    source.seek(3, SEEK_END);
    EXPECT_EQ(spans, (std::vector<std::pair<std::uint64_t, std::uint64_t>>{{9, 9}}));
}

// Reads within, across and larger than the window see the file's bytes,
// with the blanked range as spaces in each.
TEST(FileInput, ReadsOfEverySizeSeeTheFileWithItsBlankedRange) {
    TempDir dir;
    const std::string path = dir.file("big.pdf");
    std::string bytes(300 * 1024, '\0');
    for (std::size_t i = 0; i < bytes.size(); ++i) {
        bytes[i] = static_cast<char>('a' + (i * 7 + i / 977) % 26);
    }
    writeFile(path, bytes);
    pdf::FileInputSource plain("big.pdf", fileAt(path));
    const std::uint64_t blankFrom = 65530;
    const std::uint64_t blankTo = 200000;
    pdf::FileInputSource blanked(plain, blankFrom, blankTo);
    std::string expected = bytes;
    expected.replace(blankFrom, blankTo - blankFrom, blankTo - blankFrom, ' ');
    for (auto [offset, length] : std::vector<std::pair<std::size_t, std::size_t>>{{0, 10},
                                                                                  {65530, 20},
                                                                                  {60000, 10000},
                                                                                  {1000, 200000},
                                                                                  {299000, 5000},
                                                                                  {16380, 8},
                                                                                  {16384, 16384},
                                                                                  {32760, 32780},
                                                                                  {16000, 40000}}) {
        for (auto* source : {&plain, &blanked}) {
            const std::string& want = source == &plain ? bytes : expected;
            std::string got(length, '\0');
            source->seek(static_cast<qpdf_offset_t>(offset), SEEK_SET);
            got.resize(source->read(got.data(), length));
            EXPECT_EQ(got, want.substr(offset, length)) << offset << " +" << length;
        }
    }
}

// Pieces within a block, across blocks, large ones and those the file ends
// before, asked for in an order that has blocks replaced and read again.
TEST(InputBlocks, SpansAndTailsSeeTheFilesBytesWhateverWasReadBefore) {
    TempDir dir;
    const std::string path = dir.file("big.pdf");
    constexpr std::size_t kBlock = pdf::InputBlocks::kBlockBytes;
    std::string bytes((pdf::InputBlocks::kBlocksKept + 3) * kBlock + 123, '\0');
    for (std::size_t i = 0; i < bytes.size(); ++i) {
        bytes[i] = static_cast<char>('a' + (i * 7 + i / 977) % 26);
    }
    writeFile(path, bytes);
    pdf::InputBlocks blocks(fileAt(path));
    std::vector<std::pair<std::size_t, std::size_t>> pieces{
        {0, 10}, {kBlock - 3, 10}, {kBlock, kBlock}, {kBlock - 1, 2 * kBlock + 2}, {5, 3 * kBlock}};
    for (std::size_t b = 0; b <= pdf::InputBlocks::kBlocksKept + 2; ++b) {
        pieces.emplace_back(b * kBlock + 17, 100);  // every block once: the first ones are replaced
    }
    pieces.insert(pieces.end(), {{0, 10}, {kBlock - 3, 10}, {bytes.size() - 1, 1}, {bytes.size(), 0}});
    for (auto [offset, length] : pieces) {
        const char* got = blocks.span(offset, length);
        ASSERT_NE(got, nullptr) << offset << " +" << length;
        EXPECT_EQ(std::string(got, length), bytes.substr(offset, length)) << offset << " +" << length;
    }
    EXPECT_EQ(blocks.span(bytes.size() - 5, 10), nullptr);
    EXPECT_EQ(blocks.span(bytes.size() + 1, 0), nullptr);

    for (std::size_t offset : {std::size_t{0}, kBlock - 1, 3 * kBlock + 5, bytes.size() - 1}) {
        const std::string_view tail = blocks.from(offset);
        const std::size_t blockEnd = std::min(bytes.size(), (offset / kBlock + 1) * kBlock);
        EXPECT_EQ(std::string(tail), bytes.substr(offset, blockEnd - offset)) << offset;
    }
    EXPECT_TRUE(blocks.from(bytes.size()).empty());
}

}  // namespace
}  // namespace folimo::test
