#pragma once
// Console output. Every line of the program goes through here: UTF-8 bytes
// to standard output, written before the call returns; a failed write is
// ignored.

#include <string_view>

namespace folimo::platform {

// Writes the bytes as they stand (a text may carry its own "\n").
void writeOut(std::string_view text);
// Writes the text followed by a single "\n".
void writeLine(std::string_view text);
// Writes one line to standard error: failures and usage errors of the
// command-line program, and the few messages that are not console texts.
void writeErrorLine(std::string_view text);
// Writes the bytes as they stand to standard error (a line redrawn in place).
void writeError(std::string_view text);
// Whether standard error is a terminal (a console window on Windows), where
// a line redrawn in place shows; not when it goes to a file or a pipe.
bool errorIsTerminal();

}  // namespace folimo::platform
