// Reading the later inputs ahead: however many threads read, the merge gets
// every input in order, a failure when that input's turn comes and not
// before, and inputs it hands back are let go.

#include "pdf/read/read_ahead.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "pdf/base/merge_failure.h"
#include "tests/pdf/pdf_fixtures.h"

namespace folimo::test {
namespace {

constexpr std::size_t kStackBytes = 16u << 20;

TEST(ReadAhead, EveryInputInOrderAndAFailureInItsTurnWhateverTheThreads) {
    TempDir dir;
    std::vector<std::string> paths;
    std::vector<std::string> markers = {"A", "B", "", "D", "E"};  // "": a file that is not there
    for (const std::string& marker : markers) {
        paths.push_back(dir.file(marker.empty() ? "missing.pdf" : marker + ".pdf"));
        if (!marker.empty()) {
            writeFile(paths.back(), onePagePdf({.content = pageContent(marker)}));
        }
    }
    for (std::size_t lanes : {0, 1, 2}) {
        SCOPED_TRACE("lanes " + std::to_string(lanes));
        pdf::ReadAhead ahead(paths, kStackBytes, lanes);
        for (std::size_t i = 0; i < 2; ++i) {
            pdf::InputDocument input = ahead.next();
            ASSERT_TRUE(input.pdf);
            EXPECT_EQ(pageMarkers(*input.pdf), std::vector<std::string>{markers[i]});
            ahead.release(std::move(input));
        }
        EXPECT_THROW(ahead.next(), pdf::MergeFailure);
        EXPECT_FALSE(ahead.inputThatRanShort());
        // Inputs read ahead beyond the failure, and those never asked for, are let go with it.
    }
    // Without a failure every input comes, the last too.
    paths.erase(paths.begin() + 2);
    markers.erase(markers.begin() + 2);
    for (std::size_t lanes : {0, 1, 2}) {
        SCOPED_TRACE("lanes " + std::to_string(lanes));
        pdf::ReadAhead ahead(paths, kStackBytes, lanes);
        std::vector<std::string> seen;
        for (std::size_t i = 0; i < paths.size(); ++i) {
            pdf::InputDocument input = ahead.next();
            std::vector<std::string> pages = pageMarkers(*input.pdf);
            seen.insert(seen.end(), pages.begin(), pages.end());
            ahead.release(std::move(input));
        }
        EXPECT_EQ(seen, markers);
    }
}

}  // namespace
}  // namespace folimo::test
