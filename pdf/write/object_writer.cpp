#include "pdf/write/object_writer.h"

#include <qpdf/Pipeline.hh>
#include <qpdf/QPDFCryptoImpl.hh>
#include <qpdf/QPDFCryptoProvider.hh>
#include <qpdf/QUtil.hh>

#include <algorithm>
#include <cstring>
#include <functional>
#include <limits>
#include <new>
#include <stdexcept>

#include "pdf/base/new_objects.h"
#include "pdf/write/flate.h"

namespace folimo::pdf {

namespace {

constexpr std::size_t kSmallestToCompress = 64;
// Stream data up to this size is held while its object is written (and
// compressed when it is not); larger data is copied from the input file to
// the output a piece at a time and written as it is, with its length after it.
constexpr std::uint64_t kHeldStreamBytes = 1u << 20;
// Objects alike in text and size that are compared by their data; more are written as they come.
constexpr std::size_t kCandidatesPerKey = 4;
constexpr std::size_t kReadBackBytes = 1u << 20;
// Large data alike in size is first compared at its two ends, which tells
// apart nearly every pair of scanned pages (a JPEG's header and its last
// scan lines differ) before either is read whole to be digested.
constexpr std::size_t kEndBytes = 4096;
// Object streams smaller than this are deflated at once, larger ones on a thread of their own.
constexpr std::size_t kDeflateAheadBytes = 8 * 1024;
// Reads kept for the parts of the next font or image, their buffers with them.
constexpr std::size_t kSpareReads = 16;

bool isDelimiter(unsigned char c) {
    return c == '(' || c == ')' || c == '<' || c == '>' || c == '[' || c == ']' || c == '{' || c == '}' ||
           c == '/' || c == '%';
}

bool isRegular(unsigned char c) {
    return !isDelimiter(c) && c != ' ' && c != '\n' && c != '\r' && c != '\t' && c != '\f' && c != '\0';
}

// A token that starts with a regular character must not run into the one before.
void separate(std::string& out, char first) {
    if (!out.empty() && isRegular(static_cast<unsigned char>(out.back())) &&
        isRegular(static_cast<unsigned char>(first))) {
        out += ' ';
    }
}

void putName(const std::string& name, std::string& out) {
    static const char hex[] = "0123456789ABCDEF";
    out += '/';
    if (name.size() <= 1) {
        out += ' ';  // the empty name: what follows must not read as its characters
        return;
    }
    for (std::size_t i = name.empty() || name[0] != '/' ? 0 : 1; i < name.size(); ++i) {
        const auto c = static_cast<unsigned char>(name[i]);
        if (c == 0) {
            out += '#';  // qpdf's mark of a '#' that began no valid escape: written back as it was read
        } else if (c < 0x21 || c > 0x7e || c == '#' || isDelimiter(c)) {
            out += '#';
            out += hex[c >> 4];
            out += hex[c & 15];
        } else {
            out += static_cast<char>(c);
        }
    }
}

void putHex(const std::string& bytes, std::string& out) {
    static const char hex[] = "0123456789abcdef";
    out += '<';
    for (unsigned char c : bytes) {
        out += hex[c >> 4];
        out += hex[c & 15];
    }
    out += '>';
}

void putNumber(long long value, std::string& out) {
    const std::string text = std::to_string(value);
    separate(out, text[0]);
    out += text;
}

void putReference(int number, std::string& out) {
    putNumber(number, out);
    out += " 0 R";
}

// Hands a stream's data, piece by piece, to a function.
class ToFunction final : public Pipeline {
  public:
    explicit ToFunction(std::function<void(const unsigned char*, std::size_t)> take)
        : Pipeline("to function", nullptr), take_(std::move(take)) {}
    void write(unsigned char const* data, size_t length) override { take_(data, length); }
    void finish() override {}

  private:
    std::function<void(const unsigned char*, std::size_t)> take_;
};

// A stream's data as it is in the file; false when it could not be read
// (what was read may have been passed on).
bool pipeRaw(QPDFObjectHandle stream, Pipeline& sink) {
    try {
        bool filtered = false;  // this overload returns whether the data could be read
        return stream.pipeStreamData(&sink, &filtered, 0, qpdf_dl_none, true, false);
    } catch (const std::bad_alloc&) {
        throw;
    } catch (const std::exception&) {
        return false;
    }
}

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

// Fonts and images: where a search for an equal object written before starts.
bool isShareRoot(QPDFObjectHandle object) {
    if (object.isStream()) {
        return object.getDict().getKey("/Subtype").isNameAndEquals("/Image");
    }
    return object.isDictionary() && object.getKey("/Type").isNameAndEquals("/Font");
}

// What a font or an image may be made of and still be shared: data and the
// dictionaries that describe it, never document structure (pages,
// annotations, layers, tree nodes), which must stay one per input.
bool isShareable(QPDFObjectHandle object) {
    if (object.isStream() || object.isArray() || object.isScalar()) {
        return true;
    }
    if (!object.isDictionary() || object.hasKey("/Parent")) {
        return false;
    }
    QPDFObjectHandle type = object.getKey("/Type");
    return !object.hasKey("/Type") || (type.isName() && isPartType(type.getName()));
}

// The indirect objects that `value` refers to, through its direct parts.
void collectReferences(QPDFObjectHandle value, std::vector<QPDFObjectHandle>& refs, int depth) {
    if (depth > 0 && value.isIndirect()) {
        refs.push_back(value);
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
                collectReferences(item, refs, depth + 1);
            }
            break;
        default:
            break;
    }
}

[[noreturn]] void refuse(const char* call, const char* why) {
    std::string text = call;
    text += ": ";
    text += why;
    throw WriterOrderError(text);
}

}  // namespace

