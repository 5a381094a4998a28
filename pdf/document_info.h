#pragma once
// The document information dictionary and the file identifier of the merged
// document.

#include <qpdf/QPDF.hh>

#include <cstddef>
#include <cstdint>
#include <string>

#include "platform/clock.h"

namespace folimo::pdf {

struct DocumentIdentifier {
    std::string firstId;  // the first input's first identifier; empty when it had none
    std::string newId;    // 16 bytes made for this output
};

// Sets the output's information dictionary (kept from the first input, with
// both dates set to `time` and us as producer; none is added for PDF 2.0)
// and makes the new identifier from the time, `firstInputSize` and the
// information. Also gives the trailer a /Size, which the writer fills in only
// when there is one.
DocumentIdentifier writeDocumentInformation(QPDF& output, const platform::LocalTime& time, bool pdf20,
                                            std::uint64_t firstInputSize);

// A PDF date: "D:YYYYMMDDHHmmSS+HH'mm'".
std::string pdfDate(const platform::LocalTime& time);

}  // namespace folimo::pdf
