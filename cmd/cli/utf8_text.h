#pragma once
// Telling well-formed UTF-8 from other bytes: list files, password files and
// the names in the JSON report are UTF-8, whatever the bytes given are.

#include <cstddef>
#include <string_view>

namespace folimo::cli {

// The length of the well-formed UTF-8 sequence that begins at `at` (1 to 4:
// no overlong forms, no surrogates, nothing beyond U+10FFFF), 0 when the
// bytes there are none.
std::size_t utf8SequenceAt(std::string_view text, std::size_t at);

// Well-formed UTF-8 throughout, without NUL, which no path or password can hold.
bool isUtf8Text(std::string_view text);

}  // namespace folimo::cli
