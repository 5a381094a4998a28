/*
 * Merges the input files into one output file by way of a replacement file that takes the output's
 * place at the end. The inputs' file statuses are used twice, to refuse an output that is also an
 * input and to tell the writer the input sizes. The document is then written to the replacement's
 * stream and committed. A failure at any stage ends the merge and is returned in the result.
 */
#include "pdf/merge.h"

#include <algorithm>
#include <memory>

#include "pdf/merge_engine.h"
#include "platform/clock.h"
#include "platform/files.h"
#include "platform/output_file.h"

namespace folimo::pdf {

namespace {

// Writing over an input would destroy it before it is read, so such a
// request is refused. Identity, not spelling: "./a.pdf", a link or another
// name of the same file is the same file.
Status refuseOutputAmongInputs(const std::vector<platform::FileQuery>& inputs, const std::string& output) {
    // An output that cannot be queried, for instance because it does not exist yet, cannot be
    // matched with an input, so it is not refused here.
    platform::FileQuery out = platform::fileStatus(output);
    if (!out.ok() || out.info.isDirectory) {
        return std::nullopt;
    }
    for (const platform::FileQuery& in : inputs) {
        // File ids are unique only within a device, so both must agree. An id of 0 is not treated
        // as an identity and matches nothing.
        if (in.ok() && in.info.fileId != 0 && in.info.device == out.info.device &&
            in.info.fileId == out.info.fileId) {
            return Failure("输出文件不能与输入文件相同: " + output, FailureKind::Output);
        }
    }
    return std::nullopt;
}

}  // namespace

Outcome<std::int64_t> mergeIntoNewFileCountingPages(const std::vector<std::string>& inputs,
                                                    const std::string& output) {
    Outcome<MergeStats> merged = mergeIntoNewFile(inputs, output, {});
    return {merged.value.pageCount, merged.failure};
}

Outcome<MergeStats> mergeIntoNewFile(const std::vector<std::string>& inputs, const std::string& output,
                                     const MergeProgress& progress, const std::vector<std::string>& passwords,
                                     const std::vector<platform::FileQuery>& inputStatus) {
    Outcome<MergeStats> result;
    std::vector<platform::FileQuery> statuses = inputStatus;
    // Statuses from the caller are used only if there is one per input, in the same order;
    // otherwise all are queried here.
    if (statuses.size() != inputs.size()) {
        statuses.clear();
        for (const std::string& input : inputs) {
            statuses.push_back(platform::fileStatus(input));
        }
    }
    // Comes before create(), so a refused request does not even start a replacement file.
    if (Status refused = refuseOutputAmongInputs(statuses, output)) {
        result.failure = refused;
        return result;
    }
    Outcome<std::unique_ptr<platform::ReplacementFile>> file = platform::ReplacementFile::create(output);
    if (!file.ok()) {
        result.failure = Failure(file.failure->text(), FailureKind::Output);
        return result;
    }
    WriteRequest request;
    request.inputs = inputs;
    // The stream comes from the replacement file, so `file` has to stay alive until writing and
    // commit are done.
    request.out = file.value->stream();
    request.outDescription = output;
    request.timeOfWriting = platform::localNow();
    request.onInputMerged = progress;
    request.passwords = passwords;
    for (const platform::FileQuery& status : statuses) {
        // A negative size becomes 0 first; cast directly, -1 would turn into 18446744073709551615.
        request.inputBytes.push_back(static_cast<std::uint64_t>(std::max<std::int64_t>(0, status.info.size)));
    }
    Outcome<MergeStats> written = writeMergedDocument(request);
    if (!written.ok()) {
        // Dropping the replacement file removes what was written so far.
        result.failure = written.failure;
        return result;
    }
    // The commit follows a complete write, and the statistics are handed over only once it has
    // succeeded.
    if (Status commitFailure = file.value->commit()) {
        result.failure = Failure(commitFailure->text(), FailureKind::Output);
        return result;
    }
    result.value = std::move(written.value);
    return result;
}

}  // namespace folimo::pdf
