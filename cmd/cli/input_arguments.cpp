/*
 * Expands the arguments in order into one flat list of inputs, trying the standard input mark
 * first, then list files, then wildcards. The first failure returns at once with an empty list, so
 * a caller gets either the whole expansion or none of it.
 */
#include "cmd/cli/input_arguments.h"

#include "cmd/cli/list_file.h"
#include "cmd/cli/request.h"
#include "platform/wildcards.h"

namespace folimo::cli {

Outcome<std::vector<Input>> expandInputArguments(const std::vector<std::string>& arguments) {
    std::vector<Input> inputs;
    for (const std::string& argument : arguments) {
        if (argument == kStandardStream) {
            inputs.push_back({"", true});
            continue;
        }
        if (argument.size() > 1 && argument[0] == '@') {
            Outcome<std::vector<std::string>> listed = readListFile(argument.substr(1));
            if (!listed.ok()) {
                return {{}, listed.failure};
            }
            // List entries go in with the flag false and skip the wildcard step, so a line "-" is
            // a path here, not standard input.
            for (std::string& path : listed.value) {
                inputs.push_back({std::move(path), false});
            }
            continue;
        }
        Outcome<std::vector<std::string>> matched = platform::expandWildcards(argument);
        if (!matched.ok()) {
            return {{}, Failure(matched.failure->text(), FailureKind::Input)};
        }
        // An argument that matches nothing must fail here, or its files would be missing from the
        // merge unnoticed.
        if (matched.value.empty()) {
            return {{}, Failure("没有与 " + argument + " 匹配的文件", FailureKind::Input)};
        }
        for (std::string& path : matched.value) {
            inputs.push_back({std::move(path), false});
        }
    }
    return {std::move(inputs), std::nullopt};
}

}  // namespace folimo::cli
