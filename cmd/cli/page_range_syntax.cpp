/*
 * Parses a page range in one pass: the text is cut at commas, each span at its first dash, and
 * each side read as a page. Only the syntax is checked, since the file's page count is not known
 * here; whether a page exists and which way a span runs are left to later code.
 */
#include "cmd/cli/page_range_syntax.h"

#include <limits>
#include <optional>
#include <string>

namespace folimo::cli {
namespace {

// A page as written, or nothing when it is no page. Numbers too large for
// any file stay large, for the merge to say that the file has fewer pages.
std::optional<pdf::PageNumber> parsePage(std::string_view text) {
    pdf::PageNumber page;
    if (text == "z") {
        page.fromLast = true;
        return page;
    }
    // After the "r" the rest must be a number from 1, so "r", "r0" and "rz" are all refused.
    if (text.starts_with('r')) {
        page.fromLast = true;
        text.remove_prefix(1);
    }
    if (text.empty()) {
        return std::nullopt;
    }
    // Chosen so that one more digit cannot overflow: with 64 bits it is 922337203685477571, and
    // ten times that plus 9 is still below the maximum. Longer numbers are set back to it and so
    // stay huge.
    constexpr long long kLargest = std::numeric_limits<long long>::max() / 10 - 9;
    long long number = 0;
    for (char c : text) {
        if (c < '0' || c > '9') {
            return std::nullopt;
        }
        number = number > kLargest ? kLargest : number * 10 + (c - '0');
    }
    if (number == 0) {
        return std::nullopt;
    }
    page.number = number;
    return page;
}

}  // namespace

Outcome<pdf::PageRanges> parsePageRanges(std::string_view text) {
    Outcome<pdf::PageRanges> result;
    // Clears the spans gathered so far, so that a failure never carries half a result.
    const auto fail = [&](const std::string& problem) {
        result.value = {};
        result.failure = Failure("页码范围 " + std::string(text) + " 无效: " + problem);
        return result;
    };
    if (text.empty()) {
        return fail("没有页码");
    }
    result.value.text = std::string(text);
    std::string_view rest = text;
    while (true) {
        // "1-3,z" gives the span "1-3", then "z". A trailing comma leaves an empty rest, which
        // fails as an empty span on the next turn.
        const std::size_t comma = rest.find(',');
        const std::string_view span = rest.substr(0, comma);
        if (span.empty()) {
            return fail("逗号之间没有页码");
        }
        const std::size_t dash = span.find('-');
        const std::optional<pdf::PageNumber> first = parsePage(span.substr(0, dash));
        // A single page is a span from itself to itself. In "1-2-3" the second side is "2-3",
        // whose dash makes it no page.
        const std::optional<pdf::PageNumber> last =
            dash == std::string_view::npos ? first : parsePage(span.substr(dash + 1));
        if (!first || !last) {
            return fail(std::string(span) + " 不是页码（页码从 1 起，z 为最后一页，r2 为倒数第 2 页）");
        }
        result.value.spans.push_back({*first, *last, std::string(span)});
        if (comma == std::string_view::npos) {
            return result;
        }
        rest.remove_prefix(comma + 1);
    }
}

}  // namespace folimo::cli
