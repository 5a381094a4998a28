#pragma once
// The document part of the merge: reads the inputs (tolerantly), joins their
// documents into the merged one and writes it to an open file. Knows nothing of
// where that file ends up; pdf/merge.cpp owns the output path.

#include <cstdint>
#include <cstdio>
#include <functional>
#include <string>
#include <vector>

#include "pdf/base/claim_change.h"
#include "platform/clock.h"
#include "platform/failure.h"

namespace folimo::pdf {

struct MergeStats {
    std::int64_t pageCount = 0;
    // Inputs, by index in order, that qpdf had to repair or warned about while reading them.
    std::vector<std::size_t> repairedInputs;
    std::vector<std::int64_t> inputPages;  // the pages each input gave, by index
    std::uint64_t bytesWritten = 0;        // the size of the output file
    // Font and image objects found equal to ones written before and written
    // once: how many, and the bytes of their dictionaries and data not written again.
    std::int64_t sharedObjects = 0;
    std::uint64_t sharedBytes = 0;
    // PDF/A and PDF/UA claims of the first input's metadata that the output could not keep.
    std::vector<ClaimChange> claimChanges;
};

// Called on the merge's thread after each input has been merged: how many
// inputs are done, and the pages merged so far.
using MergeProgress = std::function<void(std::size_t inputsMerged, std::int64_t pagesMerged)>;

struct WriteRequest {
    std::vector<std::string> inputs;    // UTF-8 paths, in page order; not empty
    std::FILE* out = nullptr;           // open for writing; stays open (the caller closes it)
    std::string outDescription;         // the output path, for messages
    platform::LocalTime timeOfWriting;  // dates and the file identifier
    MergeProgress onInputMerged;        // may be empty
    bool copyFromInputBytes = true;     // false: every object goes through qpdf's object model
    // Open the inputs, by index (user or owner password); missing or empty: the empty password.
    std::vector<std::string> passwords;
    // Each input's size as the caller found it, for the memory budget; without one for each, asked here.
    std::vector<std::uint64_t> inputBytes;
};

// Never throws; qpdf's exceptions and warnings stay inside. Prints nothing.
Outcome<MergeStats> writeMergedDocument(const WriteRequest& request);

}  // namespace folimo::pdf
