#include "pdf/read/byte_index.h"

#include <qpdf/Pipeline.hh>
#include <qpdf/Pl_Flate.hh>
#include <qpdf/QPDFXRefEntry.hh>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstdlib>
#include <limits>
#include <new>
#include <stdexcept>

#include "pdf/base/merge_failure.h"
#include "pdf/base/new_objects.h"

namespace folimo::pdf {

namespace {

// Most objects are a few hundred bytes: the first read of one takes this
// much, within a block (input_blocks.h), and each further try four times as much.
constexpr std::size_t kFirstRead = 4096;
// A Location's type for a number listed twice: qpdf chooses which it reads.
constexpr std::uint8_t kLeftToQpdf = 3;
// What a stream's data is followed by, and an object's header, fit in this many bytes
// unless a file pads them with white space, which only qpdf then reads.
constexpr std::size_t kNearBytes = 64;
// An object's dictionary or array beyond this is read through qpdf.
constexpr std::size_t kMostObjectBytes = 16u << 20;
// Object streams are decoded here up to this size; a larger one is left to
// qpdf, which decodes it under the merge's memory limit like any other.
constexpr std::size_t kMostDecodedBytes = 64u << 20;
// The writer walks from object to object, not from stream to stream: a
// page's contents, fonts and annotations sit in streams far apart, and a
// real manual's walk came back to half of them after four others. Decoded
// streams are kept up to this many bytes together (the newest always), the
// oldest let go first.
constexpr std::size_t kMostKeptBytes = 16u << 20;

// The value of an integer's text, as the lexer kept it.
bool integerText(const std::string& text, long long& value) {
    if (text.empty()) {
        return false;
    }
    std::size_t at = text[0] == '+' || text[0] == '-' ? 1 : 0;
    if (at == text.size()) {
        return false;
    }
    for (std::size_t i = at; i < text.size(); ++i) {
        if (text[i] < '0' || text[i] > '9') {
            return false;
        }
    }
    errno = 0;
    value = std::strtoll(text.c_str(), nullptr, 10);
    return errno == 0;
}

class TooLarge : public std::exception {};  // caught where qpdf's damaged-data exceptions are

// Collects decoded data up to a bound.
class Bounded final : public Pipeline {
  public:
    explicit Bounded(std::string& out) : Pipeline("bounded", nullptr), out_(out) {}
    void write(unsigned char const* data, size_t length) override {
        if (length > kMostDecodedBytes - out_.size()) {
            throw TooLarge();
        }
        out_.append(reinterpret_cast<const char*>(data), length);
    }
    void finish() override {}

