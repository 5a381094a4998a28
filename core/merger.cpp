#include "core/merger.h"

#include "pdf/merge.h"

namespace folimo::core {

Status PDFMerger::MergeFiles(const std::vector<std::string>& inputs, const std::string& output) {
    return pdf::mergeIntoNewFile(inputs, output);
}

Status PDFMerger::ValidatePDFFile(const std::string&) {
    return std::nullopt;
}

Status MergePDFs(const std::vector<std::string>& inputs, const std::string& output) {
    PDFMerger merger;
    return merger.MergeFiles(inputs, output);
}

}  // namespace folimo::core