const unsigned char* ObjectWriter::Body::data() const {
    if (usesMade) {
        return reinterpret_cast<const unsigned char*>(made.data());
    }
    return reinterpret_cast<const unsigned char*>(raw.data());
}

std::size_t ObjectWriter::Body::size() const {
    return usesMade ? made.size() : raw.size();
}

ObjectWriter::ObjectWriter(std::FILE* out, OutputLayout layout)
    : file_(out), layout_(layout), crypto_(QPDFCryptoProvider::getImpl()) {}

ObjectWriter::~ObjectWriter() = default;

void ObjectWriter::begin() {
    file_.put(layout_.pdf20 ? "%PDF-2.0\n" : "%PDF-1.7\n");
    file_.put("%\xE2\xE3\xCF\xD3\n");
    // Encrypted data differs from what it is compared as; a pipe cannot be read back.
    readBack_ = layout_.encryption == nullptr && file_.canReadBack();
}

// Documents are told apart by qpdf's identifier, never by their address: a
// later input may be given the address of one already let go.
ObjectWriter::Source& ObjectWriter::sourceOf(const QPDF* doc) {
    if (doc == nullptr) {
        throw WriterOrderError("an object of no document reached the writer");
    }
    const unsigned long long id = doc->getUniqueId();
    if (forgotten_.count(id) != 0) {
        throw WriterOrderError("an object of a forgotten document reached the writer");
    }
    if (finished_) {
        throw WriterOrderError("an object reached the writer after the end of the file");
    }
    return sources_[id];
}

int ObjectWriter::allocate() {
    if (next_ == std::numeric_limits<int>::max()) {
        throw std::length_error("too many objects");
    }
    return next_++;
}

int ObjectWriter::numberOf(QPDFObjectHandle object) {
    Source& source = sourceOf(object.getOwningQPDF());
    auto it = source.numbers.find(object.getObjGen());
    return it != source.numbers.end() ? it->second.number : numberAnew(source, object);
}

int ObjectWriter::numberAnew(Source& source, QPDFObjectHandle object) {
    return isShareRoot(object) ? share(source, object) : plainNumber(source, object);
}

int ObjectWriter::plainNumber(Source& source, QPDFObjectHandle object) {
    const int number = allocate();
    source.numbers.emplace(object.getObjGen(), Numbered{number, State::Queued});
    source.queue.push_back(object);
    source.rawInTurn.push_back(false);
    return number;
}

QPDFObjectHandle ObjectWriter::standIn(QPDF& doc, int number) {
    QPDFObjectHandle reserved = makePlaceholder(doc);
    sourceOf(&doc).numbers.emplace(reserved.getObjGen(), Numbered{number, State::StandIn});
    return reserved;
}

// A mark is read when the object is written, so it must come before; a mark
// on a direct object or a stand-in would have nothing to act on.
ObjectWriter::Source& ObjectWriter::sourceToMark(QPDFObjectHandle object, const char* mark) {
    if (!object.isIndirect()) {
        refuse(mark, "a direct object");
    }
    Source& source = sourceOf(object.getOwningQPDF());
    auto it = source.numbers.find(object.getObjGen());
    if (it != source.numbers.end() && it->second.state != State::Queued) {
        refuse(mark, it->second.state == State::StandIn ? "a stand-in" : "an object already written");
    }
    return source;
}

void ObjectWriter::keepOutsideObjectStreams(QPDFObjectHandle object) {
    sourceToMark(object, "keepOutsideObjectStreams").outside.insert(object.getObjGen());
}

void ObjectWriter::writeStringsInHex(QPDFObjectHandle object) {
    sourceToMark(object, "writeStringsInHex").hex.insert(object.getObjGen());
}

// Equal objects are found bottom-up: the parts of a font or image first, so
// that two objects are equal exactly when their text (with the output
// numbers of their parts) and their data are. A part met again on the way
// down (a cycle) gets a number of its own and is never shared.
int ObjectWriter::share(Source& source, QPDFObjectHandle root) {
    struct Frame {
        QPDFObjectHandle object;
        std::vector<QPDFObjectHandle> refs;
        std::size_t next = 0;
    };
    std::vector<Frame> stack;
    std::unordered_set<QPDFObjGen, ObjGenHash> open;
    auto push = [&](QPDFObjectHandle object) {
        Frame frame{object, {}, 0};
        collectReferences(object, frame.refs, 0);
        open.insert(object.getObjGen());
        stack.push_back(std::move(frame));
    };
    push(root);
    while (!stack.empty()) {
        Frame& frame = stack.back();
        if (frame.next < frame.refs.size()) {
            QPDFObjectHandle ref = frame.refs[frame.next++];
            Source& refSource = sourceOf(ref.getOwningQPDF());
            if (refSource.numbers.count(ref.getObjGen()) != 0 || ref.isNull()) {
                continue;
            }
            if (&refSource != &source || open.count(ref.getObjGen()) != 0 || !isShareable(ref)) {
                plainNumber(refSource, ref);
                continue;
            }
            push(ref);
            continue;
        }
        QPDFObjectHandle object = frame.object;
        stack.pop_back();
        open.erase(object.getObjGen());
        if (source.numbers.count(object.getObjGen()) != 0) {
            continue;  // numbered on a cycle
        }
        writeShared(
            source, object.getObjGen(), prepare(object, 0, false),
            [&](const Body& body, std::uint64_t& size) { return digestOf(object, body, size); }, nullptr,
            [&](int number, Body body) { emit(source, object, number, std::move(body)); });
    }
    return source.numbers.at(root.getObjGen()).number;
}

