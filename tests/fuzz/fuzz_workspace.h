#pragma once
// The files a fuzz target works on: a small valid PDF to merge the fuzzed
// bytes with, the fuzzed bytes, and where outputs go; in a folder of its own
// made once per process.

#include <cstddef>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>

#include "tests/support/pdf_writer.h"

namespace folimo::test {

struct FuzzWorkspace {
    std::filesystem::path dir;
    std::string valid;
    std::string fuzzed;
    std::string outputStem;  // outputs are this and an ending
};

inline void writeFuzzBytes(const std::string& path, const char* data, std::size_t size) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(data, static_cast<std::streamsize>(size));
}

inline const FuzzWorkspace& fuzzWorkspace() {
    static const FuzzWorkspace w = [] {
        FuzzWorkspace made;
        made.dir = std::filesystem::temp_directory_path() /
                   ("folimo-fuzz-" + std::to_string(std::random_device()()));
        std::filesystem::create_directories(made.dir);
        made.valid = (made.dir / "valid.pdf").string();
        made.fuzzed = (made.dir / "fuzzed.pdf").string();
        made.outputStem = (made.dir / "out").string();
        const std::string valid = simplePdf(2, "valid");
        writeFuzzBytes(made.valid, valid.data(), valid.size());
        return made;
    }();
    return w;
}

}  // namespace folimo::test
