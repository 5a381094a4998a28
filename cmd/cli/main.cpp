// quilldo: merges PDF files from the command line, on the same merge service
// as the dialogs. Results go to standard output, failures and usage errors
// to standard error, with a warning for each input that had to be repaired
// and, on a terminal, a counter of files and pages while the merge runs
// (--quiet silences both). With "-o -" standard output carries the merged
// document and nothing else, so the result line goes to standard error too.
// Exit codes: 0 merged (or help or version shown, or the dialogs ran), 1 the
// merge failed or the dialogs could not be shown, 2 the command line was not
// understood.
//
//   quilldo -input a.pdf,b.pdf -output merged.pdf
//   quilldo a.pdf b.pdf c.pdf -o merged.pdf
//   quilldo @files.txt -o merged.pdf
//   quilldo cover.pdf - -o - < body.pdf > merged.pdf

#include <algorithm>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "cmd/cli/claim_message.h"
#include "cmd/cli/counter.h"
#include "cmd/cli/input_arguments.h"
#include "cmd/cli/json_report.h"
#include "cmd/cli/password_file.h"
#include "cmd/cli/request.h"
#include "cmd/cli/usage.h"
#include "core/merger.h"
#include "dialog/dialogs.h"
#include "gui/run_gui.h"
#include "platform/console.h"
#include "platform/paths.h"
#include "platform/program_args.h"
#include "platform/standard_input.h"
#include "platform/standard_output.h"
#include "platform/temporary_folder.h"
#include "platform/version.h"

namespace {

using folimo::cli::kStandardStream;
using folimo::cli::Request;
using folimo::platform::writeErrorLine;
using folimo::platform::writeLine;

constexpr int kExitFailed = 1;
constexpr int kExitUsage = 2;

// How messages name standard input, and the name its copy is merged under
// (the title of its bookmark).
constexpr const char* kStandardInputName = "标准输入";
constexpr const char* kStandardInputCopy = "标准输入.pdf";
constexpr const char* kStandardOutputName = "标准输出";

// The problem and where the usage is, not the usage itself.
int usageError(const std::string& problem) {
    writeErrorLine("❌ " + problem);
    writeErrorLine("💡 运行 quilldo --help 查看用法");
    return kExitUsage;
}

// A failure after the command line was understood: said on standard error
// and, with --json, in the report on standard output.
class Failing {
  public:
    explicit Failing(const Request& request) : request_(request) { report_.output = *request.output; }

    folimo::cli::JsonReport& report() { return report_; }

    int with(const std::string& problem, std::optional<std::size_t> input = std::nullopt,
             const std::string& line = "") {
        writeErrorLine(line.empty() ? "❌ " + problem : line);
        if (request_.json) {
            report_.error = problem;
            report_.errorInput = input;
            writeLine(folimo::cli::jsonReport(report_));
        }
        return kExitFailed;
    }

  private:
    const Request& request_;
    folimo::cli::JsonReport report_;
};

// An input by place (counted from 1) and name.
std::string inputName(std::size_t index, const std::vector<std::string>& names) {
    return "第 " + std::to_string(index + 1) + " 个文件 (" + names[index] + ")";
}

// What is wrong with one input, in quilldo's words where they are its own:
// a password that opens nothing is said without repeating it.
std::string problemOf(const folimo::Failure& failure, const std::vector<std::string>& passwords) {
    const std::optional<std::size_t>& index = failure.inputIndex();
    if (failure.is(folimo::FailureKind::Password) && index) {
        const bool given = *index < passwords.size() && !passwords[*index].empty();
        return given ? "密码不正确，无法打开文件"
                     : "文件受密码保护，需要密码才能打开（用 --password 或 --password-file 给出）";
    }
    return index ? failure.textWithoutInput() : failure.text();
}

// A failure about one input names it once, by place and name.
std::string failureLine(const std::string& problem, const std::optional<std::size_t>& index,
                        const std::vector<std::string>& names) {
    if (!index || *index >= names.size()) {
        return "❌ " + problem;
    }
    return "❌ " + inputName(*index, names) + ": " + problem;
}

// The passwords of the inputs that `request.inputs[argument]` gives; each
// password file is read once, so that standard input gives its line to
// every input it is named for.
class Passwords {
  public:
    folimo::Outcome<std::string> of(const Request& request, std::size_t argument) {
        const std::optional<folimo::cli::PasswordSource>& source = request.passwords[argument];
        if (!source) {
            return {};
        }
        if (!source->fromFile) {
            return {source->text, std::nullopt};
        }
        for (const auto& [file, password] : read_) {
            if (file == source->text) {
                return {password, std::nullopt};
            }
        }
        folimo::Outcome<std::string> read = folimo::cli::readPasswordFile(source->text);
        if (read.ok()) {
            read_.emplace_back(source->text, read.value);
        }
        return read;
    }

