#pragma once
// Our merge-into-new-file operation on qpdf: merges the inputs, in order,
// into one new PDF at `output`. Prints nothing; qpdf's exceptions and
// warnings stay inside. No failure on success; otherwise one failure whose
// text says what went wrong, and what was at `output` is left as it was.
// An output that is the same file as an input is refused before anything is
// created; so is an output that cannot be written ("open <output>: ...").

#include <cstdint>
#include <string>
#include <vector>

#include "pdf/merge_engine.h"
#include "platform/failure.h"
#include "platform/files.h"

namespace folimo::pdf {

// `inputs` is not empty: the caller refuses an empty list in its own words.
// On success gives the number of pages written. A failure that arose while
// one input was read or merged has kind Input and that input's index; one of
// the output file (refused, not created, not written, not put in place) has
// kind Output.
Outcome<std::int64_t> mergeIntoNewFileCountingPages(const std::vector<std::string>& inputs,
                                                    const std::string& output);

// The same merge, telling how far it is through `progress` (may be empty)
// and, on success, which inputs had to be repaired. `passwords` open the
// inputs, by index (WriteRequest::passwords); an input that none opens fails
// with kind Password. `inputStatus`, one for each input, is what the caller
// found its path to be (platform::fileStatus), so that the path is not asked
// again; without it the merge asks once.
Outcome<MergeStats> mergeIntoNewFile(const std::vector<std::string>& inputs, const std::string& output,
                                     const MergeProgress& progress,
                                     const std::vector<std::string>& passwords = {},
                                     const std::vector<platform::FileQuery>& inputStatus = {});

}  // namespace folimo::pdf
