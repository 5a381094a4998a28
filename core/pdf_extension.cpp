/*
 * Compares the last four bytes of a path with ".pdf", folding capitals by hand so that the locale
 * plays no part.
 */
#include "core/pdf_extension.h"

#include <string_view>

namespace folimo::core {

bool hasPdfExtension(const std::string& path) {
    constexpr std::string_view kExtension = ".pdf";
    if (path.size() < kExtension.size()) {
        return false;
    }
    // Cannot wrap below zero after the size check; for "a.PDF" it is 1.
    const std::size_t start = path.size() - kExtension.size();
    for (std::size_t i = 0; i < kExtension.size(); ++i) {
        char c = path[start + i];
        if (c >= 'A' && c <= 'Z') {
            c = static_cast<char>(c - 'A' + 'a');
        }
        if (c != kExtension[i]) {
            return false;
        }
    }
    return true;
}

}  // namespace folimo::core
