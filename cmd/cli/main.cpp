// quilldo: merges PDF files from the command line, on the same merge service
// as the dialogs. Results go to standard output, failures and usage errors
// to standard error. Exit codes: 0 merged (or help or version shown, or the
// dialogs ran), 1 the merge failed, 2 the command line was not understood.
//
//   quilldo -input a.pdf,b.pdf -output merged.pdf
//   quilldo a.pdf b.pdf c.pdf -o merged.pdf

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

constexpr int kExitMergeFailed = 1;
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
    line("  -help                      # 显示帮助");
    line("  -version                   # 显示版本");
    line("  --                         # 之后的参数都是输入文件");
    line("");
    line("💡 文件名含逗号时，请把文件逐个列出（不用 -input）。");
}

int usageError(const std::string& problem) {
    writeErrorLine("❌ " + problem);
    writeErrorLine("");
    printUsage(writeErrorLine);
    return kExitUsage;
}

// A failure about one input names it by place (counted from 1) and name.
std::string failureLine(const folimo::Failure& failure, const std::vector<std::string>& inputs) {
    const std::optional<std::size_t>& index = failure.inputIndex();
    if (!index || *index >= inputs.size()) {
        return "❌ " + failure.text();
    }
    return "❌ 第 " + std::to_string(*index + 1) + " 个文件 (" +
           folimo::platform::lastElement(inputs[*index]) + "): " + failure.text();
}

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
            folimo::gui::runGUI(folimo::dialog::makeSystemDialogs);
            return 0;
        case Request::Action::merge:
            break;
    }
    folimo::Outcome<std::int64_t> merged =
        folimo::core::MergePDFsCountingPages(request.inputs, *request.output);
    if (!merged.ok()) {
        writeErrorLine(failureLine(*merged.failure, request.inputs));
        return kExitMergeFailed;
    }
    writeLine("✅ 合并完成: " + *request.output + " (" + std::to_string(merged.value) + " 页)");
    return 0;
}
