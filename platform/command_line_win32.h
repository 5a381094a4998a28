#pragma once
// Building a Windows command line: each argument quoted so that the standard
// parsing (CommandLineToArgvW, the C runtime) gives it back unchanged.

#include <string>

namespace folimo::platform {

// Appends `arg` to `line`, quoted where needed (or always): backslashes
// count only before a quote, so those are doubled along with a final run.
void appendQuotedArgument(std::wstring& line, const std::wstring& arg, bool alwaysQuoted = false);

}  // namespace folimo::platform
