#pragma once
// Writing the merged document: header "%PDF-1.7" (or "%PDF-2.0") and the
// binary comment E2 E3 CF D3, LF line ends, one Flate cross-reference stream,
// object streams of at most 100 objects, the first input's encryption kept
// (with a classic table and no object streams when that input had a classic
// table), the identifier of this merge, "%%EOF" LF.

#include <qpdf/QPDF.hh>

#include <cstdio>

#include "pdf/document_info.h"

namespace folimo::pdf {

// Writes `output` to `out` (left open). Returns the error number of the first
// failed write, 0 when all went out. qpdf's exceptions pass through.
int writeWithOurSettings(QPDF& output, std::FILE* out, const DocumentIdentifier& identifier, bool pdf20,
                         bool classicTable);

}  // namespace folimo::pdf
