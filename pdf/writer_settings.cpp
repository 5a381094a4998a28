#include "pdf/writer_settings.h"

#include <qpdf/QPDFWriter.hh>
#include <qpdf/QUtil.hh>

#include <string>

#include "pdf/output_sink.h"

namespace folimo::pdf {

namespace {

// What qpdf's writer puts into /ID with a static identifier; we mend it into ours.
const char kStaticId[] = "\x31\x41\x59\x26\x53\x58\x97\x93\x23\x84\x62\x64\x33\x83\x27\x95";

// qpdf's writer decodes and encodes again every stream whose filter is not
// exactly /FlateDecode in order to compress it; a small stream can decode to
// gigabytes, and re-encoding gains little. Streams that have a filter are
// written with their data as it is; only unfiltered ones get compressed.
void keepEncodedData(QPDF& output) {
    for (auto& object : output.getAllObjects()) {
        if (object.isStream() && !object.getDict().getKey("/Filter").isNull()) {
            object.setFilterOnWrite(false);
        }
    }
}

}  // namespace

int writeWithOurSettings(QPDF& output, std::FILE* out, const DocumentIdentifier& identifier, bool pdf20,
                         bool classicTable) {
    output.updateAllPagesCache();
    keepEncodedData(output);
    OutputSink sink(out);
    sink.setBinaryComment("\xE2\xE3\xCF\xD3");
    const std::string staticHex = QUtil::hex_encode(std::string(kStaticId, 16));
    const std::string newHex = QUtil::hex_encode(identifier.newId);
    if (!identifier.firstId.empty()) {
        sink.setReplacement("><" + staticHex + ">]", "><" + newHex + ">]");
    } else if (!output.isEncrypted()) {
        sink.setReplacement("[<" + staticHex + "><" + staticHex + ">]", "[<" + newHex + "><" + newHex + ">]");
    } else {
        sink.setReplacement("><" + staticHex + ">]", "><" + newHex + ">]");
    }

    QPDFWriter writer(output);
    writer.setOutputPipeline(&sink);
    int revision = 0;
    int permissions = 0;
    // AES-256 needs extension level 8 of 1.7; a plain 1.7 would make qpdf drop the encryption.
    const bool aes256 = output.isEncrypted(revision, permissions) && revision >= 5;
    writer.forcePDFVersion(pdf20 ? "2.0" : "1.7", pdf20 || !aes256 ? 0 : 8);
    writer.setStaticID(true);
    writer.setLinearization(false);
    writer.setObjectStreamMode(classicTable ? qpdf_o_disable : qpdf_o_generate);
    writer.write();
    return sink.failure();
}

}  // namespace folimo::pdf
