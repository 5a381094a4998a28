// Merges the fuzzed bytes between two copies of a small valid file, and
// first, once with copied objects taken straight from the input's bytes and
// once through qpdf's object model. Both must succeed or fail alike, and
// succeeding they must write the same document (tests/fuzz/copy_paths_check.h):
// any difference is a finding, as are the merge target's crashes and hangs.

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>
#include <vector>

#include "tests/fuzz/copy_paths_check.h"
#include "tests/support/pdf_writer.h"

namespace {

struct Workspace {
    std::filesystem::path dir;
    std::string valid;
    std::string fuzzed;
    std::string outputStem;
};

void writeBytes(const std::string& path, const char* data, std::size_t size) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(data, static_cast<std::streamsize>(size));
}

const Workspace& workspace() {
    static const Workspace w = [] {
        Workspace made;
        made.dir = std::filesystem::temp_directory_path() /
                   ("folimo-copy-paths-fuzz-" + std::to_string(std::random_device()()));
        std::filesystem::create_directories(made.dir);
        made.valid = (made.dir / "valid.pdf").string();
        made.fuzzed = (made.dir / "fuzzed.pdf").string();
        made.outputStem = (made.dir / "out").string();
        const std::string valid = folimo::test::simplePdf(2, "valid");
        writeBytes(made.valid, valid.data(), valid.size());
        return made;
    }();
    return w;
}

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
    const Workspace& w = workspace();
    writeBytes(w.fuzzed, reinterpret_cast<const char*>(data), size);
    compare({w.valid, w.fuzzed, w.valid}, w.outputStem);
    compare({w.fuzzed, w.valid}, w.outputStem);
    return 0;
}