// Gives `object` the number of an equal one written before, or writes it
// with `write` under a number of its own, to be compared with later ones.
int ObjectWriter::writeShared(Source& source, QPDFObjGen object, Body body, const DataDigest& digestOfData,
                              const DataRange& rangeOfData,
                              const std::function<void(int number, Body body)>& write) {
    std::vector<SharedCandidate>* kin = nullptr;
    if (const int earlier = equalWrittenBefore(body, digestOfData, rangeOfData, kin); earlier != 0) {
        source.numbers.emplace(object, Numbered{earlier, State::Written});
        ++sharing_.objects;
        sharing_.bytes += body.text.size() + (!body.stream ? 0 : body.large ? body.lengthHint : body.size());
        recycle(body);
        return earlier;
    }
    const int number = allocate();
    source.numbers.emplace(object, Numbered{number, State::Written});
    SharedCandidate written;
    written.number = number;
    if (body.stream && !readBack_) {
        written.digest = digestOfData(body, written.size);  // the data cannot be read again later
        written.digested = true;
    }
    const bool stream = body.stream;
    write(number, std::move(body));
    if (stream) {
        written.dataAt = lastDataAt_;
        written.size = lastDataSize_;
    }
    if (kin != nullptr && kin->size() < kCandidatesPerKey) {
        kin->push_back(std::move(written));
    }
    return number;
}

// Fonts and images are first told apart by their text and the size of their
// data, which costs nothing; only objects alike in both have their data
// compared with the earlier one's, read back from the output: byte for byte
// when the data is held, else by digest. Scans, whose images differ in size,
// are never read twice.
int ObjectWriter::equalWrittenBefore(const Body& body, const DataDigest& digestOfData,
                                     const DataRange& rangeOfData, std::vector<SharedCandidate>*& kin) {
    crypto_->SHA2_init(256);
    crypto_->SHA2_update(reinterpret_cast<const unsigned char*>(body.stream ? "S" : "O"), 1);
    crypto_->SHA2_update(reinterpret_cast<const unsigned char*>(body.text.data()), body.text.size());
    if (body.stream) {
        const std::string size = std::to_string(body.large ? body.lengthHint : body.size());
        crypto_->SHA2_update(reinterpret_cast<const unsigned char*>(size.data()), size.size());
    }
    crypto_->SHA2_finalize();
    auto [found, fresh] = shared_.try_emplace(crypto_->SHA2_digest());
    kin = &found->second;
    if (fresh) {
        return 0;
    }
    if (!body.stream) {
        return kin->front().number;  // the text is all there is
    }
    if (readBack_ && !body.large) {
        // Held data is compared byte for byte with what was written: cheaper than digesting it.
        for (const SharedCandidate& candidate : *kin) {
            if (candidate.size == body.size() && writtenEquals(candidate, body.data())) {
                return candidate.number;
            }
        }
        return 0;
    }
    if (readBack_ && rangeOfData &&
        std::none_of(kin->begin(), kin->end(), [&](const SharedCandidate& candidate) {
            return endsAgree(candidate, body.lengthHint, rangeOfData);
        })) {
        return 0;
    }
    std::uint64_t size = 0;
    const std::string digest = digestOfData(body, size);
    for (SharedCandidate& candidate : *kin) {
        if (candidate.size == size && !digest.empty() && writtenDigest(candidate) == digest) {
            return candidate.number;
        }
    }
    return 0;
}

// The digest of the data that `body` writes, read through once more when it
// is not held; empty when it cannot be read.
std::string ObjectWriter::digestOf(QPDFObjectHandle object, const Body& body, std::uint64_t& size) {
    if (!body.large) {
        size = body.size();
        crypto_->SHA2_init(256);
        if (size > 0) {
            crypto_->SHA2_update(body.data(), body.size());
        }
        crypto_->SHA2_finalize();
        return crypto_->SHA2_digest();
    }
    crypto_->SHA2_init(256);
    size = 0;
    ToFunction sink([&](const unsigned char* data, std::size_t length) {
        crypto_->SHA2_update(data, length);
        size += length;
    });
    bool readable = pipeRaw(object, sink);
    crypto_->SHA2_finalize();
    std::string digest = crypto_->SHA2_digest();
    return readable ? digest : std::string();
}

// Whether a candidate's data as written, read back from the output, is the
// candidate's size of bytes at `data`.
bool ObjectWriter::writtenEquals(const SharedCandidate& candidate, const unsigned char* data) {
    std::string chunk = spareBuffer();
    chunk.resize(static_cast<std::size_t>(std::min<std::uint64_t>(candidate.size, kReadBackBytes)));
    bool equal = true;
    for (std::uint64_t at = 0; at < candidate.size && equal;) {
        const auto length =
            static_cast<std::size_t>(std::min<std::uint64_t>(chunk.size(), candidate.size - at));
        equal = file_.readBack(candidate.dataAt + at, chunk.data(), length) &&
                std::memcmp(chunk.data(), data + at, length) == 0;
        at += length;
    }
    Body spent;
    spent.raw = std::move(chunk);
    recycle(spent);
    return equal;
}

