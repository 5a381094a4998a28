#pragma once
// The merge service: checks each input path and merges an ordered list of
// PDF files into one new output file.

#include <string>
#include <vector>

#include "platform/failure.h"

namespace folimo::core {

class PDFMerger {
  public:
    // Checks every input, then merges. No failure on success.
    Status MergeFiles(const std::vector<std::string>& inputs, const std::string& output);
    // The path exists (or its status can't be read for another reason) and
    // ends in exactly ".pdf". The contents are not looked at.
    Status ValidatePDFFile(const std::string& path);
};

// Makes a fresh PDFMerger and returns what its MergeFiles returns.
Status MergePDFs(const std::vector<std::string>& inputs, const std::string& output);

}  // namespace folimo::core
