#include "cmd/cli/request.h"

#include <algorithm>
#include <string_view>

namespace folimo::cli {
namespace {

// Each input gets the password given before it.
void appendCommaList(std::string_view list, Request& request, const std::optional<PasswordSource>& password) {
    while (true) {
        std::size_t comma = list.find(',');
        std::string_view item = list.substr(0, comma);
        if (!item.empty()) {
            request.inputs.emplace_back(item);
            request.passwords.push_back(password);
        }
        if (comma == std::string_view::npos) {
            return;
        }
        list.remove_prefix(comma + 1);
    }
}

}  // namespace

bool passwordFromStandardInput(const Request& request) {
    return std::any_of(request.passwords.begin(), request.passwords.end(), [](const auto& source) {
        return source && source->fromFile && source->text == kStandardStream;
    });
}

// Options take one or two dashes, and their value either as the next
// argument or after "=". Everything else is an input, taken whole ("-"
// among them). A password is for the input argument that follows it. No
// message repeats a password.
std::optional<std::string> parse(const std::vector<std::string>& args, Request& request) {
    bool optionsEnded = false;
    std::optional<PasswordSource> password;  // given, its input not yet
    for (std::size_t i = 1; i < args.size(); ++i) {
        const std::string& arg = args[i];
        if (optionsEnded || arg.size() < 2 || arg[0] != '-') {
            request.inputs.push_back(arg);
            request.passwords.push_back(std::move(password));
            password.reset();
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
        if (name == "json" && !value) {
            request.json = true;
            continue;
        }
        const bool passwordOption = name == "password" || name == "password-file";
        if (name != "input" && name != "output" && name != "o" && !passwordOption) {
            return "未知参数: " + arg;
        }
        if (passwordOption && password) {
            return "参数 --" + std::string(name) + " 之前的密码没有对应的输入文件";
        }
        if (!value) {
            if (i + 1 >= args.size()) {
                return "参数 " + arg + " 缺少值";
            }
            value = args[++i];
        }
        if (name == "input") {
            appendCommaList(*value, request, password);
            password.reset();
        } else if (passwordOption) {
            if (name == "password-file" && value->empty()) {
                return std::string("参数 --password-file 缺少文件名");
            }
            password = PasswordSource{name == "password-file", std::move(*value)};
        } else {
            request.output = *value;
        }
    }
    if (password) {
        return "参数 --" + std::string(password->fromFile ? "password-file" : "password") +
               " 之后没有输入文件";
    }
    if (request.inputs.empty()) {
        return std::string("没有指定要合并的PDF文件");
    }
    if (!request.output || request.output->empty()) {
        return std::string("没有指定输出文件 (-output 或 -o)");
    }
    if (request.json && *request.output == kStandardStream) {
        return std::string("--json 不能与 -o - 一起使用（标准输出只能有合并后的PDF）");
    }
    if (passwordFromStandardInput(request) &&
        std::find(request.inputs.begin(), request.inputs.end(), kStandardStream) != request.inputs.end()) {
        return std::string("标准输入不能既是密码文件又是输入文件");
    }
    return std::nullopt;
}

}  // namespace folimo::cli
