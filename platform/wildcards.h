#pragma once
// Wildcards in file arguments. A Windows shell passes "*" and "?" to the
// program as they were typed, and programs there expand them themselves;
// elsewhere the shell has expanded them already, and one that is left is
// part of a name.

#include <string>
#include <vector>

#include "platform/failure.h"

namespace folimo::platform {

// The files that `argument` names. On Windows, an argument whose last
// element holds "*" (any characters, none included) or "?" (exactly one
// character) gives the files of its folder whose names match in any letter
// case, sorted as Explorer sorts them (digits by their value, letter case
// ignored), each as the argument's folder part followed by the name;
// folders and hidden or system files are left out, as Explorer shows them.
// None may match (an empty list). A wildcard in a folder part is refused,
// as is a folder that cannot be listed ("open <folder>: ..."). Every other
// argument, and every argument elsewhere than on Windows, is the one file
// it names.
Outcome<std::vector<std::string>> expandWildcards(const std::string& argument);

}  // namespace folimo::platform
