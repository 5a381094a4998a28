#pragma once
// A list file ("@files.txt"): the inputs one per line, in UTF-8, for a
// command line too short to hold them all (cmd.exe takes 8,191 characters).

#include <string>
#include <string_view>
#include <vector>

#include "platform/failure.h"

namespace folimo::cli {

// The paths the text of a list file names, in its order: a leading
// byte-order mark is dropped, lines end in "\n" or "\r\n", and lines that
// are empty or hold only spaces and tabs are skipped. Each other line is a
// path as it stands (spaces kept, no wildcards, no further list files).
// A line that is not UTF-8 (or holds a NUL) fails, naming `name` and the
// line's number, as does a list that names no file.
Outcome<std::vector<std::string>> parseListFile(std::string_view text, const std::string& name);

// Reads the list file at `path` (a regular file of at most 64 MiB) and
// parses it.
Outcome<std::vector<std::string>> readListFile(const std::string& path);

}  // namespace folimo::cli
