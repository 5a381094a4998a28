#pragma once
// Path rules of the platform the program runs on. On Windows both "/" and
// "\" separate elements and a drive letter ("C:") starts a path; elsewhere
// only "/" does.

#include <string>
#include <string_view>

namespace folimo::platform {

bool isSeparator(char c);
// The last element, trailing separators ignored: "/a/b.pdf" -> "b.pdf".
// An empty path gives "."; a path of separators only gives one separator.
std::string lastElement(std::string_view path);
// The path without its last element and the separator before it:
// "/a/b.pdf" -> "/a", "b.pdf" -> ".", "/b.pdf" -> "/".
std::string folderPart(std::string_view path);
// Joins a folder and a name with one separator.
std::string joinPath(std::string_view folder, std::string_view name);

}  // namespace folimo::platform
