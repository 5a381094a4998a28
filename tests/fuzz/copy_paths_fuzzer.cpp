// Merges the fuzzed bytes between two copies of a small valid file, and
// first, once with copied objects taken straight from the input's bytes and
// once through qpdf's object model. Both must succeed or fail alike, and
// succeeding they must write the same document (tests/fuzz/copy_paths_check.h):
// any difference is a finding, as are the merge target's crashes and hangs.

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "tests/fuzz/copy_paths_check.h"
#include "tests/fuzz/fuzz_workspace.h"

namespace {

void compare(const std::vector<std::string>& inputs, const std::string& outputStem) {
    const folimo::platform::LocalTime time{2024, 5, 6, 7, 8, 9, 8 * 3600};
    const std::string difference = folimo::test::copyPathsDifference(inputs, outputStem, time);
    if (!difference.empty()) {
        std::fprintf(stderr, "the two ways of copying differ: %s\n", difference.c_str());
        std::abort();
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const folimo::test::FuzzWorkspace& w = folimo::test::fuzzWorkspace();
    folimo::test::writeFuzzBytes(w.fuzzed, reinterpret_cast<const char*>(data), size);
    compare({w.valid, w.fuzzed, w.valid}, w.outputStem);
    compare({w.fuzzed, w.valid}, w.outputStem);
    return 0;
}
