#include "pdf/write/input_object.h"

#include <qpdf/Pl_Function.hh>

#include <algorithm>
#include <new>
#include <stdexcept>

#include "pdf/base/object_access.h"
#include "pdf/write/flate.h"

namespace folimo::pdf {

namespace {

// Unfiltered data shorter than this is written as it is: deflating it would
// save less than the filter's name and the deflate stream's own framing cost.
constexpr std::size_t kSmallestToCompress = 64;
// Stream data up to this size is held while its object is written (and
// deflated when it is not filtered); larger data is copied from the input
// file to the output a piece at a time and written as it is, with its
// length after it, so that a scan's pages are never held whole.
constexpr std::uint64_t kHeldStreamBytes = 1u << 20;
// The one rule for where a stream's data is while it is written: held up to
// kHeldStreamBytes, copied by range beyond; an encrypted output holds it all,
// as data is encrypted whole.
bool copiedByRange(std::uint64_t size, bool encryptedOutput) {
    return !encryptedOutput && size > kHeldStreamBytes;
}

// The pieces in which data copied by range is read: few reads, little memory held.
constexpr std::size_t kPieceBytes = 1u << 20;

const std::vector<std::string> kNoLength{"/Length"};
const std::vector<std::string> kNoFilter{"/Length", "/Filter", "/DecodeParms"};

// The types of a font's or an image's parts, and of the dictionaries that describe them.
bool isPartType(const std::string& type) {
    for (const char* part : {"/Font", "/FontDescriptor", "/Encoding", "/XObject", "/ExtGState", "/Pattern",
                             "/Halftone", "/Mask", "/Group", "/Metadata", "/CMap"}) {
        if (type == part) {
            return true;
        }
    }
    return false;
}

// The one rule for deflating held data: unfiltered data of a size worth it,
// never an XMP packet (/Metadata), which readers look for as plain text, and
// only when the result is smaller.
void deflateIfSmaller(PreparedObject& prepared, bool unfiltered, bool metadata) {
    if (!unfiltered || prepared.byRange || prepared.data.size() < kSmallestToCompress || metadata) {
        return;
    }
    prepared.deflated =
        deflate(reinterpret_cast<const unsigned char*>(prepared.data.data()), prepared.data.size());
    prepared.usesDeflated = prepared.deflated.size() < prepared.data.size();
}

// A stream's data as it is in the file (qpdf's raw data, undecoded); false
// when it could not be read (what was read may have been passed on).
bool pipeUndecoded(QPDFObjectHandle stream, const std::function<void(const char*, std::size_t)>& take) {
    Pl_Function sink("to function", nullptr, [&](const unsigned char* data, std::size_t size) {
        take(reinterpret_cast<const char*>(data), size);
    });
    try {
        bool filtered = false;  // this overload returns whether the data could be read
        return stream.pipeStreamData(&sink, &filtered, 0, qpdf_dl_none, true, false);
    } catch (const std::bad_alloc&) {
        throw;
    } catch (const std::exception&) {
        return false;
    }
}

// The indirect objects that `value` refers to, through its direct parts; a
// stream's /Length is left out. Recursive, within kMaxNesting.
void collectReferences(QPDFObjectHandle value, std::vector<InputObject::Reference>& refs, int depth) {
    if (depth > 0 && value.isIndirect()) {
        refs.push_back({value.getObjGen(), value});
        return;
    }
    if (depth > kMaxNesting) {
        return;
    }
    switch (value.getTypeCode()) {
        case ::ot_array:
            for (const auto& item : value.getArrayAsVector()) {
                collectReferences(item, refs, depth + 1);
            }
            break;
        case ::ot_dictionary:
            for (auto& [key, item] : value.getDictAsMap()) {
                collectReferences(item, refs, depth + 1);
            }
            break;
        case ::ot_stream:
            for (auto& [key, item] : value.getDict().getDictAsMap()) {
                if (key != "/Length") {
                    collectReferences(item, refs, depth + 1);
                }
            }
            break;
        default:
            break;
    }
}

// Whether reference `index` of a lexed stream's dictionary is its /Length, which is written anew.
bool isLengthReference(const LexedObject& object, std::size_t index) {
    const LexedEntry* length = object.stream ? object.entry("/Length") : nullptr;
    return length != nullptr && index >= length->firstReference && index < length->endReference;
}

// What qpdf would look up through a reference decides how the object is written.
bool typeByReference(const LexedObject& object) {
    for (const char* key : {"/Type", "/Subtype", "/Filter"}) {
        if (const LexedEntry* entry = object.entry(key); entry != nullptr && entry->reference) {
            return true;
        }
    }
    return false;
}

// Whether an object qpdf has read is still as its bytes say. The merge
// changes the document's structure: the catalog, pages, annotations, form
// fields, outlines, name trees and layers, all dictionaries and arrays that
// hold references. It changes no stream, no part of a font or image
// (dictionaries typed as such) and no array of numbers (a font's widths),
// whatever qpdf read.
bool unchangedByTheMerge(const LexedObject& object) {
    if (object.stream) {
        return true;
    }
    if (object.dictionary) {
        const LexedEntry* type = object.entry("/Type");
        return type != nullptr && isPartType(type->name);
    }
    const std::string& text = object.text;
    if (text.size() < 3 || text.front() != '[' || !object.references.empty()) {
        return false;
    }
    bool digit = false;
    for (const char c : text) {
        digit = digit || (c >= '0' && c <= '9');
        if (!((c >= '0' && c <= '9') || c == '.' || c == '-' || c == '+' || c == ' ' || c == '[' ||
              c == ']')) {
            return false;
        }
    }
    return digit;
}

}  // namespace

const unsigned char* PreparedObject::bytes() const {
    return reinterpret_cast<const unsigned char*>(usesDeflated ? deflated.data() : data.data());
}

std::size_t PreparedObject::size() const {
    return usesDeflated ? deflated.size() : data.size();
}

InputObject InputObject::fromModel(QPDFObjectHandle object) {
    InputObject made;
    made.id_ = object.getObjGen();
    made.model_ = object;
    return made;
}

InputObject InputObject::fromBytes(QPDFObjGen id, std::unique_ptr<ByteIndex::Read> read, ByteIndex& index) {
    InputObject made;
    made.id_ = id;
    made.index_ = &index;
    made.read_ = std::move(read);
    return made;
}

bool InputObject::isNothing() const {
    if (!isFromBytes()) {
        return model_.isNull();
    }
    return !read_->object.dictionary && read_->object.text == "null";
}

bool InputObject::isStream() const {
    return isFromBytes() ? read_->object.stream : model_.isStream();
}

bool InputObject::isShareRoot() const {
    if (isFromBytes()) {
        const LexedObject& object = read_->object;
        const LexedEntry* type = object.entry(object.stream ? "/Subtype" : "/Type");
        return object.dictionary && type != nullptr && type->name == (object.stream ? "/Image" : "/Font");
    }
    if (model_.isStream()) {
        return model_.getDict().getKey("/Subtype").isNameAndEquals("/Image");
    }
    return model_.isDictionary() && model_.getKey("/Type").isNameAndEquals("/Font");
}

bool InputObject::isShareable() const {
    if (isFromBytes()) {
        const LexedObject& object = read_->object;
        if (object.stream || !object.dictionary) {
            return true;
        }
        if (object.entry("/Parent") != nullptr) {
            return false;
        }
        const LexedEntry* type = object.entry("/Type");
        return type == nullptr || isPartType(type->name);
    }
    if (model_.isStream() || model_.isArray() || model_.isScalar()) {
        return true;
    }
    if (!model_.isDictionary() || model_.hasKey("/Parent")) {
        return false;
    }
    QPDFObjectHandle type = model_.getKey("/Type");
    return !model_.hasKey("/Type") || (type.isName() && isPartType(type.getName()));
}

std::vector<InputObject::Reference> InputObject::references() const {
    std::vector<Reference> refs;
    if (!isFromBytes()) {
        collectReferences(model_, refs, 0);
        return refs;
    }
    const LexedObject& object = read_->object;
    refs.reserve(object.references.size());
    for (std::size_t i = 0; i < object.references.size(); ++i) {
        if (!isLengthReference(object, i)) {
            refs.push_back({QPDFObjGen(object.references[i].number, object.references[i].generation), {}});
        }
    }
    return refs;
}

PreparedObject InputObject::prepare(const NumberOf& numbers, const ValueContext& context,
                                    bool encryptedOutput, SpareBuffers& spare) const {
    PreparedObject prepared;
    if (isFromBytes()) {
        // References may write other objects, so they are numbered before the data is read.
        const LexedObject& object = read_->object;
        std::vector<int> renumbered;
        renumbered.reserve(object.references.size());
        for (std::size_t i = 0; i < object.references.size(); ++i) {
            const LexedReference& ref = object.references[i];
            renumbered.push_back(
                isLengthReference(object, i) ? 0 : numbers({QPDFObjGen(ref.number, ref.generation), {}}));
        }
        if (!object.stream) {
            prepared.text = renumberedText(object, renumbered, {});
            return prepared;
        }
        prepared.stream = true;
        if (copiedByRange(read_->length, encryptedOutput)) {
            prepared.byRange = true;
            prepared.sizeHint = read_->length;
        } else {
            prepared.data = spare.take();
            if (!index_->appendBytes(read_->data, read_->length, prepared.data)) {
                prepared.data.clear();
            }
            const LexedEntry* filter = object.entry("/Filter");
            const LexedEntry* type = object.entry("/Type");
            deflateIfSmaller(prepared, filter == nullptr || filter->emptyArray,
                             type != nullptr && type->name == "/Metadata");
        }
        prepared.text = renumberedText(object, renumbered, prepared.usesDeflated ? kNoFilter : kNoLength);
        if (prepared.usesDeflated) {
            prepared.text += "/Filter/FlateDecode";
        }
        return prepared;
    }
    if (model_.isStream()) {
        prepared.stream = true;
        QPDFObjectHandle dict = model_.getDict();
        QPDFObjectHandle length = dict.getKey("/Length");
        if (length.isInteger() && length.getIntValue() > 0 &&
            copiedByRange(static_cast<std::uint64_t>(length.getIntValue()), encryptedOutput)) {
            prepared.byRange = true;
            prepared.sizeHint = static_cast<std::uint64_t>(length.getIntValue());
        } else {
            prepared.data = spare.take();
            std::uint64_t seen = 0;
            const bool readable = pipeUndecoded(model_, [&](const char* data, std::size_t size) {
                seen += size;
                if (!copiedByRange(seen, encryptedOutput)) {
                    prepared.data.append(data, size);
                }
            });
            if (!readable) {
                prepared.data.clear();  // unreadable data: an empty stream, as qpdf's reading leaves it
            } else if (copiedByRange(seen, encryptedOutput)) {
                prepared.data.clear();  // its /Length said less: copied by range after all
                prepared.byRange = true;
                prepared.sizeHint = seen;
            }
        }
        QPDFObjectHandle filter = dict.getKey("/Filter");
        deflateIfSmaller(prepared, filter.isNull() || (filter.isArray() && filter.getArrayNItems() == 0),
                         dict.getKey("/Type").isNameAndEquals("/Metadata"));
    }
    prepareText(prepared, numbers, context);
    return prepared;
}

void InputObject::prepareText(PreparedObject& prepared, const NumberOf& numbers,
                              const ValueContext& context) const {
    if (isFromBytes()) {
        if (context.encryption != nullptr) {
            throw std::logic_error("strings of an object copied from bytes cannot be encrypted");
        }
        return;  // its text is written once, plain, by prepare
    }
    prepared.text.clear();
    prepared.stringsEncrypted = context.encryption != nullptr;
    const ReferenceNumber referenceNumber = [&](QPDFObjectHandle ref) {
        return numbers({ref.getObjGen(), ref});
    };
    if (!prepared.stream) {
        serialize(model_, prepared.text, context, referenceNumber, 0);
        return;
    }
    for (auto& [key, value] : model_.getDict().getDictAsMap()) {
        if (key == "/Length" || (prepared.usesDeflated && (key == "/Filter" || key == "/DecodeParms")) ||
            (!value.isIndirect() && value.isNull())) {
            continue;
        }
        putName(key, prepared.text);
        serialize(value, prepared.text, context, referenceNumber, 1);
    }
    if (prepared.usesDeflated) {
        prepared.text += "/Filter/FlateDecode";
    }
}

bool InputObject::encryptsData(const OutputEncryption& encryption) const {
    if (isFromBytes()) {
        throw std::logic_error("data copied from bytes cannot be encrypted");
    }
    return encryption.encryptsStream(model_.getDict());
}

std::string InputObject::dataDigest(const PreparedObject& prepared, QPDFCryptoImpl& crypto,
                                    std::uint64_t& size, SpareBuffers& spare) const {
    crypto.SHA2_init(256);
    size = 0;
    bool readable = true;
    if (!prepared.byRange) {
        size = prepared.size();
        if (size > 0) {
            crypto.SHA2_update(prepared.bytes(), prepared.size());
        }
    } else {
        readable = copyData(
            [&](const char* data, std::size_t length) {
                crypto.SHA2_update(reinterpret_cast<const unsigned char*>(data), length);
                size += length;
            },
            spare);
    }
    crypto.SHA2_finalize();
    std::string digest = crypto.SHA2_digest();
    return readable ? digest : std::string();
}

bool InputObject::copyData(const std::function<void(const char* data, std::size_t size)>& take,
                           SpareBuffers& spare) const {
    if (!isFromBytes()) {
        return pipeUndecoded(model_, take);
    }
    std::string piece = spare.take();
    bool readable = true;
    for (std::uint64_t done = 0; done < read_->length;) {
        piece.clear();
        if (!index_->appendBytes(read_->data + done,
                                 std::min<std::uint64_t>(kPieceBytes, read_->length - done), piece)) {
            readable = false;
            break;
        }
        take(piece.data(), piece.size());
        done += piece.size();
    }
    spare.giveBack(piece);
    return readable;
}

bool InputObject::dataRange(std::uint64_t at, std::size_t length, std::string& into) const {
    return isFromBytes() && index_->appendBytes(read_->data + at, length, into);
}

// Every reason an object goes through qpdf's model rather than its bytes:
// - the merge handed it over itself (Reached::ByTheMerge): it may have changed it;
// - its document was never handed to ObjectWriter::copyFromBytes (no
//   `index`), as when the request asks for qpdf's model only, or the output
//   is encrypted (strings and data are encrypted from qpdf's model);
// - the merge marked it (`marked`): the marks are applied by the model's writing;
// - the index cannot read it: the document is closed (encrypted, repaired or
//   warned about), the object is not listed, or its object stream is not
//   in the file;
// - the lexer does not fully understand it (lexed_object.h), or a stream's
//   length or end is not where it says;
// - its /Type, /Subtype or /Filter is a reference, which qpdf would resolve;
// - qpdf may have read it (resolving an object reads it: see ObjectWriter)
//   and it is of a kind the merge may change (unchangedByTheMerge).
// When in doubt, qpdf reads it. The writer asks again when it writes a
// queued object (Reached::QueuedFromBytes), as qpdf may have read it or the
// merge marked it meanwhile; what its bytes say has not changed since.
bool chooseCopy(ByteIndex* index, QPDFObjGen id, Reached reached, bool marked, ByteIndex::Read& read) {
    return reached != Reached::ByTheMerge && index != nullptr && !marked &&
           index->read(id, read) == LexResult::Done &&
           (reached == Reached::QueuedFromBytes || !typeByReference(read.object)) &&
           (index->unread(id) || unchangedByTheMerge(read.object));
}

}  // namespace folimo::pdf
