#include "pdf/read/object_rereading.h"

#include "pdf/base/new_objects.h"

#include <qpdf/BufferInputSource.hh>
#include <qpdf/QPDFExc.hh>
#include <qpdf/QPDFTokenizer.hh>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <limits>
#include <stdexcept>
#include <string>

namespace folimo::pdf {

namespace {

// A page or page-tree node has a few dozen tokens; this bounds hostile ones.
constexpr int kMaxTokens = 1 << 20;

bool fitsInteger(const std::string& digits) {
    errno = 0;
    (void)std::strtoll(digits.c_str(), nullptr, 10);
    return errno != ERANGE;
}

// An object stream's decoded data, to be read member by member.
std::shared_ptr<InputSource> decodedObjectStream(QPDFObjectHandle stream, const std::string& fileName) {
    auto data = stream.getStreamData(qpdf_dl_generalized);
    return std::make_shared<BufferInputSource>(
        fileName + " object stream",
        std::string(reinterpret_cast<const char*>(data->getBuffer()), data->getSize()));
}

long long integerToken(QPDFTokenizer& tokenizer, const std::shared_ptr<InputSource>& source) {
    QPDFTokenizer::Token token = tokenizer.readToken(source, source->getName(), true, 32);
    if (token.getType() != QPDFTokenizer::tt_integer || !fitsInteger(token.getValue())) {
        return -1;
    }
    return std::strtoll(token.getValue().c_str(), nullptr, 10);
}

}  // namespace

void ObjectRereader::loadXref() {
    if (!xrefLoaded_) {
        xref_ = pdf_.getXRefTable();
        xrefLoaded_ = true;
    }
}

std::optional<QPDFObjectHandle> ObjectRereader::reread(QPDFObjGen object) {
    loadXref();
    auto entry = xref_.find(object);
    if (entry == xref_.end()) {
        // Listed under another generation, or only in an object stream after a rebuild.
        if (std::optional<QPDFObjectHandle> found = dictionaryFor(object)) {
            return found;
        }
        return QPDFObjectHandle::newNull();
    }
    try {
        if (entry->second.getType() == 1) {
            return parseAt(file_, entry->second.getOffset(), object, false);
        }
        if (entry->second.getType() != 2) {
            return QPDFObjectHandle::newNull();
        }
        return fromStream(entry->second.getObjStreamNumber(), entry->second.getObjStreamIndex(), object);
    } catch (const std::bad_alloc&) {
        throw;
    } catch (const std::exception&) {
        // Damaged beyond what a second reading mends.
    }
    return std::nullopt;
}

std::optional<QPDFObjectHandle> ObjectRereader::dictionaryFor(QPDFObjGen object) {
    loadXref();
    std::optional<QPDFObjectHandle> found;
    // What qpdf read stays in place unless a dictionary is found. And it
    // stays in place even then unless it is null: qpdf's object may be
    // shared with its own structures (the cross-reference stream that is its
    // trailer), which replacing it in place destroys.
    struct Looking {
        ObjectRereader& rereader;
        ~Looking() { rereader.dictionariesOnly_ = rereader.asNewObject_ = false; }
    } looking{*this};
    dictionariesOnly_ = true;
    try {
        asNewObject_ = !pdf_.getObject(object).isNull();
        auto entry = xref_.find(object);
        if (entry != xref_.end() && entry->second.getType() == 2) {
            found = fromStream(entry->second.getObjStreamNumber(), entry->second.getObjStreamIndex(), object);
        }
        for (auto other = xref_.lower_bound(QPDFObjGen(object.getObj(), 0));
             !(found && found->isDictionary()) && other != xref_.end() &&
             other->first.getObj() == object.getObj();
             ++other) {
            if (other->first != object && other->second.getType() == 1) {
                found = parseAt(file_, other->second.getOffset(), object, false);
            }
        }
        if (!(found && found->isDictionary()) && object.getGen() == 0) {
            auto member = members().find(object.getObj());
            if (member != members().end()) {
                found = fromStream(member->second.stream, member->second.index, object);
            }
        }
    } catch (const std::bad_alloc&) {
        throw;
    } catch (const std::exception&) {
        found.reset();
    }
    if (!found || !found->isDictionary()) {
        return std::nullopt;
    }
    pdf_.warn(QPDFExc(qpdf_e_damaged_pdf, file_->getName(), "", 0,
                      "object " + object.unparse(' ') + " read again from where the file holds it"));
    return found;
}

// The pairs of object number and offset an object stream's header gives.
const std::map<int, ObjectRereader::Member>& ObjectRereader::members() {
    if (membersLoaded_) {
        return members_;
    }
    membersLoaded_ = true;
    loadXref();
    // By offset, so that a newer object stream's member replaces an older one's.
    std::vector<std::pair<qpdf_offset_t, QPDFObjGen>> streams;
    for (const auto& [og, entry] : xref_) {
        if (entry.getType() == 1) {
            streams.emplace_back(entry.getOffset(), og);
        }
    }
    std::sort(streams.begin(), streams.end());
    for (const auto& [offset, og] : streams) {
        (void)offset;
        try {
            QPDFObjectHandle stream = pdf_.getObject(og);
            if (og.getGen() != 0 || !stream.isStream() ||
                !stream.getDict().getKey("/Type").isNameAndEquals("/ObjStm") ||
                !stream.getDict().getKey("/N").isInteger()) {
                continue;
            }
            const long long n = std::min<long long>(stream.getDict().getKey("/N").getIntValue(), kMaxTokens);
            auto source = decodedObjectStream(stream, file_->getName());
            QPDFTokenizer tokenizer;
            for (int i = 0; i < n; ++i) {
                const long long number = integerToken(tokenizer, source);
                if (number <= 0 || number > std::numeric_limits<int>::max() ||
                    integerToken(tokenizer, source) < 0) {
                    break;
                }
                members_[static_cast<int>(number)] = Member{og.getObj(), i};
            }
        } catch (const std::bad_alloc&) {
            throw;
        } catch (const std::exception&) {
            // Not an object stream that can be read: its members stay unknown.
        }
    }
    return members_;
}

std::vector<QPDFObjGen> ObjectRereader::everyObject() {
    loadXref();
    std::vector<QPDFObjGen> objects;
    for (const auto& [og, entry] : xref_) {
        if (entry.getType() == 1 || entry.getType() == 2) {
            objects.push_back(og);
        }
    }
    bool added = false;
    for (const auto& [number, member] : members()) {
        const QPDFObjGen og(number, 0);
        if (xref_.count(og) != 0) {
            continue;
        }
        try {
            if (std::optional<QPDFObjectHandle> read = fromStream(member.stream, member.index, og)) {
                objects.push_back(og);
                added = true;
            }
        } catch (const std::bad_alloc&) {
            throw;
        } catch (const std::exception&) {
            // This member cannot be read; the others still can.
        }
    }
    if (added) {
        pdf_.warn(QPDFExc(qpdf_e_damaged_pdf, file_->getName(), "", 0,
                          "objects of object streams that the cross-reference data does not list were read"));
    }
    return objects;
}

// Object `index` of object stream `stream`, which must be `object`.
std::optional<QPDFObjectHandle> ObjectRereader::fromStream(int streamNumber, int index, QPDFObjGen object) {
    // Its header pairs object numbers with offsets from /First.
    QPDFObjectHandle stream = pdf_.getObject(streamNumber, 0);
    if (!stream.isStream() || !stream.getDict().getKey("/First").isInteger()) {
        return std::nullopt;
    }
    const long long first = stream.getDict().getKey("/First").getIntValue();
    auto source = decodedObjectStream(stream, file_->getName());
    QPDFTokenizer tokenizer;
    for (int i = 0; i <= index; ++i) {
        const long long number = integerToken(tokenizer, source);
        const long long offset = integerToken(tokenizer, source);
        if (number < 0 || offset < 0) {
            return std::nullopt;
        }
        if (i == index) {
            if (number != object.getObj() || first < 0 || offset > (1LL << 40) || first > (1LL << 40)) {
                return std::nullopt;
            }
            return parseAt(source, first + offset, object, true);
        }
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
                if (!fitsInteger(token.getValue())) {
                    text += ".0";
                }
                break;
            case QPDFTokenizer::tt_string:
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
        text += ' ';
        if (depth < 0) {
            return std::nullopt;
        }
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
        if (read.isNull() || (dictionariesOnly_ && !read.isDictionary())) {
            return read;
        }
        if (asNewObject_) {
            return makeIndirect(pdf_, read);
        }
        pdf_.replaceObject(object, read);
        return pdf_.getObject(object);
    }
    return std::nullopt;
}

}  // namespace folimo::pdf
