#pragma once
// The page ranges of --range, written as qpdf writes those of --pages:
// spans separated by commas, each a page or two pages joined by "-"; a page
// is its number (from 1), "z" (the last page) or "rN" (the N-th page from
// the last, "r1" being the last). A span whose first page comes after its
// last runs backwards ("z-1": every page, last first).

#include <string_view>

#include "pdf/base/page_ranges.h"
#include "platform/failure.h"

namespace folimo::cli {

// The ranges `text` writes, or a failure saying in one line what is wrong with it.
Outcome<pdf::PageRanges> parsePageRanges(std::string_view text);

}  // namespace folimo::cli
