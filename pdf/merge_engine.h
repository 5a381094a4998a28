#pragma once
// The document part of the merge: reads the inputs (tolerantly, from memory),
// builds the merged document and writes it to an open file. Knows nothing of
// where that file ends up; pdf/merge.cpp owns the output path.

#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "platform/clock.h"
#include "platform/failure.h"

namespace folimo::pdf {

struct MergeStats {
    std::int64_t pageCount = 0;
};

struct WriteRequest {
    std::vector<std::string> inputs;    // UTF-8 paths, in page order; not empty
    std::FILE* out = nullptr;           // open for writing; stays open (the caller closes it)
    std::string outDescription;         // the output path, for messages
    platform::LocalTime timeOfWriting;  // dates and the file identifier
};

// Never throws; qpdf's exceptions and warnings stay inside. Prints nothing.
Outcome<MergeStats> writeMergedDocument(const WriteRequest& request);

}  // namespace folimo::pdf
