#pragma once
// The merge service: checks each input path and merges an ordered list of
// PDF files into one new output file. Holds no state; prints nothing.

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "pdf/base/claim_change.h"
#include "platform/failure.h"

namespace folimo::core {

class PDFMerger {
  public:
    // Checks every input in order (the first failure ends the merge, later
    // paths are not looked at), then merges. No failure on success. After a
    // failure no new file is left at `output`, and a file that was there is
    // unchanged. A failure that concerns one input (it is missing, is not
    // named .pdf, or cannot be read or merged) has kind Input and its index,
    // and its textWithoutInput() says what is wrong without naming the file.
    Status MergeFiles(const std::vector<std::string>& inputs, const std::string& output);
    // The path exists (or its status can't be read for another reason) and
    // ends in ".pdf" in any letter case. The contents are not looked at.
    Status ValidatePDFFile(const std::string& path);
};

// Makes a fresh PDFMerger and returns what its MergeFiles returns.
Status MergePDFs(const std::vector<std::string>& inputs, const std::string& output);

// What a merge that succeeded tells its caller.
struct MergeReport {
    std::int64_t pageCount = 0;               // pages of the written output
    std::vector<std::size_t> repairedInputs;  // inputs (by index, in order) that had to be repaired
    std::vector<std::int64_t> inputPages;     // the pages each input gave, by index
    std::uint64_t bytesWritten = 0;           // the output's size
    std::int64_t sharedObjects = 0;           // fonts' and images' objects written once for several inputs
    std::uint64_t sharedBytes = 0;            // the bytes that saved
    std::vector<pdf::ClaimChange>
        claimChanges;  // PDF/A and PDF/UA claims not kept as the first input made them
};

// Called after each input has been merged (on the merge's own thread): how
// many inputs are done and how many pages they gave.
using MergeProgress = std::function<void(std::size_t inputsMerged, std::int64_t pagesMerged)>;

// The same merge with the same failures, telling how far it is through
// `progress` (may be empty). `passwords` open the inputs, by index (missing
// or empty: the empty password); an input that no password opens fails with
// kind Password and its index.
Outcome<MergeReport> MergePDFsReporting(const std::vector<std::string>& inputs, const std::string& output,
                                        const MergeProgress& progress,
                                        const std::vector<std::string>& passwords = {});

}  // namespace folimo::core
