/*
 * Looks an object up in the cross-reference table, copies its tokens into a fresh text and has
 * qpdf parse that. reread finds the bytes, either at a file offset or inside a decoded object
 * stream, and parseAt does the copying for both. The table is fetched on the first call and kept,
 * so later calls use the entries as they were then. Failures while reading an object come back as
 * an empty optional, except running out of memory, which is thrown on.
 */
#include "pdf/object_rereading.h"

#include <qpdf/BufferInputSource.hh>
#include <qpdf/QPDFTokenizer.hh>

#include <cerrno>
#include <cstdlib>
#include <stdexcept>
#include <string>

namespace folimo::pdf {

namespace {

// A page or page-tree node has a few dozen tokens; this bounds hostile ones.
constexpr int kMaxTokens = 1 << 20;

bool fitsInteger(const std::string& digits) {
    // strtoll reports overflow through errno but does not reset it, so a stale ERANGE would make a
    // small number look too large. 9223372036854775807 fits, 9223372036854775808 does not.
    errno = 0;
    (void)std::strtoll(digits.c_str(), nullptr, 10);
    return errno != ERANGE;
}

// Gives -1 for a token that is no integer or does not fit, so callers need only test for a
// negative or a mismatch.
long long integerToken(QPDFTokenizer& tokenizer, const std::shared_ptr<InputSource>& source) {
    QPDFTokenizer::Token token = tokenizer.readToken(source, source->getName(), true, 32);
    if (token.getType() != QPDFTokenizer::tt_integer || !fitsInteger(token.getValue())) {
        return -1;
    }
    return std::strtoll(token.getValue().c_str(), nullptr, 10);
}

}  // namespace

std::optional<QPDFObjectHandle> ObjectRereader::reread(QPDFObjGen object) {
    if (!xrefLoaded_) {
        xref_ = pdf_.getXRefTable();
        xrefLoaded_ = true;
    }
    auto entry = xref_.find(object);
    if (entry == xref_.end()) {
        return QPDFObjectHandle::newNull();
    }
    try {
        if (entry->second.getType() == 1) {
            return parseAt(file_, entry->second.getOffset(), object, false);
        }
        // Neither at an offset (1) nor in an object stream (2): the entry is free, so null is
        // right.
        if (entry->second.getType() != 2) {
            return QPDFObjectHandle::newNull();
        }
        // In an object stream: its header pairs object numbers with offsets
        // from /First.
        QPDFObjectHandle stream = pdf_.getObject(entry->second.getObjStreamNumber(), 0);
        if (!stream.isStream() || !stream.getDict().getKey("/First").isInteger()) {
            return std::nullopt;
        }
        const long long first = stream.getDict().getKey("/First").getIntValue();
        auto data = stream.getStreamData(qpdf_dl_generalized);
        auto source = std::make_shared<BufferInputSource>(
            file_->getName() + " object stream",
            std::string(reinterpret_cast<const char*>(data->getBuffer()), data->getSize()));
        data.reset();
        QPDFTokenizer tokenizer;
        // The pairs have to be read in order up to the wanted index. With the header "11 0 12 57 "
        // and /First 11, index 1 yields number 12 and offset 57, so parsing starts at 68.
        for (int i = 0; i <= entry->second.getObjStreamIndex(); ++i) {
            const long long number = integerToken(tokenizer, source);
            const long long offset = integerToken(tokenizer, source);
            if (number < 0 || offset < 0) {
                return std::nullopt;
            }
            if (i == entry->second.getObjStreamIndex()) {
                // The limits keep first + offset from overflowing.
                if (number != object.getObj() || first < 0 || offset > (1LL << 40) || first > (1LL << 40)) {
                    return std::nullopt;
                }
                return parseAt(source, first + offset, object, true);
            }
        }
    } catch (const std::bad_alloc&) {
        // Must precede the handler below, which would otherwise swallow it, as bad_alloc is a
        // std::exception too.
        throw;
    } catch (const std::exception&) {
        // Damaged beyond what a second reading mends.
    }
    return std::nullopt;
}

// Reads the object at `offset` (after its "n g obj" unless `direct`) token by
// token into text in which every integer beyond 64 bits is a real, and has
// qpdf parse that text.
std::optional<QPDFObjectHandle> ObjectRereader::parseAt(const std::shared_ptr<InputSource>& source,
                                                        qpdf_offset_t offset, QPDFObjGen object,
                                                        bool direct) {
    source->seek(offset, SEEK_SET);
    QPDFTokenizer tokenizer;
    if (!direct) {
        const long long number = integerToken(tokenizer, source);
        const long long generation = integerToken(tokenizer, source);
        QPDFTokenizer::Token obj = tokenizer.readToken(source, source->getName(), true, 16);
        if (number != object.getObj() || generation != object.getGen() || !obj.isWord("obj")) {
            return std::nullopt;
        }
    }
    std::string text;
    int depth = 0;
    for (int count = 0; count < kMaxTokens; ++count) {
        QPDFTokenizer::Token token = tokenizer.readToken(source, source->getName(), true);
        switch (token.getType()) {
            case QPDFTokenizer::tt_bad:
            case QPDFTokenizer::tt_eof:
                return std::nullopt;
            case QPDFTokenizer::tt_integer:
                text += token.getValue();
                // 99999999999999999999 becomes 99999999999999999999.0, which qpdf parses as a
                // real.
                if (!fitsInteger(token.getValue())) {
                    text += ".0";
                }
                break;
            case QPDFTokenizer::tt_string:
                // Strings from an object stream pass, since they were decrypted with the stream as
                // a whole.
                if (pdf_.isEncrypted() && !direct) {
                    return std::nullopt;  // its strings would have to be decrypted here
                }
                text += token.getRawValue();
                break;
            case QPDFTokenizer::tt_array_open:
            case QPDFTokenizer::tt_dict_open:
                ++depth;
                text += token.getRawValue();
                break;
            case QPDFTokenizer::tt_array_close:
            case QPDFTokenizer::tt_dict_close:
                --depth;
                text += token.getRawValue();
                break;
            case QPDFTokenizer::tt_word:
                if (token.getValue() != "R") {
                    return std::nullopt;  // "endobj" or "stream" inside the object, or junk
                }
                text += token.getRawValue();
                break;
            default:
                text += token.getRawValue();
                break;
        }
        // Keeps neighbours apart: without it "12", "0" and "R" would run together as "120R".
        text += ' ';
        if (depth < 0) {
            return std::nullopt;
        }
        // Still inside an array or dictionary. A scalar at the top level is complete after one
        // token.
        if (depth > 0) {
            continue;
        }
        if (!direct) {
            QPDFTokenizer::Token next = tokenizer.readToken(source, source->getName(), true, 16);
            if (next.isWord("stream")) {
                return QPDFObjectHandle::newNull();  // a stream is no page or node
            }
        }
        QPDFObjectHandle read = QPDFObjectHandle::parse(&pdf_, text, source->getName());
        if (read.isNull()) {
            return read;
        }
        // The parsed value is direct. Storing it under its number and fetching it again gives the
        // caller an indirect handle, and makes existing references lead to it.
        pdf_.replaceObject(object, read);
        return pdf_.getObject(object);
    }
    return std::nullopt;
}

}  // namespace folimo::pdf
