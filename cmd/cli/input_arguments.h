#pragma once
// From quilldo's input arguments to the files it merges: "-" is standard
// input, "@name" a list file, and on Windows "*" and "?" are expanded.

#include <string>
#include <vector>

#include "platform/failure.h"

namespace folimo::cli {

struct Input {
    std::string path;  // empty for standard input
    bool standardInput = false;
};

// Every argument in its place, each giving one input or more: "-" standard
// input, "@list.txt" the paths its list file names (list_file.h; "@" alone
// is a name), an argument with wildcards the files they match
// (platform/wildcards.h); anything else the file it names. The first
// argument that gives nothing or cannot be read fails, named, with kind
// Input.
Outcome<std::vector<Input>> expandInputArguments(const std::vector<std::string>& arguments);

}  // namespace folimo::cli
