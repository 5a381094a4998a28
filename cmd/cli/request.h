#pragma once
// What quilldo's command line asks for.

#include <optional>
#include <string>
#include <vector>

namespace folimo::cli {

// The name that stands for a standard stream, as input or as output.
inline constexpr const char* kStandardStream = "-";

struct Request {
    enum class Action { merge, help, version, dialogs } action = Action::merge;
    std::vector<std::string> inputs;  // as given: wildcards and list files not yet expanded
    std::optional<std::string> output;
    bool quiet = false;
};

// Fills `request` from the program's arguments (args[0] is the program);
// the problem with them, in one line, when they cannot be used.
std::optional<std::string> parse(const std::vector<std::string>& args, Request& request);

}  // namespace folimo::cli
