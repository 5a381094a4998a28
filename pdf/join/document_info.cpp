#include "pdf/join/document_info.h"
#include "pdf/base/new_objects.h"

#include <qpdf/QPDFCryptoProvider.hh>
#include <qpdf/QPDFObjectHandle.hh>

#include <cstdio>

#include "pdf/base/object_access.h"

#ifndef FOLIMO_VERSION
#define FOLIMO_VERSION "0.0.0"
#endif

namespace folimo::pdf {

namespace {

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

std::string pdfDate(const platform::LocalTime& t) {
    const int offset = t.utcOffsetSeconds;
    const int magnitude = offset < 0 ? -offset : offset;
    char text[64];
    std::snprintf(text, sizeof text, "D:%d%02d%02d%02d%02d%02d%s%02d'%02d'", t.year, t.month, t.day, t.hour,
                  t.minute, t.second, offset < 0 ? "-" : "+", magnitude / 3600, magnitude % 3600 / 60);
    return text;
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
            info = makeIndirect(output, info);
            trailer.replaceKey("/Info", info);
        }
        info.replaceKey("/CreationDate", QPDFObjectHandle::newString(now));
        info.replaceKey("/ModDate", QPDFObjectHandle::newString(now));
        info.replaceKey("/Producer", QPDFObjectHandle::newString(std::string("Folimo ") + FOLIMO_VERSION +
                                                                 " (qpdf " + QPDF::QPDFVersion() + ")"));
    }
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
        identifier.firstId = id.getArrayItem(0).getStringValue();
    } else {
        identifier.firstId = identifier.newId;
    }
    return identifier;
}

}  // namespace folimo::pdf
