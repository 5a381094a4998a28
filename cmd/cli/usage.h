#pragma once
// quilldo's --help text.

#include <string_view>

namespace folimo::cli {

// `line` writes to standard output for --help, to standard error after a
// usage error.
void printUsage(void (*line)(std::string_view));

}  // namespace folimo::cli
