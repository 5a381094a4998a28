#include "cmd/cli/request.h"

#include <string_view>

namespace folimo::cli {
namespace {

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

}  // namespace

// Options take one or two dashes, and their value either as the next
// argument or after "=". Everything else is an input, taken whole ("-"
// among them).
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

}  // namespace folimo::cli
