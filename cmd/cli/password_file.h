#pragma once
// A password from a file or from standard input ("--password-file=F"), so
// that it stays out of the process list, where other users can read every
// argument.

#include <string>
#include <string_view>

#include "platform/failure.h"

namespace folimo::cli {

// The password the text of a password file holds: its first line, in UTF-8
// (a leading byte-order mark dropped, the line end "\n" or "\r\n" not part
// of it). Fails, naming `name` and never the password, when that line is not
// UTF-8 (or holds a NUL) or is longer than 4,096 bytes.
Outcome<std::string> parsePasswordFile(std::string_view text, const std::string& name);

// Reads the first line of the password file at `path` ("-": standard input,
// read up to its first line end) and parses it.
Outcome<std::string> readPasswordFile(const std::string& path);

}  // namespace folimo::cli
