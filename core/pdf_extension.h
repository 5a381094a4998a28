#pragma once
// Whether a path names a PDF file by its extension: the one rule for the merge
// service's check and the save dialog's completion.

#include <string>

namespace folimo::core {

// The last element of the path (either separator ends it) ends in ".pdf" in
// any ASCII letter case: choosers match the extension regardless of case, and
// scanners often write "SCAN.PDF".
bool hasPdfExtension(const std::string& path);

}  // namespace folimo::core
