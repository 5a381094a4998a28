#pragma once
// quilldo's report for programs (--json): one JSON object, on one line, for
// the merge, whether it succeeded or not.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace folimo::cli {

// `text` as a JSON string, quotes included: control characters escaped,
// well-formed UTF-8 as it is, and each byte that is none as U+FFFD, so that
// any file name gives valid JSON.
std::string jsonString(std::string_view text);

struct JsonInput {
    std::string path;  // as merged ("-" for standard input)
    std::string name;  // as messages name it
    std::optional<std::int64_t> pages;
};

struct JsonWarning {
    std::size_t input = 0;  // index in `inputs`
    std::string kind;       // "repaired", "claim" (a PDF/A or PDF/UA claim not kept)
    std::string message;    // as standard error says it
};

struct JsonReport {
    std::string output;
    std::vector<JsonInput> inputs;
    // Of a merge that succeeded:
    std::int64_t pages = 0;
    std::uint64_t bytes = 0;
    std::int64_t sharedObjects = 0;
    std::uint64_t sharedBytes = 0;
    std::vector<JsonWarning> warnings;
    // Of one that failed: what went wrong, and about which input if about one.
    std::optional<std::string> error;
    std::optional<std::size_t> errorInput;
};

// The report as one line of JSON, without its line end.
std::string jsonReport(const JsonReport& report);

}  // namespace folimo::cli