  private:
    std::string& out_;
};

}  // namespace

struct ByteIndex::DecodedStream {
    int number = 0;
    std::string data;
    std::vector<std::pair<int, std::size_t>> members;  // object number, offset in data; by number
};

std::shared_ptr<ByteIndex> ByteIndex::index(QPDF& pdf, const std::shared_ptr<FileInputSource>& source,
                                            Listed& listed) {
    std::shared_ptr<ByteIndex> raw(new ByteIndex(pdf, source));
    long long most = 0;
    {
        const std::map<QPDFObjGen, QPDFXRefEntry> table = pdf.getXRefTable();
        listed = Listed{};
        for (const auto& [object, entry] : table) {
            most = std::max<long long>(most, object.getObj());
            (entry.getType() == 2 ? listed.inObjectStreams : listed.inFile) += 1;
        }
        // Numbers up to the trailer's /Size may be referred to too; a /Size far
        // beyond the table is damage, and would leave no numbers for new objects.
        long long above = most;
        QPDFObjectHandle size = pdf.getTrailer().getKey("/Size");
        const long long claimed = size.isInteger() ? size.getIntValue() : 0;
        if (claimed > most + 1 && claimed <= most + 65537) {
            above = claimed - 1;
        }
        raw->newObjects_.emplace(
            pdf, static_cast<int>(std::min<long long>(above, std::numeric_limits<int>::max())));
        // A table that names a few objects with huge numbers is not worth an index.
        const bool dense = most <= static_cast<long long>(table.size()) * 8 + 1024;
        raw->refused_ = raw->refused_ || !dense;
        if (!raw->refused_) {
            raw->byNumber_.resize(static_cast<std::size_t>(most) + 1);
            for (const auto& [object, entry] : table) {
                if (object.getObj() <= 0 || (entry.getType() != 1 && entry.getType() != 2)) {
                    continue;
                }
                Location& at = raw->byNumber_[static_cast<std::size_t>(object.getObj())];
                if (at.type != 0) {
                    at.type = kLeftToQpdf;  // two generations of one number: qpdf's choice, not ours
                    continue;
                }
                at.generation = object.getGen();
                at.type = static_cast<std::uint8_t>(entry.getType());
                at.offset = entry.getType() == 1 ? static_cast<std::uint64_t>(entry.getOffset())
                                                 : static_cast<std::uint64_t>(entry.getObjStreamNumber());
            }
        }
    }
    if (!raw->refused_) {
        for (std::size_t n = 0; n < raw->byNumber_.size(); ++n) {
            if (raw->byNumber_[n].type == 1) {
                raw->byOffset_.push_back(static_cast<std::uint32_t>(n));
            }
        }
        std::sort(raw->byOffset_.begin(), raw->byOffset_.end(), [&](std::uint32_t a, std::uint32_t b) {
            return raw->byNumber_[a].offset < raw->byNumber_[b].offset;
        });
        raw->read_.assign(raw->byNumber_.size(), false);
        // qpdf rebuilds a table that names a place where its object is not as
        // soon as it reads that object, and from then on may read other
        // objects than the table said: copying by the table would then copy
        // what qpdf no longer reads. Such a document goes through qpdf alone.
        for (const std::uint32_t n : raw->byOffset_) {
            const Location& at = raw->byNumber_[n];
            if (!raw->startsObject(at.offset, static_cast<int>(n), at.generation)) {
                raw->refused_ = true;
                break;
            }
        }
    }
    ByteIndex* self = raw.get();
    source->observeSeeks([self](std::uint64_t first, std::uint64_t last) { self->sought(first, last); });
    return raw;
}

ByteIndex::ByteIndex(QPDF& pdf, std::shared_ptr<FileInputSource> source)
    : pdf_(pdf), source_(std::move(source)), refused_(pdf.isEncrypted()) {}

ByteIndex::~ByteIndex() {
    source_->observeSeeks({});
}

// qpdf seeks millions of times in a large document, mostly at or just past
// where it sought before: the place found last is tried, and the one after
// it, before the whole list is searched.
void ByteIndex::sought(std::uint64_t first, std::uint64_t last) {
    const std::size_t count = byOffset_.size();
    const auto offsetAt = [&](std::size_t k) { return byNumber_[byOffset_[k]].offset; };
    // The first place whose object starts at `first` or after it.
    const auto isFirstFrom = [&](std::size_t k) {
        return (k == 0 || offsetAt(k - 1) < first) && (k == count || offsetAt(k) >= first);
    };
    std::size_t at = soughtAt_;
    if (!(at <= count && isFirstFrom(at))) {
        if (at < count && isFirstFrom(at + 1)) {
            ++at;
        } else {
            at = static_cast<std::size_t>(
                std::lower_bound(byOffset_.begin(), byOffset_.end(), first,
                                 [&](std::uint32_t n, std::uint64_t o) { return byNumber_[n].offset < o; }) -
                byOffset_.begin());
        }
    }
    soughtAt_ = at;
    for (; at < count && offsetAt(at) <= last; ++at) {
        read_[byOffset_[at]] = true;
    }
}

// Whether `number generation obj` is what the file holds at `offset`.
bool ByteIndex::startsObject(std::uint64_t offset, int number, int generation) {
    const std::uint64_t size = file().size();
    if (offset >= size) {
        return false;
    }
    const auto length = static_cast<std::size_t>(std::min<std::uint64_t>(kNearBytes, size - offset));
    const char* bytes = bytesAt(offset, length);
    return bytes != nullptr && startsObjectHeader(bytes, length, number, generation);
}

bool ByteIndex::closed() const {
    return refused_ || pdf_.anyWarnings();
}

const ByteIndex::Location* ByteIndex::find(QPDFObjGen object) const {
    const long long n = object.getObj();
    if (n <= 0 || static_cast<unsigned long long>(n) >= byNumber_.size()) {
        return nullptr;
    }
    const Location& at = byNumber_[static_cast<std::size_t>(n)];
    if (at.type == 0 || (at.type != kLeftToQpdf && at.generation != object.getGen())) {
        return nullptr;
    }
    return &at;
}

bool ByteIndex::listed(QPDFObjGen object) const {
    return find(object) != nullptr;
}

// The place of `object` when it can be read from the bytes at all: listed
// once, in the file or in an object stream that is.
const ByteIndex::Location* ByteIndex::readable(QPDFObjGen object) const {
    if (closed()) {
        return nullptr;
    }
    const Location* at = find(object);
    if (at == nullptr || at->type == kLeftToQpdf) {
        return nullptr;
    }
    if (at->type == 2) {
        const Location* streamAt = find(containing(*at));
        if (streamAt == nullptr || streamAt->type != 1) {
            return nullptr;
        }
    }
    return at;
}

QPDFObjGen ByteIndex::containing(const Location& at) {
    return QPDFObjGen(static_cast<int>(std::min<std::uint64_t>(at.offset, std::numeric_limits<int>::max())),
                      0);
}

bool ByteIndex::unread(QPDFObjGen object) const {
    const Location* at = readable(object);
    if (at == nullptr) {
        return false;
    }
    const int number = at->type == 1 ? object.getObj() : containing(*at).getObj();
    return !read_[static_cast<std::size_t>(number)];
}

LexResult ByteIndex::read(QPDFObjGen object, Read& read) {
    const Location* at = readable(object);
    if (at == nullptr) {
        return LexResult::Unsupported;
    }
    if (at->type == 2) {
        return readInStream(static_cast<int>(at->offset), object.getObj(), read);
    }
    return readAt(*at, object.getObj(), object.getGen(), read);
}

bool ByteIndex::lacksKey(QPDFObjGen object, const char* key) {
    return unread(object) && read(object, scratch_) == LexResult::Done && scratch_.object.dictionary &&
           !scratch_.object.stream && scratch_.object.entry(key) == nullptr;
}

LexResult ByteIndex::readAt(const Location& at, int number, int generation, Read& read) {
    const std::uint64_t size = file().size();
    if (at.offset >= size) {
        return LexResult::Unsupported;
    }
    for (std::size_t chunk = kFirstRead;; chunk *= 4) {
        const std::size_t want = static_cast<std::size_t>(std::min<std::uint64_t>(chunk, size - at.offset));
        const char* bytes = bytesAt(at.offset, want);
        if (bytes == nullptr) {
            return LexResult::Unsupported;
        }
        const LexResult r = lexObject(bytes, want, number, generation, read.object);
        if (r == LexResult::Unsupported) {
            return r;
        }
        if (r == LexResult::NeedMore) {
            if (want < chunk || chunk >= kMostObjectBytes) {
                return LexResult::Unsupported;  // the file or our patience ends first
            }
            continue;
        }
        break;
    }
    if (!read.object.stream) {
        return LexResult::Done;
    }
    // The data: its length as the dictionary says, then `endstream`, or qpdf looks for it.
    const LexedEntry* length = read.object.entry("/Length");
    long long value = -1;
    if (length == nullptr) {
        return LexResult::Unsupported;
    }
    if (length->integer) {
        value = length->integerValue;
    } else if (length->reference) {
        const LexedReference& ref = read.object.references[length->firstReference];
        if (!integerObject(QPDFObjGen(ref.number, ref.generation), value)) {
            return LexResult::Unsupported;
        }
    }
    read.data = at.offset + read.object.dataAt;
    if (value < 0 || read.data > size || static_cast<std::uint64_t>(value) > size - read.data) {
        return LexResult::Unsupported;
    }
    read.length = static_cast<std::uint64_t>(value);
    const auto tailSize =
        static_cast<std::size_t>(std::min<std::uint64_t>(kNearBytes, size - read.data - read.length));
    const char* tail = bytesAt(read.data + read.length, tailSize);
    if (tail == nullptr || !endsStream(tail, tailSize, 0)) {
        return LexResult::Unsupported;
    }
    return LexResult::Done;
}

bool ByteIndex::integerObject(QPDFObjGen object, long long& value) {
    const Location* at = readable(object);  // read by qpdf or not: the merge changes no number
    if (at == nullptr || at->type != 1) {
        return false;
    }
    Read length;
    if (readAt(*at, object.getObj(), object.getGen(), length) != LexResult::Done ||
        length.object.dictionary || !length.object.references.empty()) {
        return false;
    }
    return integerText(length.object.text, value);
}

namespace {

using Members = std::vector<std::pair<int, std::size_t>>;  // object number, offset in the data

// Inflates `encoded` into `data`; false when it is damaged or decodes to more
// than kMostDecodedBytes: qpdf then decides what it reads as.
bool inflateBounded(const std::string& encoded, std::string& data) {
    try {
        Bounded sink(data);
        Pl_Flate inflate("inflate", &sink, Pl_Flate::a_inflate);
        inflate.write(reinterpret_cast<const unsigned char*>(encoded.data()), encoded.size());
        inflate.finish();
    } catch (const std::bad_alloc&) {
        throw;
    } catch (const std::exception&) {
        return false;
    }
    return true;
}

// The header of decoded object stream data: `count` pairs of object number
// and offset from `first`, as qpdf reads them.
bool memberOffsets(const std::string& data, long long count, long long first, Members& members) {
    std::size_t p = 0;
    auto integerAt = [&](long long& value) {
        while (p < data.size() && std::isspace(static_cast<unsigned char>(data[p]))) {
            ++p;
        }
        std::size_t q = p;
        while (q < data.size() && ((data[q] >= '0' && data[q] <= '9') || data[q] == '+' || data[q] == '-')) {
            ++q;
        }
        if (q == p || (q < data.size() && !std::isspace(static_cast<unsigned char>(data[q])))) {
            return false;
        }
        const bool ok = integerText(data.substr(p, q - p), value);
        p = q;
        return ok && value >= std::numeric_limits<int>::min() && value <= std::numeric_limits<int>::max();
    };
    for (long long i = 0; i < count; ++i) {
        long long number = 0;
        long long offset = 0;
        if (!integerAt(number) || !integerAt(offset) || offset < 0 ||
            offset + first > static_cast<long long>(data.size())) {
            return false;
        }
        members.emplace_back(static_cast<int>(number), static_cast<std::size_t>(offset + first));
    }
    return true;
}

// qpdf reads the members in turn and none after one it cannot read: a
// stream is copied from only when the lexer reads every member, which it
// does only where qpdf would, so that both read the same objects.
bool everyMemberLexes(const std::string& data, const Members& members) {
    LexedObject member;
    for (const auto& [number, offset] : members) {
        if (lexValue(data.data() + offset, data.size() - offset, member) != LexResult::Done) {
            return false;
        }
    }
    return true;
}

// Sorted by number, the last offset of a number first: qpdf keeps the last one.
void sortByNumber(Members& members) {
    std::reverse(members.begin(), members.end());
    std::stable_sort(members.begin(), members.end(),
                     [](const auto& a, const auto& b) { return a.first < b.first; });
}

}  // namespace

// Reads object stream `stream` as far as this index decodes one: flate
// without parameters, within kMostDecodedBytes. Sets `count` and `first`
// from its dictionary.
bool ByteIndex::objectStream(int stream, Read& read, long long& count, long long& first) {
    const Location* at = readable(QPDFObjGen(stream, 0));  // read by qpdf or not: the merge changes no stream
    if (at == nullptr || at->type != 1) {
        return false;
    }
    if (readAt(*at, stream, 0, read) != LexResult::Done || !read.object.stream) {
        return false;
    }
    const LexedEntry* type = read.object.entry("/Type");
    const LexedEntry* n = read.object.entry("/N");
    const LexedEntry* firstEntry = read.object.entry("/First");
    const LexedEntry* filter = read.object.entry("/Filter");
    if (type == nullptr || type->name != "/ObjStm" || n == nullptr || !n->integer || firstEntry == nullptr ||
        !firstEntry->integer || filter == nullptr || filter->name != "/FlateDecode" ||
        read.object.entry("/DecodeParms") != nullptr || read.length > kMostDecodedBytes ||
        n->integerValue < 0 || firstEntry->integerValue < 0 ||
        firstEntry->integerValue > std::numeric_limits<int>::max()) {
        return false;
    }
    count = n->integerValue;
    first = firstEntry->integerValue;
    return true;
}

const ByteIndex::DecodedStream* ByteIndex::decoded(int stream) {
    if (auto kept = decoded_.find(stream); kept != decoded_.end()) {
        return kept->second.get();
    }
    // One that cannot be decoded here is tried once, not for each member.
    if (undecodable_.count(stream) != 0) {
        return nullptr;
    }
    undecodable_.insert(stream);
    Read read;
    long long count = 0;
    long long first = 0;
    if (!objectStream(stream, read, count, first)) {
        return nullptr;
    }
    auto decodedStream = std::make_unique<DecodedStream>();
    decodedStream->number = stream;
    std::string encoded;
    if (!appendBytes(read.data, read.length, encoded) || !inflateBounded(encoded, decodedStream->data) ||
        !memberOffsets(decodedStream->data, count, first, decodedStream->members) ||
        !everyMemberLexes(decodedStream->data, decodedStream->members)) {
        return nullptr;
    }
    sortByNumber(decodedStream->members);
    undecodable_.erase(stream);
    return keep(std::move(decodedStream));
}

const ByteIndex::DecodedStream* ByteIndex::keep(std::unique_ptr<DecodedStream> decodedStream) {
    const std::size_t bytes = decodedStream->data.size();
    while (!keptOrder_.empty() && keptBytes_ + bytes > kMostKeptBytes) {
        auto oldest = decoded_.find(keptOrder_.front());
        keptBytes_ -= oldest->second->data.size();
        decoded_.erase(oldest);
        keptOrder_.pop_front();
    }
    keptBytes_ += bytes;
    keptOrder_.push_back(decodedStream->number);
    const DecodedStream* kept = decodedStream.get();
    decoded_.emplace(decodedStream->number, std::move(decodedStream));
    return kept;
}

LexResult ByteIndex::readInStream(int stream, int number, Read& read) {
    const DecodedStream* decodedStream = decoded(stream);
    if (decodedStream == nullptr) {
        return LexResult::Unsupported;
    }
    const auto& members = decodedStream->members;
    auto member = std::lower_bound(members.begin(), members.end(), number,
                                   [](const std::pair<int, std::size_t>& m, int n) { return m.first < n; });
    if (member == members.end() || member->first != number) {
        return LexResult::Unsupported;
    }
    const std::string& data = decodedStream->data;
    const LexResult r = lexValue(data.data() + member->second, data.size() - member->second, read.object);
    return r == LexResult::Done ? r : LexResult::Unsupported;
}

const char* ByteIndex::bytesAt(std::uint64_t offset, std::size_t length) {
    return source_->blocks().span(offset, length);
}

bool ByteIndex::appendBytes(std::uint64_t offset, std::uint64_t length, std::string& into) const {
    return source_->blocks().append(offset, length, into);
}

}  // namespace folimo::pdf
