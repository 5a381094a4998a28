// quilldo: merges PDF files from the command line, on the same merge service
// as the dialogs. Results go to standard output, failures and usage errors
// to standard error, with a warning for each input that had to be repaired
// and, on a terminal, a counter of files and pages while the merge runs
// (--quiet silences both). Exit codes: 0 merged (or help or version shown,
// or the dialogs ran), 1 the merge failed or the dialogs could not be shown,
// 2 the command line was not understood.
//
//   quilldo -input a.pdf,b.pdf -output merged.pdf
//   quilldo a.pdf b.pdf c.pdf -o merged.pdf

#include <algorithm>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/merger.h"
#include "dialog/dialogs.h"
#include "gui/run_gui.h"
#include "platform/console.h"
#include "platform/paths.h"
#include "platform/program_args.h"
#include "platform/version.h"

namespace {

using folimo::platform::writeErrorLine;
using folimo::platform::writeLine;

constexpr int kExitFailed = 1;
constexpr int kExitUsage = 2;

// `line` writes to standard output for --help, to standard error after a
// usage error.
void printUsage(void (*line)(std::string_view)) {
    line("📄 quilldo - Folimo 命令行版本");
    line("");
    line("📋 使用方法:");
    line("  quilldo -input 文件1.pdf,文件2.pdf -output merged.pdf");
    line("  quilldo 文件1.pdf 文件2.pdf 文件3.pdf -o 合并结果.pdf");
    line("");
    line("🔧 可用参数:");
    line("  -input 文件1.pdf,文件2.pdf  # 要合并的文件（用逗号分隔）");
    line("  -output merged.pdf         # 输出文件名（也可写作 -o）");
    line("  -gui                       # 使用GUI界面");
    line("  -quiet                     # 不显示警告和进度（也可写作 -q）");
    line("  -help                      # 显示帮助");
    line("  -version                   # 显示版本");
    line("  --                         # 之后的参数都是输入文件");
    line("");
    line("💡 文件名含逗号时，请把文件逐个列出（不用 -input）。");
}

// The problem and where the usage is, not the usage itself.
int usageError(const std::string& problem) {
    writeErrorLine("❌ " + problem);
    writeErrorLine("💡 运行 quilldo --help 查看用法");
    return kExitUsage;
}

// An input by place (counted from 1) and name.
std::string inputName(std::size_t index, const std::vector<std::string>& inputs) {
    return "第 " + std::to_string(index + 1) + " 个文件 (" + folimo::platform::lastElement(inputs[index]) +
           ")";
}

// A failure about one input names it once, by place and name.
std::string failureLine(const folimo::Failure& failure, const std::vector<std::string>& inputs) {
    const std::optional<std::size_t>& index = failure.inputIndex();
    if (!index || *index >= inputs.size()) {
        return "❌ " + failure.text();
    }
    return "❌ " + inputName(*index, inputs) + ": " + failure.textWithoutInput();
}

// One line on a terminal, redrawn in place as the merge goes on and wiped
// before anything else is written.
class Counter {
  public:
    explicit Counter(std::size_t total) : total_(total) {}

    void show(std::size_t inputsMerged, std::int64_t pagesMerged) {
        draw("⏳ 正在合并: " + std::to_string(inputsMerged) + "/" + std::to_string(total_) + " 个文件, " +
             std::to_string(pagesMerged) + " 页");
    }
    void wipe() {
        if (shown_ > 0) {
            folimo::platform::writeError("\r" + std::string(shown_, ' ') + "\r");
            shown_ = 0;
        }
    }

  private:
    // Padded to the longer of this and the last line: bytes are never fewer
    // than the columns they take, so nothing of the last line is left.
    void draw(const std::string& line) {
        std::string text = "\r" + line;
        if (line.size() < shown_) {
            text += std::string(shown_ - line.size(), ' ');
        }
        folimo::platform::writeError(text);
        shown_ = std::max(shown_, line.size());
    }

