#pragma once
// What quilldo says of a PDF/A or PDF/UA claim the merged file does not keep.

#include <string>

#include "pdf/base/claim_change.h"

namespace folimo::cli {

// The warning's text, without the input's name: why the input breaks the
// claim, then what the merged file claims instead.
std::string claimMessage(const pdf::ClaimChange& change);

}  // namespace folimo::cli