  private:
    std::vector<std::pair<std::string, std::string>> read_;
};

int merge(const Request& request) {
    const bool toStandardOutput = *request.output == kStandardStream;
    if (toStandardOutput && folimo::platform::standardOutputIsTerminal()) {
        return usageError("标准输出是终端，不能写入PDF（请重定向到文件或管道）");
    }
    // A password typed there would show on the screen.
    if (folimo::cli::passwordFromStandardInput(request) && folimo::platform::standardInputIsTerminal()) {
        return usageError("标准输入是终端，不能从中读取密码（请从文件或管道输入）");
    }
    Failing failing(request);
    std::vector<folimo::cli::Input> inputs;
    std::vector<std::string> passwords;
    Passwords passwordFiles;
    for (std::size_t i = 0; i < request.inputs.size(); ++i) {
        folimo::Outcome<std::string> password = passwordFiles.of(request, i);
        if (!password.ok()) {
            return failing.with(password.failure->text());
        }
        folimo::Outcome<std::vector<folimo::cli::Input>> expanded =
            folimo::cli::expandInputArguments({request.inputs[i]});
        if (!expanded.ok()) {
            return failing.with(expanded.failure->text());
        }
        for (folimo::cli::Input& input : expanded.value) {
            inputs.push_back(std::move(input));
            passwords.push_back(password.value);
        }
    }
    const bool fromStandardInput = std::any_of(
        inputs.begin(), inputs.end(), [](const folimo::cli::Input& input) { return input.standardInput; });
    if (fromStandardInput && folimo::platform::standardInputIsTerminal()) {
        return usageError("标准输入是终端，没有可读取的PDF（请从文件或管道输入）");
    }
    std::vector<std::string> names;
    for (const folimo::cli::Input& input : inputs) {
        names.push_back(input.standardInput ? kStandardInputName : folimo::platform::lastElement(input.path));
        failing.report().inputs.push_back(
            {input.standardInput ? std::string(kStandardStream) : input.path, names.back(), std::nullopt});
    }

    // The standard streams are stood in for by files: the merge reads its
    // inputs at random offsets, and writes its output whole before a byte
    // of it goes out, so that a failed merge writes nothing.
    std::unique_ptr<folimo::platform::TemporaryFolder> folder;
    if (toStandardOutput || fromStandardInput) {
        auto created = folimo::platform::TemporaryFolder::create("quilldo");
        if (!created.ok()) {
            return failing.with("无法创建临时文件夹: " + created.failure->text());
        }
        folder = std::move(created.value);
    }
    std::string standardInputCopy;
    if (fromStandardInput) {
        standardInputCopy = folder->file(kStandardInputCopy);
        if (folimo::Status readFailure = folimo::platform::copyStandardInputToFile(standardInputCopy)) {
            return failing.with("无法读取标准输入: " + readFailure->text());
        }
    }
    std::vector<std::string> paths;
    for (const folimo::cli::Input& input : inputs) {
        paths.push_back(input.standardInput ? standardInputCopy : input.path);
    }
    const std::string output = toStandardOutput ? folder->file("合并结果.pdf") : *request.output;

    folimo::cli::Counter counter(paths.size());
    folimo::core::MergeProgress progress;
    if (!request.quiet && folimo::platform::errorIsTerminal()) {
        progress = [&counter](std::size_t inputsMerged, std::int64_t pagesMerged) {
            counter.show(inputsMerged, pagesMerged);
        };
    }
    folimo::Outcome<folimo::core::MergeReport> merged =
        folimo::core::MergePDFsReporting(paths, output, progress, passwords);
    counter.wipe();
    if (!merged.ok()) {
        const std::optional<std::size_t>& index = merged.failure->inputIndex();
        const std::string problem = problemOf(*merged.failure, passwords);
        return failing.with(problem, index, failureLine(problem, index, names));
    }
    const folimo::core::MergeReport& done = merged.value;
    folimo::cli::JsonReport& report = failing.report();
    for (std::size_t index : done.repairedInputs) {
        const std::string repaired = "文件已损坏，读取时已自动修复";
        report.warnings.push_back({index, "repaired", repaired});
        if (!request.quiet) {
            writeErrorLine("⚠️ " + inputName(index, names) + ": " + repaired);
        }
    }
    for (const folimo::pdf::ClaimChange& change : done.claimChanges) {
        const std::string message = folimo::cli::claimMessage(change);
        report.warnings.push_back({change.input, "claim", message});
        if (!request.quiet) {
            writeErrorLine("⚠️ " + inputName(change.input, names) + ": " + message);
        }
    }
    const std::string pages = " (" + std::to_string(done.pageCount) + " 页)";
    if (!toStandardOutput) {
        if (request.json) {
            for (std::size_t i = 0; i < report.inputs.size() && i < done.inputPages.size(); ++i) {
                report.inputs[i].pages = done.inputPages[i];
            }
            report.pages = done.pageCount;
            report.bytes = done.bytesWritten;
            report.sharedObjects = done.sharedObjects;
            report.sharedBytes = done.sharedBytes;
            writeLine(folimo::cli::jsonReport(report));
        } else {
            writeLine("✅ 合并完成: " + output + pages);
        }
        return 0;
    }
    if (folimo::Status sendFailure = folimo::platform::copyFileToStandardOutput(output)) {
        return failing.with(sendFailure->text());
    }
    writeErrorLine(std::string("✅ 合并完成: ") + kStandardOutputName + pages);
    return 0;
}

}  // namespace

FOLIMO_MAIN(args) {
    Request request;
    if (std::optional<std::string> problem = folimo::cli::parse(args, request)) {
        return usageError(*problem);
    }
    switch (request.action) {
        case Request::Action::help:
            folimo::cli::printUsage(writeLine);
            return 0;
        case Request::Action::version:
            writeLine(std::string("quilldo ") + folimo::platform::kVersion);
            return 0;
        case Request::Action::dialogs:
            // The dialogs have said on standard error why they cannot be shown.
            return folimo::gui::runGUI(folimo::dialog::makeSystemDialogs) ? kExitFailed : 0;
        case Request::Action::merge:
            break;
    }
    return merge(request);
}
