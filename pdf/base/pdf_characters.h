#pragma once
// PDF's three classes of characters: white space, delimiters and regular
// characters. A token of regular characters runs until the next byte of
// another class, so every reader and writer of PDF syntax must agree on them.
// Vertical tab is regular, as PDF says, though C's isspace counts it.

#include <array>
#include <cstdint>
#include <string>

namespace folimo::pdf {

namespace pdf_characters_detail {

enum Class : std::uint8_t { kRegular = 0, kSpace = 1, kDelimiter = 2 };

// Every byte an object holds is classified, most of them more than once: by table.
inline constexpr std::array<std::uint8_t, 256> kClasses = [] {
    std::array<std::uint8_t, 256> classes{};
    for (unsigned char c : {' ', '\n', '\r', '\t', '\f', '\0'}) {
        classes[c] = kSpace;
    }
    for (unsigned char c : {'(', ')', '<', '>', '[', ']', '{', '}', '/', '%'}) {
        classes[c] = kDelimiter;
    }
    return classes;
}();

}  // namespace pdf_characters_detail

constexpr bool isPdfSpace(unsigned char c) {
    return pdf_characters_detail::kClasses[c] == pdf_characters_detail::kSpace;
}

constexpr bool isPdfDelimiter(unsigned char c) {
    return pdf_characters_detail::kClasses[c] == pdf_characters_detail::kDelimiter;
}

constexpr bool isPdfRegular(unsigned char c) {
    return pdf_characters_detail::kClasses[c] == pdf_characters_detail::kRegular;
}

// Before a token that starts with `first` is appended to `out`: a space where
// the two would otherwise run together into one token.
inline void separatePdfToken(std::string& out, char first) {
    if (!out.empty() && isPdfRegular(static_cast<unsigned char>(out.back())) &&
        isPdfRegular(static_cast<unsigned char>(first))) {
        out += ' ';
    }
}

}  // namespace folimo::pdf
