#pragma once
// A finished file sent to standard output as it is: never translated as
// text (binary on Windows too), never to a terminal.

#include <string>

#include "platform/failure.h"

namespace folimo::platform {

// Whether standard output is a terminal (a console on Windows), where the
// bytes of a document would only garble the screen.
bool standardOutputIsTerminal();

// Copies the file at `path` to standard output, byte for byte. A reader
// that has gone away (a closed pipe) is a failure like any other, not the
// end of the process. Failures: "read <path>: ..." or
// "write standard output: ...".
Status copyFileToStandardOutput(const std::string& path);

}  // namespace folimo::platform
