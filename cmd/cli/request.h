#pragma once
// What quilldo's command line asks for.

#include <optional>
#include <string>
#include <vector>

#include "pdf/base/page_ranges.h"

namespace folimo::cli {

// The name that stands for a standard stream, as input or as output.
inline constexpr const char* kStandardStream = "-";

// Where the password of an input argument comes from.
struct PasswordSource {
    bool fromFile = false;  // `text` names a password file ("-": standard input)
    std::string text;       // else it is the password
};

struct Request {
    enum class Action { merge, help, version, dialogs } action = Action::merge;
    std::vector<std::string> inputs;  // as given: wildcards and list files not yet expanded
    // By position in `inputs`: the password given before it (for every file it gives), if one was.
    std::vector<std::optional<PasswordSource>> passwords;
    // By position in `inputs`: the pages --range picks of it (of every file it gives), if it was given.
    std::vector<std::optional<pdf::PageRanges>> ranges;
    bool collate = false;  // the inputs' pages interleaved, page 1 of each, then page 2...
    std::optional<std::string> output;
    bool quiet = false;
    bool json = false;  // the report goes to standard output as one JSON object
};

// Whether a password is to be read from standard input ("--password-file=-").
bool passwordFromStandardInput(const Request& request);

// Fills `request` from the program's arguments (args[0] is the program);
// the problem with them, in one line, when they cannot be used.
std::optional<std::string> parse(const std::vector<std::string>& args, Request& request);

}  // namespace folimo::cli
