#include "core/merger.h"

#include "core/pdf_extension.h"
#include "pdf/merge.h"
#include "platform/files.h"

namespace folimo::core {

namespace {

Outcome<std::int64_t> checkAndMerge(PDFMerger& merger, const std::vector<std::string>& inputs,
                                    const std::string& output) {
    Outcome<std::int64_t> result;
    if (inputs.empty()) {
        result.failure = Failure("没有输入文件");
        return result;
    }
    for (std::size_t i = 0; i < inputs.size(); ++i) {
        if (Status invalid = merger.ValidatePDFFile(inputs[i])) {
            result.failure = aboutInput(wrapFailure("文件验证失败 " + inputs[i] + ": ", *invalid), i);
            return result;
        }
    }
    Outcome<std::int64_t> merged = pdf::mergeIntoNewFileCountingPages(inputs, output);
    if (!merged.ok()) {
        // Kind and input index stay with the text.
        result.failure = wrapFailure("PDF合并失败: ", *merged.failure);
        return result;
    }
    return merged;
}

}  // namespace

Status PDFMerger::MergeFiles(const std::vector<std::string>& inputs, const std::string& output) {
    return checkAndMerge(*this, inputs, output).failure;
}

Status PDFMerger::ValidatePDFFile(const std::string& path) {
    platform::FileQuery query = platform::fileStatus(path);
    if (!query.ok() && query.notFound) {
        return Failure("文件不存在: " + path);
    }
    if (!hasPdfExtension(path)) {
        return Failure("不是PDF文件: " + path);
    }
    return std::nullopt;
}

Status MergePDFs(const std::vector<std::string>& inputs, const std::string& output) {
    PDFMerger merger;
    return merger.MergeFiles(inputs, output);
}

Outcome<std::int64_t> MergePDFsCountingPages(const std::vector<std::string>& inputs,
                                             const std::string& output) {
    PDFMerger merger;
    return checkAndMerge(merger, inputs, output);
}

}  // namespace folimo::core
