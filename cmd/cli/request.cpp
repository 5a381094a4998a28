/*
 * Walks the arguments once from left to right, filling the request, and checks at the end what can
 * be judged only when all are known. The inputs, passwords and ranges are parallel lists: index i
 * in each belongs to the same input argument or list item, so each place that adds an input must
 * add to all three. A password waits until the next input takes it, while a range goes back to the
 * entries of the last one. A returned string is the problem to show; nullopt means the request can
 * be used.
 */
#include "cmd/cli/request.h"

#include "cmd/cli/page_range_syntax.h"

#include <algorithm>
#include <string_view>

namespace folimo::cli {
namespace {

// Each input gets the password given before it.
void appendCommaList(std::string_view list, Request& request, const std::optional<PasswordSource>& password) {
    while (true) {
        std::size_t comma = list.find(',');
        std::string_view item = list.substr(0, comma);
        // Empty items are passed over: "a.pdf,,b.pdf" gives two inputs.
        if (!item.empty()) {
            request.inputs.emplace_back(item);
            request.passwords.push_back(password);
            request.ranges.emplace_back();
        }
        if (comma == std::string_view::npos) {
            return;
        }
        list.remove_prefix(comma + 1);
    }
}

}  // namespace

// Looks at every input's password source, skipping inputs without one. A literal password "-" does
// not count, as only a file source can mean standard input.
bool passwordFromStandardInput(const Request& request) {
    return std::any_of(request.passwords.begin(), request.passwords.end(), [](const auto& source) {
        return source && source->fromFile && source->text == kStandardStream;
    });
}

// Options take one or two dashes, and their value either as the next
// argument or after "=". Everything else is an input, taken whole ("-"
// among them). A password is for the input argument that follows it, a page
// range (as qpdf's --pages writes it after a file) for the one before it.
// No message repeats a password.
std::optional<std::string> parse(const std::vector<std::string>& args, Request& request) {
    bool optionsEnded = false;
    std::optional<PasswordSource> password;  // given, its input not yet
    // Where the entries of the last input argument start in request.inputs
    // (-input gives several), and whether --range was given for it.
    std::optional<std::size_t> lastArgument;
    bool lastHasRange = false;
    for (std::size_t i = 1; i < args.size(); ++i) {
        const std::string& arg = args[i];
        // The size test lets "-" and an empty argument through as inputs; after "--" everything is
        // one.
        if (optionsEnded || arg.size() < 2 || arg[0] != '-') {
            lastArgument = request.inputs.size();
            lastHasRange = false;
            request.inputs.push_back(arg);
            request.passwords.push_back(std::move(password));
            request.ranges.emplace_back();
            // Moving from an optional leaves it holding a value, so without the reset the next
            // password would be refused as a second one.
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
        // Only the first "=" separates, so "--password=a=b" gives the value "a=b". The value must
        // be taken before `name` is shortened.
        if (std::size_t equals = name.find('='); equals != std::string_view::npos) {
            value = std::string(name.substr(equals + 1));
            name = name.substr(0, equals);
        }
        // Returns at once, so that neither inputs nor an output are required and later arguments
        // are not looked at. The same holds for the version and the dialogs.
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
        // A switch written with a value, such as "--quiet=1", falls through to the unknown
        // argument message.
        if ((name == "quiet" || name == "q") && !value) {
            request.quiet = true;
            continue;
        }
        if (name == "json" && !value) {
            request.json = true;
            continue;
        }
        if (name == "collate" && !value) {
            request.collate = true;
            continue;
        }
        const bool passwordOption = name == "password" || name == "password-file";
        if (name != "input" && name != "output" && name != "o" && name != "range" && !passwordOption) {
            return "未知参数: " + arg;
        }
        // Two passwords in a row would leave the first without an input.
        if (passwordOption && password) {
            return "参数 --" + std::string(name) + " 之前的密码没有对应的输入文件";
        }
        if (!value) {
            if (i + 1 >= args.size()) {
                return "参数 " + arg + " 缺少值";
            }
            // The next argument is taken even if it starts with a dash, which is what makes "-o -"
            // work. Advancing `i` keeps it from being read again as an input.
            value = args[++i];
        }
        if (name == "input") {
            lastArgument = request.inputs.size();
            lastHasRange = false;
            // All items of the list share the one pending password.
            appendCommaList(*value, request, password);
            password.reset();
        } else if (name == "range") {
            // The second test catches an -input whose list held no names, such as ",": its start
            // then equals the size and there is nothing to give the range to.
            if (!lastArgument || *lastArgument >= request.inputs.size()) {
                return std::string("参数 --range 之前没有输入文件");
            }
            if (lastHasRange) {
                return "参数 --range 对同一个输入给出了两次: " + request.inputs[*lastArgument];
            }
            Outcome<pdf::PageRanges> ranges = parsePageRanges(*value);
            if (!ranges.ok()) {
                return ranges.failure->text();
            }
            // The last argument's entries run to the end of the lists: after "x.pdf -input
            // a.pdf,b.pdf", a range goes to entries 1 and 2 and leaves entry 0 alone.
            for (std::size_t k = *lastArgument; k < request.ranges.size(); ++k) {
                request.ranges[k] = ranges.value;
            }
            lastHasRange = true;
        } else if (passwordOption) {
            if (name == "password-file" && value->empty()) {
                return std::string("参数 --password-file 缺少文件名");
            }
            password = PasswordSource{name == "password-file", std::move(*value)};
        } else {
            // A later output replaces an earlier one.
            request.output = *value;
        }
    }
    // Can be judged only here, since an input might still have followed.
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
    // The report and the document would otherwise share one stream.
    if (request.json && *request.output == kStandardStream) {
        return std::string("--json 不能与 -o - 一起使用（标准输出只能有合并后的PDF）");
    }
    // Standard input can be consumed only once, so it cannot give both a password line and a
    // document.
    if (passwordFromStandardInput(request) &&
        std::find(request.inputs.begin(), request.inputs.end(), kStandardStream) != request.inputs.end()) {
        return std::string("标准输入不能既是密码文件又是输入文件");
    }
    return std::nullopt;
}

}  // namespace folimo::cli
