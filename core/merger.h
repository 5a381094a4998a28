#pragma once
// The merge service: checks each input path and merges an ordered list of
// PDF files into one new output file. Holds no state; prints nothing.

#include <cstdint>
#include <string>
#include <vector>

#include "platform/failure.h"

namespace folimo::core {

class PDFMerger {
  public:
    // Checks every input in order (the first failure ends the merge, later
    // paths are not looked at), then merges. No failure on success. After a
    // failure no new file is left at `output`, and a file that was there is
    // unchanged. A failure that concerns one input (it is missing, is not
    // named .pdf, or cannot be read or merged) has kind Input and its index.
    Status MergeFiles(const std::vector<std::string>& inputs, const std::string& output);
    // The path exists (or its status can't be read for another reason) and
    // ends in ".pdf" in any letter case. The contents are not looked at.
    Status ValidatePDFFile(const std::string& path);
};

// Makes a fresh PDFMerger and returns what its MergeFiles returns.
Status MergePDFs(const std::vector<std::string>& inputs, const std::string& output);

// The same merge with the same failures; on success gives the number of
// pages of the written output.
Outcome<std::int64_t> MergePDFsCountingPages(const std::vector<std::string>& inputs,
                                             const std::string& output);

}  // namespace folimo::core
