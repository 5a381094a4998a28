// Merges the fuzzed bytes first, between two copies of a small valid file,
// and last: with three inputs the later ones are read on the reading thread
// while the one before is merged. Any merge may fail, but only with a failure text: a crash, a sanitizer
// report, a hang or a runaway allocation is a finding. So is a merge that reports success with an output qpdf
// cannot read or whose pages are not the ones counted.

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include <qpdf/QPDF.hh>

#include "pdf/merge_engine.h"
#include "tests/fuzz/fuzz_workspace.h"

namespace {

void merge(const std::vector<std::string>& inputs, const std::string& output) {
    std::FILE* out = std::fopen(output.c_str(), "wb");
    if (out == nullptr) {
        return;
    }
    folimo::pdf::WriteRequest request;
    request.inputs = inputs;
    request.out = out;
    request.outDescription = output;
    const folimo::Outcome<folimo::pdf::MergeStats> merged = folimo::pdf::writeMergedDocument(request);
    std::fclose(out);
    if (!merged.ok()) {
        return;
    }
    QPDF pdf;
    pdf.setSuppressWarnings(true);
    pdf.processFile(output.c_str());
    if (static_cast<std::int64_t>(pdf.getAllPages().size()) != merged.value.pageCount) {
        std::fprintf(stderr, "merged %lld pages, the output holds %zu\n",
                     static_cast<long long>(merged.value.pageCount), pdf.getAllPages().size());
        std::abort();
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const folimo::test::FuzzWorkspace& w = folimo::test::fuzzWorkspace();
    folimo::test::writeFuzzBytes(w.fuzzed, reinterpret_cast<const char*>(data), size);
    merge({w.fuzzed, w.valid, w.valid}, w.outputStem + ".pdf");
    merge({w.valid, w.fuzzed, w.valid}, w.outputStem + ".pdf");
    merge({w.valid, w.valid, w.fuzzed}, w.outputStem + ".pdf");
    return 0;
}
