/*
 * Fills in the output's information dictionary, derives the file identifier from it, and carries
 * the dictionary's entries over into an XMP packet. The dictionary is the only link between the
 * two halves: dates are stored there as PDF text by one function and parsed back out of that text
 * when the packet is made to match. The mirroring therefore has to come after the dictionary is
 * written, or the packet gets the earlier dates and producer. The date parser also has to cope
 * with dates other software wrote, so it accepts shortened forms.
 */
#include "pdf/join/document_info.h"
#include "pdf/base/new_objects.h"

#include <qpdf/QPDFCryptoProvider.hh>
#include <qpdf/QPDFObjectHandle.hh>

#include <cstdio>

#include "pdf/base/object_access.h"

#ifndef FOLIMO_VERSION
// Stands in when the build defines no version. The value goes into /Producer and, through that
// entry, into the identifier's seed.
#define FOLIMO_VERSION "0.0.0"
#endif

namespace folimo::pdf {

namespace {

// Returns the 16 raw bytes, not hexadecimal text. The length is passed explicitly because a digest
// may contain zero bytes.
std::string md5(const std::string& data) {
    auto crypto = QPDFCryptoProvider::getImpl();
    crypto->MD5_init();
    crypto->MD5_update(reinterpret_cast<const unsigned char*>(data.data()), data.size());
    crypto->MD5_finalize();
    unsigned char digest[16];
    crypto->MD5_digest(digest);
    return std::string(reinterpret_cast<const char*>(digest), 16);
}

}  // namespace

// The sign is written apart from the magnitude, since dividing a negative offset would put a minus
// into both fields. An offset of -12600 seconds gives 3 hours and 30 minutes, written -03'30'.
std::string pdfDate(const platform::LocalTime& t) {
    const int offset = t.utcOffsetSeconds;
    const int magnitude = offset < 0 ? -offset : offset;
    char text[64];
    std::snprintf(text, sizeof text, "D:%d%02d%02d%02d%02d%02d%s%02d'%02d'", t.year, t.month, t.day, t.hour,
                  t.minute, t.second, offset < 0 ? "-" : "+", magnitude / 3600, magnitude % 3600 / 60);
    return text;
}

std::optional<std::string> xmpDate(const std::string& date) {
    std::size_t at = date.compare(0, 2, "D:") == 0 ? 2 : 0;
    // Moves `at` only when all the digits are there; after a failed read it still points at the
    // character that stopped it, which may be the zone's sign.
    const auto digits = [&](std::size_t count) -> std::optional<std::string> {
        if (at + count > date.size()) {
            return std::nullopt;
        }
        for (std::size_t i = at; i < at + count; ++i) {
            if (date[i] < '0' || date[i] > '9') {
                return std::nullopt;
            }
        }
        at += count;
        return date.substr(at - count, count);
    };
    std::optional<std::string> year = digits(4);
    if (!year) {
        return std::nullopt;
    }
    std::string out = *year;
    // Each separator goes before the field it introduces: month, day, hour, minute, second.
    // "D:2027010217" reads three fields and becomes "2027-01-02T17", then gets its minutes below.
    const char* const separators[] = {"-", "-", "T", ":", ":"};
    int fields = 0;
    for (const char* separator : separators) {
        std::optional<std::string> field = digits(2);
        if (!field) {
            break;
        }
        out += separator + *field;
        ++fields;
    }
    if (fields == 3) {
        out += ":00";  // XMP has no time of hours alone
    }
    // A zone may only follow a time, so text left over after fewer than three fields makes the
    // whole date invalid, as in "D:202701+01".
    if (at == date.size() || fields < 3) {
        return at == date.size() ? std::optional<std::string>(out) : std::nullopt;
    }
    const char sign = date[at++];
    if (sign == 'Z') {
        return out + "Z";
    }
    if (sign != '+' && sign != '-') {
        return std::nullopt;
    }
    std::optional<std::string> hours = digits(2);
    if (!hours) {
        return std::nullopt;
    }
    // The apostrophe is optional, so +0100 and +01'00' give the same result; missing minutes count
    // as 00.
    if (at < date.size() && date[at] == '\'') {
        ++at;
    }
    std::optional<std::string> minutes = digits(2);
    return out + sign + *hours + ":" + minutes.value_or("00");
}

void mirrorInformationInXmp(QPDFObjectHandle info, XmpPacket& packet) {
    if (!info.isDictionary()) {
        return;
    }
    struct Mirrored {
        const char* entry;
        const char* ns;
        const char* local;
        const char* prefix;
        XmpValueForm form;
    };
    static const Mirrored kMirrored[] = {
        {"/Title", kDcNamespace, "title", "dc", XmpValueForm::LangAlt},
        {"/Author", kDcNamespace, "creator", "dc", XmpValueForm::Seq},
        {"/Subject", kDcNamespace, "description", "dc", XmpValueForm::LangAlt},
        {"/Keywords", kPdfNamespace, "Keywords", "pdf", XmpValueForm::Simple},
        {"/Creator", kXmpNamespace, "CreatorTool", "xmp", XmpValueForm::Simple},
        {"/Producer", kPdfNamespace, "Producer", "pdf", XmpValueForm::Simple},
        {"/CreationDate", kXmpNamespace, "CreateDate", "xmp", XmpValueForm::Simple},
        {"/ModDate", kXmpNamespace, "ModifyDate", "xmp", XmpValueForm::Simple},
    };
    for (const Mirrored& m : kMirrored) {
        QPDFObjectHandle value = info.getKey(m.entry);
        if (!value.isString()) {
            continue;
        }
        std::string text = value.getUTF8Value();
        const bool date = std::string(m.entry).find("Date") != std::string::npos;
        if (date) {
            std::optional<std::string> converted = xmpDate(text);
            // The packet keeps its own value when the dictionary's date cannot be converted.
            if (!converted) {
                continue;
            }
            text = *converted;
            if (std::string(m.entry) == "/ModDate" && packet.value(kXmpNamespace, "MetadataDate")) {
                packet.set(kXmpNamespace, "MetadataDate", "xmp", XmpValueForm::Simple, text);
            }
        }
        packet.set(m.ns, m.local, m.prefix, m.form, text);
    }
    // /Trapped is a name, not a string, so the loop above cannot take it; its slash is dropped for
    // XMP.
    QPDFObjectHandle trapped = info.getKey("/Trapped");
    if (trapped.isName() &&
        (trapped.getName() == "/True" || trapped.getName() == "/False" || trapped.getName() == "/Unknown")) {
        packet.set(kPdfNamespace, "Trapped", "pdf", XmpValueForm::Simple, trapped.getName().substr(1));
    }
}

DocumentIdentifier writeDocumentInformation(QPDF& output, const platform::LocalTime& time, bool pdf20,
                                            std::uint64_t firstInputSize,
                                            const std::optional<std::string>& identifierOfKey) {
    QPDFObjectHandle trailer = output.getTrailer();
    const std::string now = pdfDate(time);
    QPDFObjectHandle info = trailer.getKey("/Info");
    if (!pdf20) {
        if (!info.isDictionary()) {
            info = makeIndirect(output, QPDFObjectHandle::newDictionary());
            trailer.replaceKey("/Info", info);
        } else if (!info.isIndirect()) {
            // `info` is rebound so that the entries set below go into the object the trailer now
            // refers to.
            info = makeIndirect(output, info);
            trailer.replaceKey("/Info", info);
        }
        info.replaceKey("/CreationDate", QPDFObjectHandle::newString(now));
        info.replaceKey("/ModDate", QPDFObjectHandle::newString(now));
        info.replaceKey("/Producer", QPDFObjectHandle::newString(std::string("Folimo ") + FOLIMO_VERSION +
                                                                 " (qpdf " + QPDF::QPDFVersion() + ")"));
    }
    // The time is only precise to the second; the size and the entries, read after the updates
    // above, help tell apart outputs made within the same second.
    std::string seed = now + std::to_string(firstInputSize);
    if (!pdf20) {
        for (auto& [name, value] : entriesOf(info)) {
            seed += value.isString() ? value.getStringValue() : value.unparseResolved();
        }
    }
    DocumentIdentifier identifier;
    identifier.newId = md5(seed);
    QPDFObjectHandle id = trailer.getKey("/ID");
    if (identifierOfKey) {
        identifier.firstId = *identifierOfKey;
    } else if (id.isArray() && id.getArrayNItems() >= 1 && id.getArrayItem(0).isString() &&
               !id.getArrayItem(0).getStringValue().empty()) {
        // An empty first value in the trailer counts as none, whereas an empty `identifierOfKey`
        // is taken as it is.
        identifier.firstId = id.getArrayItem(0).getStringValue();
    } else {
        identifier.firstId = identifier.newId;
    }
    return identifier;
}

}  // namespace folimo::pdf
