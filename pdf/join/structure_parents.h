#pragma once
// Tagged content. The output keeps only the first input's structure tree, so
// a later input's pages and annotations must not point into it: their
// /StructParents and /StructParent numbers would index the first input's
// parent tree and tell a screen reader that their content belongs to the
// first input's paragraphs. Without them the content reads as untagged.

#include <qpdf/QPDFObjectHandle.hh>

#include <vector>

#include "pdf/read/byte_index.h"

namespace folimo::pdf {

// Removes /StructParents of the pages and /StructParent of their annotations.
// With `copied` (the input's objects are copied from its bytes), an
// annotation its bytes show without /StructParent is left unread, to be
// copied as it is.
void dropStructureParents(const std::vector<QPDFObjectHandle>& pages, ByteIndex* copied);

}  // namespace folimo::pdf
