#pragma once
// The check that both ways of writing copied objects (straight from the
// input's bytes, or through qpdf's object model) make the same document.
// Used by the fuzz target copy_paths_fuzzer and by a GoogleTest, so it needs
// neither: it returns what differs, in words, and never throws.

#include <string>
#include <vector>

#include "platform/clock.h"

namespace folimo::test {

// Merges `inputs` twice at `time`, with copyFromInputBytes true and false,
// into "<outputStem>-bytes.pdf" and "<outputStem>-objects.pdf". Both merges
// must succeed, or both fail with the same kind about the same input; when
// they succeed, the outputs must agree as documents (documentDifference).
// Empty when they agree; else the first difference found.
std::string copyPathsDifference(const std::vector<std::string>& inputs, const std::string& outputStem,
                                const platform::LocalTime& time);

// Reads both files with qpdf (decrypting with the empty password if need be)
// and compares them as documents: the page count, then a walk from the
// trailer's /Root and /Info, and from each page, that pairs the objects of
// one with those of the other by following references in step. Paired
// objects must have the same type and value: numbers, strings and names by
// value, dictionaries by keys (a stream's /Length aside) and values, arrays
// by length and items, streams by their data as written (after qpdf's
// decryption). An object may have different partners (sharing of identical
// objects may differ) as long as every pairing agrees. Object numbers and
// anything outside the walk (the trailer's /ID, unreachable objects) do not
// count. Empty when the documents agree; else the first difference, with the
// path from the root that leads to it.
std::string documentDifference(const std::string& pathA, const std::string& pathB);

}  // namespace folimo::test
