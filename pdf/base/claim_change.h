#pragma once
// A conformance claim (PDF/A, PDF/UA) of the first input's metadata that the
// merged document could not keep as it was, and the input that broke it.

#include <cstddef>
#include <string>

namespace folimo::pdf {

enum class ClaimLoss {
    NotClaimed,        // the input claims no such conformance, or another part of it
    PartNotCovered,    // it claims a part the output's claim does not cover
    StructureLost,     // its pages are outside the output's structure tree
    OutputIntent,      // its output intent is not the output's
    NeedAppearances,   // its form asks readers to make its appearances
    UnnamedLayers,     // its layers left the output a configuration without a name
    Encrypted,         // the output is encrypted (as the first input is)
    MetadataUnusable,  // the first input's metadata could not be read
};

struct ClaimChange {
    std::size_t input = 0;  // by index
    ClaimLoss loss = ClaimLoss::NotClaimed;
    std::string claimed;     // the output's claim before: "PDF/A-2B", "PDF/UA-1"
    std::string kept;        // what it claims now ("PDF/A-2U"), empty: nothing
    std::string inputClaim;  // what the input claims of that standard, empty: nothing
};

}  // namespace folimo::pdf
