#pragma once
// Which pages of the inputs the merged document holds, and in what order:
// plain values that the command line fills and the merge resolves once it
// knows each input's pages (join/page_selection.h).

#include <optional>
#include <string>
#include <vector>

namespace folimo::pdf {

// A page by its number counted from the first page (1 is the first) or back
// from the last (1 is the last).
struct PageNumber {
    long long number = 1;
    bool fromLast = false;
};

// The pages from `first` to `last`, backwards when `last` comes before
// `first`; `text` is the span as written, for messages.
struct PageSpan {
    PageNumber first;
    PageNumber last;
    std::string text;
};

// The pages of one input, span after span; a page may come more than once.
struct PageRanges {
    std::vector<PageSpan> spans;  // not empty
    std::string text;             // as written, for messages
};

struct PageOrder {
    // By input index; missing or nullopt: every page in order.
    std::vector<std::optional<PageRanges>> ranges;
    // Page 1 of every input, then page 2 of every input, and so on; inputs
    // with more pages go on alone once the shorter ones have run out.
    bool collate = false;

    const PageRanges* rangesOf(std::size_t input) const {
        return input < ranges.size() && ranges[input] ? &*ranges[input] : nullptr;
    }
};

}  // namespace folimo::pdf