// Whether a candidate's data, read back from the output, is `size` bytes
// long and starts and ends as the data that `rangeOfData` reads.
bool ObjectWriter::endsAgree(const SharedCandidate& candidate, std::uint64_t size,
                             const DataRange& rangeOfData) {
    if (candidate.size != size) {
        return false;
    }
    const auto length = static_cast<std::size_t>(std::min<std::uint64_t>(size, kEndBytes));
    std::string ours;
    std::string theirs(length, '\0');
    for (const std::uint64_t at : {std::uint64_t{0}, size - length}) {
        ours.clear();
        if (!rangeOfData(at, length, ours) || ours.size() != length ||
            !file_.readBack(candidate.dataAt + at, theirs.data(), length) || ours != theirs) {
            return false;
        }
    }
    return true;
}

// The digest of a candidate's data as written, read back from the output.
const std::string& ObjectWriter::writtenDigest(SharedCandidate& candidate) {
    if (candidate.digested) {
        return candidate.digest;
    }
    candidate.digested = true;
    std::string chunk = spareBuffer();
    chunk.resize(static_cast<std::size_t>(std::min<std::uint64_t>(candidate.size, kReadBackBytes)));
    crypto_->SHA2_init(256);
    for (std::uint64_t at = 0; at < candidate.size;) {
        const auto length =
            static_cast<std::size_t>(std::min<std::uint64_t>(chunk.size(), candidate.size - at));
        if (!file_.readBack(candidate.dataAt + at, chunk.data(), length)) {
            crypto_->SHA2_finalize();
            return candidate.digest;  // empty: equal to nothing
        }
        crypto_->SHA2_update(reinterpret_cast<const unsigned char*>(chunk.data()), length);
        at += length;
    }
    crypto_->SHA2_finalize();
    candidate.digest = crypto_->SHA2_digest();
    Body spent;
    spent.raw = std::move(chunk);
    recycle(spent);
    return candidate.digest;
}

int ObjectWriter::referenceTo(QPDFObjectHandle object) {
    Source& source = sourceOf(object.getOwningQPDF());
    auto it = source.numbers.find(object.getObjGen());
    if (it != source.numbers.end()) {
        return it->second.number;
    }
    // Before anything resolves it: resolving is reading it through qpdf.
    if (source.raw) {
        if (const int number = rawNumber(source, object.getObjGen()); number >= 0) {
            return number;
        }
    }
    if (object.isNull()) {
        return 0;  // a reference to nothing reads as null
    }
    return numberAnew(source, object);
}

bool ObjectWriter::goesToObjectStream(const Source& source, QPDFObjectHandle object) const {
    return !layout_.classicTable && !object.isStream() && source.outside.count(object.getObjGen()) == 0;
}

// Strings are encrypted object by object, except inside object streams,
// which are encrypted whole.
bool ObjectWriter::encryptsStringsOf(const Source& source, QPDFObjectHandle object) const {
    return layout_.encryption != nullptr && layout_.encryption->encryptsStrings() &&
           !goesToObjectStream(source, object);
}

