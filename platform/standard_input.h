#pragma once
// Standard input as the bytes of an input file: read to its end into a file
// of its own, since the merge reads its inputs at random offsets.

#include <cstddef>
#include <string>

#include "platform/failure.h"

namespace folimo::platform {

// Whether standard input is a terminal (a console on Windows), which holds
// no document to read.
bool standardInputIsTerminal();

// Copies standard input, byte for byte, to its end into a new file at
// `path` (refused when one is there already). Failures:
// "read standard input: ..." or "write <path>: ..."; a file made is then
// left for its owner to remove.
Status copyStandardInputToFile(const std::string& path);

// Reads standard input up to and including its first LF, or to its end,
// and at most `most` bytes: a secret read this way is never written to a
// file. Failure: "read standard input: ...".
Outcome<std::string> readStandardInputLine(std::size_t most);

}  // namespace folimo::platform
