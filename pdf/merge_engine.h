#pragma once
// The document part of the merge: reads the inputs (tolerantly, from memory),
// builds the merged document and writes it to an open file. Knows nothing of
// where that file ends up; pdf/merge.cpp owns the output path.

#include <cstdint>
#include <cstdio>
#include <functional>
#include <string>
#include <vector>

#include "platform/clock.h"
#include "platform/failure.h"

namespace folimo::pdf {

struct MergeStats {
    std::int64_t pageCount = 0;
    // Inputs, by index in order, that qpdf had to repair or warned about while reading them.
    std::vector<std::size_t> repairedInputs;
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
};

// Never throws; qpdf's exceptions and warnings stay inside. Prints nothing.
Outcome<MergeStats> writeMergedDocument(const WriteRequest& request);

}  // namespace folimo::pdf