    std::size_t total_;
    std::size_t shown_ = 0;  // bytes of the widest line drawn, 0 when wiped
};

void appendCommaList(std::string_view list, std::vector<std::string>& inputs) {
    while (true) {
        std::size_t comma = list.find(',');
        std::string_view item = list.substr(0, comma);
        if (!item.empty()) {
            inputs.emplace_back(item);
        }
        if (comma == std::string_view::npos) {
            return;
        }
        list.remove_prefix(comma + 1);
    }
}

struct Request {
    enum class Action { merge, help, version, dialogs } action = Action::merge;
    std::vector<std::string> inputs;
    std::optional<std::string> output;
    bool quiet = false;
};

// Options take one or two dashes, and their value either as the next
// argument or after "=". Everything else is an input path, taken whole.
std::optional<std::string> parse(const std::vector<std::string>& args, Request& request) {
    bool optionsEnded = false;
    for (std::size_t i = 1; i < args.size(); ++i) {
        const std::string& arg = args[i];
        if (optionsEnded || arg.size() < 2 || arg[0] != '-') {
            request.inputs.push_back(arg);
            continue;
        }
        if (arg == "--") {
            optionsEnded = true;
            continue;
        }
        std::string_view name(arg);
        name.remove_prefix(name.starts_with("--") ? 2 : 1);
        std::optional<std::string> value;
        if (std::size_t equals = name.find('='); equals != std::string_view::npos) {
            value = std::string(name.substr(equals + 1));
            name = name.substr(0, equals);
        }
        if (name == "help" || name == "h") {
            request.action = Request::Action::help;
            return std::nullopt;
        }
        if (name == "version" || name == "v") {
            request.action = Request::Action::version;
            return std::nullopt;
        }
        if (name == "gui") {
            request.action = Request::Action::dialogs;
            return std::nullopt;
        }
        if ((name == "quiet" || name == "q") && !value) {
            request.quiet = true;
            continue;
        }
        if (name != "input" && name != "output" && name != "o") {
            return "未知参数: " + arg;
        }
        if (!value) {
            if (i + 1 >= args.size()) {
                return "参数 " + arg + " 缺少值";
            }
            value = args[++i];
        }
        if (name == "input") {
            appendCommaList(*value, request.inputs);
        } else {
            request.output = *value;
        }
    }
    if (request.inputs.empty()) {
        return std::string("没有指定要合并的PDF文件");
    }
    if (!request.output || request.output->empty()) {
        return std::string("没有指定输出文件 (-output 或 -o)");
    }
    return std::nullopt;
}

}  // namespace

FOLIMO_MAIN(args) {
    Request request;
    if (std::optional<std::string> problem = parse(args, request)) {
        return usageError(*problem);
    }
    switch (request.action) {
        case Request::Action::help:
            printUsage(writeLine);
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
    Counter counter(request.inputs.size());
    folimo::core::MergeProgress progress;
    if (!request.quiet && folimo::platform::errorIsTerminal()) {
        progress = [&counter](std::size_t inputsMerged, std::int64_t pagesMerged) {
            counter.show(inputsMerged, pagesMerged);
        };
    }
    folimo::Outcome<folimo::core::MergeReport> merged =
        folimo::core::MergePDFsReporting(request.inputs, *request.output, progress);
    counter.wipe();
    if (!merged.ok()) {
        writeErrorLine(failureLine(*merged.failure, request.inputs));
        return kExitFailed;
    }
    if (!request.quiet) {
        for (std::size_t index : merged.value.repairedInputs) {
            writeErrorLine("⚠️ " + inputName(index, request.inputs) + ": 文件已损坏，读取时已自动修复");
        }
    }
    writeLine("✅ 合并完成: " + *request.output + " (" + std::to_string(merged.value.pageCount) + " 页)");
    return 0;
}