namespace {

const std::vector<std::string> kNoLength{"/Length"};
const std::vector<std::string> kNoFilter{"/Length", "/Filter", "/DecodeParms"};

// What qpdf would look up through a reference decides how the object is written.
bool typeByReference(const LexedObject& object) {
    for (const char* key : {"/Type", "/Subtype", "/Filter"}) {
        if (const LexedEntry* entry = object.entry(key); entry != nullptr && entry->reference) {
            return true;
        }
    }
    return false;
}

// As isShareRoot and isShareable, for an object read from the bytes.
bool isRawShareRoot(const LexedObject& object) {
    const LexedEntry* type = object.entry(object.stream ? "/Subtype" : "/Type");
    return object.dictionary && type != nullptr && type->name == (object.stream ? "/Image" : "/Font");
}

bool isRawShareable(const LexedObject& object) {
    if (object.stream || !object.dictionary) {
        return true;
    }
    if (object.entry("/Parent") != nullptr) {
        return false;
    }
    const LexedEntry* type = object.entry("/Type");
    return type == nullptr || isPartType(type->name);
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

// Whether reference `index` of a stream's dictionary is its /Length, which is written anew.
bool isLengthReference(const LexedObject& object, std::size_t index) {
    const LexedEntry* length = object.stream ? object.entry("/Length") : nullptr;
    return length != nullptr && index >= length->firstReference && index < length->endReference;
}

}  // namespace

// An object that may be copied from bytes gets its number here; -1 when it
// goes through qpdf. Fonts and images are compared with those written
// before and written at once (shareRaw); the rest waits in the queue of such
// objects. An object that is null is no object (0), as qpdf reads it.
int ObjectWriter::rawNumber(Source& source, QPDFObjGen object) {
    if (!readsFromBytes(source, object, rawRead_)) {
        return -1;
    }
    const LexedObject& raw = rawRead_.object;
    if (isRawShareRoot(raw)) {
        return shareRaw(source, object, std::move(rawRead_));
    }
    if (!raw.dictionary && raw.text == "null") {
        return 0;
    }
    return queueRaw(source, object);
}

int ObjectWriter::queueRaw(Source& source, QPDFObjGen object) {
    const int number = allocate();
    source.numbers.emplace(object, Numbered{number, State::Queued});
    source.rawQueue.push_back(object);
    source.rawInTurn.push_back(true);
    return number;
}

// A reference met while copying from bytes: qpdf reads one to an object its
// cross-reference data does not list (nor one the merge added) as null.
int ObjectWriter::rawReferenceTo(Source& source, QPDFObjGen object) {
    auto it = source.numbers.find(object);
    if (it != source.numbers.end()) {
        return it->second.number;
    }
    if (!source.raw->listed(object) && !isAddedObject(*source.doc, object)) {
        return 0;
    }
    if (const int number = rawNumber(source, object); number >= 0) {
        return number;
    }
    QPDFObjectHandle handle = source.doc->getObject(object);
    if (handle.isNull()) {
        return 0;
    }
    return numberAnew(source, handle);
}

// A read to fill, its buffers kept from an earlier one.
ByteIndex::Read ObjectWriter::spareRead() {
    if (spareReads_.empty()) {
        return ByteIndex::Read();
    }
    ByteIndex::Read read = std::move(spareReads_.back());
    spareReads_.pop_back();
    return read;
}

// Whether `object` can be copied from the bytes; `read` is then what was read.
bool ObjectWriter::readsFromBytes(Source& source, QPDFObjGen object, ByteIndex::Read& read) {
    return source.outside.count(object) == 0 && source.hex.count(object) == 0 &&
           source.raw->read(object, read) == LexResult::Done && !typeByReference(read.object) &&
           (source.raw->unread(object) || unchangedByTheMerge(read.object));
}

// As share, for a font or image read from the bytes: its parts first, each
// compared and written from the bytes where it can be, through qpdf's model
// where it cannot; a part met again on the way down gets a number of its own.
int ObjectWriter::shareRaw(Source& source, QPDFObjGen root, ByteIndex::Read read) {
    struct Frame {
        QPDFObjGen object;
        ByteIndex::Read read;
        std::size_t next = 0;
    };
    std::vector<Frame> stack;
    std::unordered_set<QPDFObjGen, ObjGenHash> open;
    stack.push_back(Frame{root, std::move(read), 0});
    open.insert(root);
    ByteIndex& raw = *source.raw;
    while (!stack.empty()) {
        Frame& frame = stack.back();
        if (frame.next < frame.read.object.references.size()) {
            const std::size_t index = frame.next++;
            if (isLengthReference(frame.read.object, index)) {
                continue;
            }
            const LexedReference& reference = frame.read.object.references[index];
            const QPDFObjGen part(reference.number, reference.generation);
            if (source.numbers.count(part) != 0) {
                continue;
            }
            if (open.count(part) != 0) {
                queueRaw(source, part);  // a cycle: written in its turn, never compared
                continue;
            }
            Frame next{part, spareRead(), 0};
            if (readsFromBytes(source, part, next.read)) {
                if (!next.read.object.dictionary && next.read.object.text == "null") {
                    continue;  // no object, as qpdf reads it
                }
                if (isRawShareable(next.read.object)) {
                    open.insert(part);
                    stack.push_back(std::move(next));
                } else {
                    queueRaw(source, part);  // document structure: never shared
                }
                continue;
            }
            if (!source.raw->listed(part) && !isAddedObject(*source.doc, part)) {
                continue;  // null
            }
            QPDFObjectHandle handle = source.doc->getObject(part);
            if (!handle.isNull()) {
                if (isShareable(handle)) {
                    share(source, handle);
                } else {
                    plainNumber(source, handle);
                }
            }
            continue;
        }
        Frame done = std::move(stack.back());
        stack.pop_back();
        open.erase(done.object);
        if (source.numbers.count(done.object) == 0) {  // else numbered on a cycle
            Body body = prepareRaw(raw, done.read, rawReferenceNumbers(source, done.read.object));
            writeShared(
                source, done.object, std::move(body),
                [&](const Body& held, std::uint64_t& size) {
                    return rawDigestOf(raw, done.read, held, size);
                },
                [&](std::uint64_t at, std::size_t length, std::string& into) {
                    return raw.appendBytes(done.read.data + at, length, into);
                },
                [&](int number, Body written) { emitRaw(source, number, std::move(written), done.read); });
        }
        if (spareReads_.size() < kSpareReads) {
            spareReads_.push_back(std::move(done.read));
        }
    }

    return source.numbers.at(root).number;
}

// The output numbers of an object's references, 0 for null and for a
// stream's /Length, which is written anew.
std::vector<int> ObjectWriter::rawReferenceNumbers(Source& source, const LexedObject& object) {
    std::vector<int> numbers;
    numbers.reserve(object.references.size());
    for (std::size_t i = 0; i < object.references.size(); ++i) {
        if (isLengthReference(object, i)) {
            numbers.push_back(0);  // left out
            continue;
        }
        const LexedReference& ref = object.references[i];
        numbers.push_back(rawReferenceTo(source, QPDFObjGen(ref.number, ref.generation)));
    }
    return numbers;
}

// As prepare, for an object read from the bytes: data up to kHeldStreamBytes
// held (and compressed when it is not), larger data copied by range when written.
ObjectWriter::Body ObjectWriter::prepareRaw(ByteIndex& raw, const ByteIndex::Read& read,
                                            const std::vector<int>& numbers) {
    Body body;
    const LexedObject& object = read.object;
    if (!object.stream) {
        body.text = renumberedText(object, numbers, {});
        return body;
    }
    body.stream = true;
    if (read.length > kHeldStreamBytes) {
        body.large = true;
        body.lengthHint = read.length;
        body.text = renumberedText(object, numbers, kNoLength);
        return body;
    }
    body.raw = spareBuffer();
    if (!raw.appendBytes(read.data, read.length, body.raw)) {
        body.raw.clear();
    }
    const LexedEntry* filter = object.entry("/Filter");
    const LexedEntry* type = object.entry("/Type");
    const bool unfiltered = filter == nullptr || filter->emptyArray;
    if (unfiltered && body.raw.size() >= kSmallestToCompress &&
        (type == nullptr || type->name != "/Metadata")) {
        body.made = deflate(reinterpret_cast<const unsigned char*>(body.raw.data()), body.raw.size());
        body.usesMade = body.made.size() < body.raw.size();
    }
    body.text = renumberedText(object, numbers, body.usesMade ? kNoFilter : kNoLength);
    if (body.usesMade) {
        body.text += "/Filter/FlateDecode";
    }
    return body;
}

void ObjectWriter::emitRaw(Source& source, int number, Body body, const ByteIndex::Read& read) {
    if (!body.stream) {
        if (!layout_.classicTable) {
            addToObjectStream(number, body.text);
        } else {
            file_.writeObject(number, body.text);
        }
        return;
    }
    if (body.large) {
        emitRawStreamByRange(number, body.text, *source.raw, read.data, read.length);
    } else {
        emitStream(number, body.text, body.data(), body.size(), false);
    }
    recycle(body);
}

// As digestOf, for data read from the bytes.
std::string ObjectWriter::rawDigestOf(ByteIndex& raw, const ByteIndex::Read& read, const Body& body,
                                      std::uint64_t& size) {
    if (!body.large) {
        return digestOf(QPDFObjectHandle(), body, size);
    }
    crypto_->SHA2_init(256);
    size = 0;
    std::string piece = spareBuffer();
    bool readable = true;
    while (size < read.length) {
        piece.clear();
        if (!raw.appendBytes(read.data + size, std::min<std::uint64_t>(kReadBackBytes, read.length - size),
                             piece)) {
            readable = false;
            break;
        }
        crypto_->SHA2_update(reinterpret_cast<const unsigned char*>(piece.data()), piece.size());
        size += piece.size();
    }
    crypto_->SHA2_finalize();
    Body spent;
    spent.raw = std::move(piece);
    recycle(spent);
    return readable ? crypto_->SHA2_digest() : std::string();
}

// As prepare and emit do for an object of qpdf's model.
void ObjectWriter::writeRaw(Source& source, QPDFObjGen object) {
    Numbered& numbered = source.numbers.at(object);
    numbered.state = State::Written;
    const int number = numbered.number;
    ByteIndex& raw = *source.raw;
    if (raw.read(object, rawRead_) != LexResult::Done ||
        (!raw.unread(object) && !unchangedByTheMerge(rawRead_.object))) {
        // qpdf read it meanwhile, or warned: its model it is.
        QPDFObjectHandle handle = source.doc->getObject(object);
        emit(source, handle, number, prepare(handle, number, encryptsStringsOf(source, handle)));
        return;
    }
    // References may read other objects, so the object's own parts are taken first.
    ByteIndex::Read read = std::move(rawRead_);
    const std::vector<int> numbers = rawReferenceNumbers(source, read.object);
    emitRaw(source, number, prepareRaw(raw, read, numbers), read);
    rawRead_ = std::move(read);
}

void ObjectWriter::writeReached(QPDF& doc) {
    Source& source = sourceOf(&doc);
    // In the order numbered, whichever way each is written, as readers and compression like it.
    while (!source.drained()) {
        if (source.rawInTurn[source.turn++]) {
            writeRaw(source, source.rawQueue[source.rawNext++]);
            continue;
        }
        QPDFObjectHandle object = source.queue[source.next++];
        Numbered& numbered = source.numbers.at(object.getObjGen());
        numbered.state = State::Written;
        const int number = numbered.number;
        emit(source, object, number, prepare(object, number, encryptsStringsOf(source, object)));
    }
    source.queue.clear();
    source.next = 0;
    source.rawQueue.clear();
    source.rawNext = 0;
    source.rawInTurn.clear();
    source.turn = 0;
}

void ObjectWriter::copyFromBytes(QPDF& doc, std::shared_ptr<ByteIndex> raw) {
    if (layout_.encryption != nullptr) {
        return;  // strings and data are encrypted from qpdf's model
    }
    Source& source = sourceOf(&doc);
    source.doc = &doc;
    source.raw = std::move(raw);
}

void ObjectWriter::forget(QPDF& doc) {
    if (!sourceOf(&doc).drained()) {
        throw WriterOrderError("forget: the document has objects that wait to be written");
    }
    sources_.erase(doc.getUniqueId());
    forgotten_.insert(doc.getUniqueId());
}

ObjectWriter::Body ObjectWriter::prepare(QPDFObjectHandle object, int number, bool encryptStrings) {
    Body body;
    if (object.isStream()) {
        body.stream = true;
        QPDFObjectHandle dict = object.getDict();
        QPDFObjectHandle length = dict.getKey("/Length");
        // Encrypted output is encrypted whole, from memory.
        const bool byRange = layout_.encryption == nullptr;
        if (byRange && length.isInteger() && length.getIntValue() > 0 &&
            static_cast<std::uint64_t>(length.getIntValue()) > kHeldStreamBytes) {
            body.large = true;
            body.lengthHint = static_cast<std::uint64_t>(length.getIntValue());
        } else {
            body.raw = spareBuffer();
            std::uint64_t seen = 0;
            ToFunction sink([&](const unsigned char* data, std::size_t size) {
                seen += size;
                if (!byRange || seen <= kHeldStreamBytes) {
                    body.raw.append(reinterpret_cast<const char*>(data), size);
                }
            });
            if (!pipeRaw(object, sink)) {
                body.raw.clear();  // unreadable data: an empty stream, as qpdf's reading leaves it
            } else if (byRange && seen > kHeldStreamBytes) {
                body.raw.clear();  // its /Length said less: copied by range after all
                body.large = true;
                body.lengthHint = seen;
            }
        }
        QPDFObjectHandle filter = dict.getKey("/Filter");
        const bool unfiltered = filter.isNull() || (filter.isArray() && filter.getArrayNItems() == 0);
        if (unfiltered && !body.large && body.raw.size() >= kSmallestToCompress &&
            !dict.getKey("/Type").isNameAndEquals("/Metadata")) {
            body.made = deflate(reinterpret_cast<const unsigned char*>(body.raw.data()), body.raw.size());
            body.usesMade = body.made.size() < body.raw.size();
        }
    }
    prepareText(object, number, encryptStrings, body);
    return body;
}

void ObjectWriter::prepareText(QPDFObjectHandle object, int number, bool encryptStrings, Body& body) {
    body.text.clear();
    body.stringsEncrypted = encryptStrings;
    const Source& source = sourceOf(object.getOwningQPDF());
    ObjectContext context;
    context.number = number;
    context.encryptStrings = encryptStrings;
    context.hexStrings = !source.hex.empty() && source.hex.count(object.getObjGen()) != 0;
    if (!body.stream) {
        serialize(object, body.text, context, 0);
    } else {
        for (auto& [key, value] : object.getDict().getDictAsMap()) {
            if (key == "/Length" || (body.usesMade && (key == "/Filter" || key == "/DecodeParms")) ||
                (!value.isIndirect() && value.isNull())) {
                continue;
            }
            putName(key, body.text);
            serialize(value, body.text, context, 1);
        }
        if (body.usesMade) {
            body.text += "/Filter/FlateDecode";
        }
    }
}

// Serializing may write other objects first (fonts and images met on the
// way), each with a context of its own.
void ObjectWriter::serialize(QPDFObjectHandle value, std::string& out, const ObjectContext& context,
                             int depth) {
    if (depth > 0 && value.isIndirect()) {
        const int target = referenceTo(value);
        if (target == 0) {
            separate(out, 'n');
            out += "null";
        } else {
            putReference(target, out);
        }
        return;
    }
    if (depth > kMaxNesting) {
        separate(out, 'n');
        out += "null";
        return;
    }
    switch (value.getTypeCode()) {
        case ::ot_boolean:
            separate(out, 't');
            out += value.getBoolValue() ? "true" : "false";
            break;
        case ::ot_integer:
            putNumber(value.getIntValue(), out);
            break;
        case ::ot_real: {
            std::string text = value.getRealValue();
            if (text.empty()) {
                text.push_back('0');
            }
            separate(out, text[0]);
            out += text;
            break;
        }
        case ::ot_name:
            putName(value.getName(), out);
            break;
        case ::ot_string:
            putString(value.getStringValue(), out, context);
            break;
        case ::ot_array:
            out += '[';
            for (const auto& item : value.getArrayAsVector()) {
                serialize(item, out, context, depth + 1);
            }
            out += ']';
            break;
        case ::ot_dictionary:
            out += "<<";
            for (auto& [key, item] : value.getDictAsMap()) {
                if (!item.isIndirect() && item.isNull()) {  // a reference is not resolved here
                    continue;
                }
                putName(key, out);
                serialize(item, out, context, depth + 1);
            }
            out += ">>";
            break;
        default:  // null, and what cannot stand here (a stream inside another object)
            separate(out, 'n');
            out += "null";
            break;
    }
}

void ObjectWriter::putString(const std::string& value, std::string& out, const ObjectContext& context) {
    if (context.encryptStrings) {
        putHex(layout_.encryption->encryptString(context.number, value), out);
        return;
    }
    bool printable = !context.hexStrings;
    for (unsigned char c : value) {
        if (!printable) {
            break;
        }
        if ((c < 0x20 && c != '\n' && c != '\t') || c > 0x7e) {
            printable = false;
            break;
        }
    }
    if (!printable) {
        putHex(value, out);
        return;
    }
    out += '(';
    for (char c : value) {
        if (c == '(' || c == ')' || c == '\\') {
            out += '\\';
        }
        out += c;
    }
    out += ')';
}

void ObjectWriter::emit(const Source& source, QPDFObjectHandle object, int number, Body body) {
    const bool encryptStrings = encryptsStringsOf(source, object);
    if (body.stringsEncrypted != encryptStrings) {
        prepareText(object, number, encryptStrings, body);  // prepared plain, for comparison
    }
    if (body.stream) {
        const OutputEncryption* encryption = layout_.encryption;
        const bool encryptData = encryption != nullptr && encryption->encryptsStream(object.getDict());
        if (body.large) {
            emitStreamByRange(number, body.text, object);
        } else {
            emitStream(number, body.text, body.data(), body.size(), encryptData);
        }
        recycle(body);
    } else if (goesToObjectStream(source, object)) {
        addToObjectStream(number, body.text);
    } else {
        file_.writeObject(number, body.text);
    }
}

std::string ObjectWriter::spareBuffer() {
    if (spare_.empty()) {
        return std::string();
    }
    std::string buffer = std::move(spare_.back());
    spare_.pop_back();
    buffer.clear();
    return buffer;
}

void ObjectWriter::recycle(Body& body) {
    constexpr std::size_t kKeepUpTo = 16u << 20;  // a huge image's buffer is not worth keeping
    constexpr std::size_t kKeepAtMost = 4;
    if (spare_.size() < kKeepAtMost && body.raw.capacity() <= kKeepUpTo) {
        spare_.push_back(std::move(body.raw));
    }
}

void ObjectWriter::emitStream(int number, const std::string& dict, const unsigned char* data,
                              std::size_t size, bool encrypt) {
    std::string encrypted;
    if (encrypt) {
        encrypted = layout_.encryption->encryptStream(
            number, size == 0 ? std::string() : std::string(reinterpret_cast<const char*>(data), size));
        data = reinterpret_cast<const unsigned char*>(encrypted.data());
        size = encrypted.size();
    }
    lastDataAt_ = file_.writeStream(number, dict, data, size);
    lastDataSize_ = size;
}

// As emitStreamByRange, from the file's bytes.
void ObjectWriter::emitRawStreamByRange(int number, const std::string& dict, ByteIndex& raw, std::uint64_t at,
                                        std::uint64_t length) {
    const int lengthNumber = allocate();
    lastDataAt_ = file_.beginStream(number, dict, lengthNumber);
    std::string piece = spareBuffer();
    std::uint64_t size = 0;
    while (size < length) {
        piece.clear();
        if (!raw.appendBytes(at + size, std::min<std::uint64_t>(kReadBackBytes, length - size), piece)) {
            break;
        }
        file_.put(piece.data(), piece.size());
        size += piece.size();
    }
    lastDataSize_ = size;
    file_.endStream();
    Body spent;
    spent.raw = std::move(piece);
    recycle(spent);
    if (layout_.classicTable) {
        file_.writeObject(lengthNumber, std::to_string(size));
    } else {
        addToObjectStream(lengthNumber, std::to_string(size));
    }
}

// Copies the data piece by piece from the input file to the output; its
// length is known once it has been copied, and is written as an object of
// its own after it.
void ObjectWriter::emitStreamByRange(int number, const std::string& dict, QPDFObjectHandle object) {
    const int lengthNumber = allocate();
    lastDataAt_ = file_.beginStream(number, dict, lengthNumber);
    std::uint64_t size = 0;
    ToFunction sink([&](const unsigned char* data, std::size_t length) {
        file_.put(reinterpret_cast<const char*>(data), length);
        size += length;
    });
    pipeRaw(object, sink);  // unreadable data ends where reading stopped, as the length says
    lastDataSize_ = size;
    file_.endStream();
    if (layout_.classicTable) {
        file_.writeObject(lengthNumber, std::to_string(size));
    } else {
        addToObjectStream(lengthNumber, std::to_string(size));
    }
}

void ObjectWriter::addToObjectStream(int number, const std::string& text) {
    packer_.add(number, text);
    if (packer_.full()) {
        flushObjectStream();
    }
}

// The stream is deflated on a thread of its own while the next is packed,
// and written when that one is taken, or at the end.
void ObjectWriter::flushObjectStream() {
    if (packer_.empty()) {
        return;
    }
    const int number = allocate();
    ObjectStreamPacker::Packed packed = packer_.take();
    for (std::size_t i = 0; i < packed.members.size(); ++i) {
        file_.recordInObjectStream(packed.members[i], number, static_cast<std::uint32_t>(i));
    }
    emitDeflatedObjectStream();
    if (packed.data.size() < kDeflateAheadBytes) {  // handing it over would cost as much as deflating it
        const std::string data = deflate(packed.data);
        emitStream(number, packed.dict, reinterpret_cast<const unsigned char*>(data.data()), data.size(),
                   encryptsObjectStreams());
        return;
    }
    deflatingNumber_ = number;
    deflatingDict_ = std::move(packed.dict);
    deflate_.begin(std::move(packed.data));
}

bool ObjectWriter::encryptsObjectStreams() const {
    return layout_.encryption != nullptr &&
           layout_.encryption->encryptsStream(QPDFObjectHandle::newDictionary());
}

void ObjectWriter::emitDeflatedObjectStream() {
    if (!deflate_.begun()) {
        return;
    }
    const std::string data = deflate_.take();
    emitStream(deflatingNumber_, deflatingDict_, reinterpret_cast<const unsigned char*>(data.data()),
               data.size(), encryptsObjectStreams());
}

// The number of an object that finish refers to: it must be written, since
// nothing is written after it.
int ObjectWriter::writtenNumber(QPDFObjectHandle object, const char* what) {
    if (!object.isIndirect()) {
        refuse("finish", what);
    }
    const Source& source = sourceOf(object.getOwningQPDF());
    auto it = source.numbers.find(object.getObjGen());
    if (it == source.numbers.end() || it->second.state == State::Queued) {
        refuse("finish", what);
    }
    return it->second.number;
}

void ObjectWriter::finish(Trailer trailer) {
    for (const auto& [id, source] : sources_) {
        if (!source.drained()) {
            throw WriterOrderError("finish: a document has objects that wait to be written");
        }
    }
    flushObjectStream();
    emitDeflatedObjectStream();
    std::string entries;
    putName("/Root", entries);
    putReference(writtenNumber(trailer.root, "/Root is not a written object"), entries);
    if (trailer.info.isDictionary() && trailer.info.isIndirect()) {
        putName("/Info", entries);
        putReference(writtenNumber(trailer.info, "/Info is not a written object"), entries);
    }
    entries += "/ID[";
    putHex(trailer.firstId, entries);
    putHex(trailer.newId, entries);
    entries += ']';
    if (layout_.encryption != nullptr) {
        const int number = allocate();
        std::string text;
        serialize(layout_.encryption->dictionary(), text, ObjectContext{number, false, false}, 0);
        file_.writeObject(number, text);
        putName("/Encrypt", entries);
        putReference(number, entries);
    }
    finished_ = true;
    if (layout_.classicTable) {
        file_.finishWithTable(entries);
    } else {
        file_.finishWithXrefStream(allocate(), entries);
    }
}

}  // namespace folimo::pdf
