/*
 * Checks input paths, passes them to the PDF merge and turns its result into this layer's report.
 * Both merging entry points end in one shared function, which checks the inputs in order, stops at
 * the first problem and starts the merge only when every path has passed. Failures travel back as
 * values, with the report left at its defaults.
 */
#include "core/merger.h"

#include "core/pdf_extension.h"
#include "pdf/merge.h"
#include "platform/files.h"

namespace folimo::core {

namespace {

// What is wrong with an input path, in words that do not name it.
std::optional<std::string> problemWith(const std::string& path, const platform::FileQuery& query) {
    // Only a missing file is reported here. A status that fails for another reason goes on to the
    // extension check and, if the name passes, is handed to the merge as it is.
    if (!query.ok() && query.notFound) {
        return "文件不存在";
    }
    if (!hasPdfExtension(path)) {
        return "不是PDF文件";
    }
    return std::nullopt;
}

Outcome<MergeReport> checkAndMerge(const std::vector<std::string>& inputs, const std::string& output,
                                   const MergeProgress& progress, const std::vector<std::string>& passwords) {
    Outcome<MergeReport> result;
    if (inputs.empty()) {
        result.failure = Failure("没有输入文件");
        return result;
    }
    // Each path's status is asked once, here, and handed on to the merge.
    std::vector<platform::FileQuery> statuses;
    for (std::size_t i = 0; i < inputs.size(); ++i) {
        // One status is pushed per input in the same order, so statuses[i] belongs to inputs[i]
        // when the merge receives both.
        statuses.push_back(platform::fileStatus(inputs[i]));
        if (std::optional<std::string> problem = problemWith(inputs[i], statuses.back())) {
            // For an existing b.txt in second place the text is "文件验证失败 b.txt: 不是PDF文件: b.txt"
            // with index 1, while the text without the input is just "不是PDF文件".
            result.failure = Failure("文件验证失败 " + inputs[i] + ": " + *problem + ": " + inputs[i],
                                     FailureKind::Input, i)
                                 .withTextWithoutInput(*problem);
            return result;
        }
    }
    Outcome<pdf::MergeStats> merged = pdf::mergeIntoNewFile(inputs, output, progress, passwords, statuses);
    if (!merged.ok()) {
        // Kind and input index stay with the text.
        result.failure = wrapFailure("PDF合并失败: ", *merged.failure);
        return result;
    }
    result.value.pageCount = merged.value.pageCount;
    // `merged` is local and its lists are not read again, so they are moved rather than copied.
    result.value.repairedInputs = std::move(merged.value.repairedInputs);
    result.value.inputPages = std::move(merged.value.inputPages);
    result.value.bytesWritten = merged.value.bytesWritten;
    result.value.sharedObjects = merged.value.sharedObjects;
    result.value.sharedBytes = merged.value.sharedBytes;
    result.value.claimChanges = std::move(merged.value.claimChanges);
    return result;
}

}  // namespace

Status PDFMerger::MergeFiles(const std::vector<std::string>& inputs, const std::string& output) {
    return checkAndMerge(inputs, output, {}, {}).failure;
}

Status PDFMerger::ValidatePDFFile(const std::string& path) {
    if (std::optional<std::string> problem = problemWith(path, platform::fileStatus(path))) {
        return Failure(*problem + ": " + path);
    }
    return std::nullopt;
}

Status MergePDFs(const std::vector<std::string>& inputs, const std::string& output) {
    PDFMerger merger;
    return merger.MergeFiles(inputs, output);
}

Outcome<MergeReport> MergePDFsReporting(const std::vector<std::string>& inputs, const std::string& output,
                                        const MergeProgress& progress,
                                        const std::vector<std::string>& passwords) {
    return checkAndMerge(inputs, output, progress, passwords);
}

}  // namespace folimo::core
