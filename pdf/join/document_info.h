#pragma once
// The document information dictionary and the file identifier of the merged
// document.

#include <qpdf/QPDF.hh>

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>

#include "pdf/join/xmp_packet.h"
#include "platform/clock.h"

namespace folimo::pdf {

struct DocumentIdentifier {
    std::string firstId;  // the first value, as it is written
    std::string newId;    // 16 bytes made for this output
};

// Sets the output's information dictionary (kept from the first input, with
// both dates set to `time` and us as producer; none is added for PDF 2.0)
// and makes the new identifier from the time, `firstInputSize` and the
// information. The first value is `identifierOfKey` when the output's
// encryption key was made from it (even when empty: any other value would
// lock the output), else the first input's first value, else the new one.
DocumentIdentifier writeDocumentInformation(QPDF& output, const platform::LocalTime& time, bool pdf20,
                                            std::uint64_t firstInputSize,
                                            const std::optional<std::string>& identifierOfKey);

// A PDF date: "D:YYYYMMDDHHmmSS+HH'mm'".
std::string pdfDate(const platform::LocalTime& time);

// A PDF date ("D:2027010217" up to "D:20270102174430+01'00'") as XMP writes
// dates ("2027-01-02T17:44:30+01:00"); nothing when it is none.
std::optional<std::string> xmpDate(const std::string& pdfDate);

// Makes the packet say what the information dictionary says, entry by
// entry where the dictionary has one (title, author, subject, keywords,
// creator, producer, both dates, trapping; the metadata date when the
// packet has one, as the time of the changes). The rest stays as it is.
void mirrorInformationInXmp(QPDFObjectHandle info, XmpPacket& packet);

}  // namespace folimo::pdf
