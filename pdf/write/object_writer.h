#pragma once
// Writes the merged document in one pass, straight from the inputs' own
// objects. An object gets its output number when it is first reached and is
// written from the document it belongs to, with its references renumbered;
// stream data is copied as it is encoded, large data a piece at a time from
// the input file, never held whole. Fonts and images equal to ones
// written already (same dictionaries, same data, all the way down) get the
// earlier number instead of being written again. Non-stream objects go into
// object streams (object_stream.h); file_output.h writes the bytes and the
// cross-reference data.
//
// The order of calls is checked: a call that comes too late or too early
// (a mark on an object already written, a document forgotten or finished
// with objects still waiting) throws WriterOrderError.

#include <qpdf/QPDF.hh>
#include <qpdf/QPDFObjectHandle.hh>

#include <cstdint>
#include <cstdio>
#include <functional>
#include <memory>
#include <stdexcept>
#include <string>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "pdf/base/object_access.h"
#include "pdf/read/byte_index.h"
#include "pdf/write/deflate_ahead.h"
#include "pdf/write/file_output.h"
#include "pdf/write/object_stream.h"
#include "pdf/write/output_encryption.h"

class QPDFCryptoImpl;

namespace folimo::pdf {

struct OutputLayout {
    bool pdf20 = false;
    bool classicTable = false;                     // a classic table and trailer, no object streams
    const OutputEncryption* encryption = nullptr;  // none: the output is not encrypted
};

// A call to the writer in an order that would write a wrong file.
class WriterOrderError : public std::logic_error {
  public:
    using std::logic_error::logic_error;
};

class ObjectWriter {
  public:
    // `out` stays open and owned by the caller.
    ObjectWriter(std::FILE* out, OutputLayout layout);
    ~ObjectWriter();
    ObjectWriter(const ObjectWriter&) = delete;
    ObjectWriter& operator=(const ObjectWriter&) = delete;

    // The header lines.
    void begin();

    // The output number of an indirect object of any document; the object
    // is written by writeReached of its document, or at once when it is a
    // font or an image (which may turn out equal to one written before).
    int numberOf(QPDFObjectHandle object);

    // A new object of `doc` that is written as a reference to `number`, so
    // that one document can refer to another's objects.
    QPDFObjectHandle standIn(QPDF& doc, int number);

    // Marks on an indirect object, made before it is written: it is written
    // outside object streams (catalog, information), its strings as
    // hexadecimal strings (destination names).
    void keepOutsideObjectStreams(QPDFObjectHandle object);
    void writeStringsInHex(QPDFObjectHandle object);

    // Objects of `doc` that qpdf has not read are from now on copied
    // straight from its file's bytes (byte_index.h), fonts and images
    // compared with those written before as ever; what the lexer does not
    // fully understand goes through qpdf's object model. Nothing changes
    // for an encrypted output.
    void copyFromBytes(QPDF& doc, std::shared_ptr<ByteIndex> raw);

    // Writes every object of `doc` that has a number and is not written yet,
    // and everything those reach.
    void writeReached(QPDF& doc);

    // Forgets `doc`, before it goes; writeReached must have run. Its objects
    // cannot be numbered any more.
    void forget(QPDF& doc);

    struct Trailer {
        QPDFObjectHandle root;  // written already, as `info`
        QPDFObjectHandle info;  // none when not a dictionary
        std::string firstId;
        std::string newId;
    };
    // Writes what waits in the object stream, the encryption dictionary, the
    // cross-reference data and the end of the file. Every document's
    // reached objects must be written.
    void finish(Trailer trailer);

    // errno of the first write the file refused, 0 if none. Later writes are dropped.
    int failure() const { return file_.failure(); }

    // The bytes written so far (the file's size once finished).
    std::uint64_t bytesWritten() const { return file_.here(); }

    // What giving fonts and images the number of an equal one saved: the
    // objects not written again, and the bytes of their text and data.
    struct Sharing {
        std::int64_t objects = 0;
        std::uint64_t bytes = 0;
    };
    const Sharing& sharing() const { return sharing_; }

  private:
    enum class State : std::uint8_t {
        Queued,   // numbered, waits for writeReached
        Written,  // or equal to one written
        StandIn,  // refers to another document's object
    };
    struct Numbered {
        int number;
        State state;
    };
    struct Source {
        std::unordered_map<QPDFObjGen, Numbered, ObjGenHash> numbers;
        std::unordered_set<QPDFObjGen, ObjGenHash> outside;
        std::unordered_set<QPDFObjGen, ObjGenHash> hex;
        std::vector<QPDFObjectHandle> queue;
        std::size_t next = 0;
        QPDF* doc = nullptr;
        std::shared_ptr<ByteIndex> raw;  // none: every object through qpdf
        std::vector<QPDFObjGen> rawQueue;
        std::size_t rawNext = 0;
        std::vector<bool> rawInTurn;  // which queue each numbered object is in, in the order numbered
        std::size_t turn = 0;
        bool drained() const { return next == queue.size() && rawNext == rawQueue.size(); }
    };
    // How one object's values are written.
    struct ObjectContext {
        int number = 0;  // the object's own: strings are encrypted with it
        bool encryptStrings = false;
        bool hexStrings = false;
    };
    struct Body {
        std::string text;  // the object, or a stream's dictionary entries but /Length
        bool stream = false;
        bool stringsEncrypted = false;
        std::string raw;   // a stream's data as read...
        std::string made;  // ...or as compressed here
        bool usesMade = false;
        bool large = false;            // neither: the data is copied by range when written
        std::uint64_t lengthHint = 0;  // of large data: its size as the input says
        const unsigned char* data() const;
        std::size_t size() const;
    };
    // A font or image part written before, that later ones alike in text and
    // size are compared with.
    struct SharedCandidate {
        int number = 0;
        std::uint64_t dataAt = 0;  // where its data is in the output
        std::uint64_t size = 0;
        std::string digest;  // of its data; empty when it could not be read
        bool digested = false;
    };

    Source& sourceOf(const QPDF* doc);
    Source& sourceToMark(QPDFObjectHandle object, const char* mark);
    int allocate();
    int numberAnew(Source& source, QPDFObjectHandle object);
    int plainNumber(Source& source, QPDFObjectHandle object);
    int share(Source& source, QPDFObjectHandle root);
    using DataDigest = std::function<std::string(const Body& body, std::uint64_t& size)>;
    // Appends `length` bytes of a large body's data from `at` to `into`; false when they cannot be read.
    using DataRange = std::function<bool(std::uint64_t at, std::size_t length, std::string& into)>;
    int equalWrittenBefore(const Body& body, const DataDigest& digestOfData, const DataRange& rangeOfData,
                           std::vector<SharedCandidate>*& kin);
    int writeShared(Source& source, QPDFObjGen object, Body body, const DataDigest& digestOfData,
                    const DataRange& rangeOfData, const std::function<void(int number, Body body)>& write);
    bool endsAgree(const SharedCandidate& candidate, std::uint64_t size, const DataRange& rangeOfData);
    std::string digestOf(QPDFObjectHandle object, const Body& body, std::uint64_t& size);
    const std::string& writtenDigest(SharedCandidate& candidate);
    bool writtenEquals(const SharedCandidate& candidate, const unsigned char* data);
    int referenceTo(QPDFObjectHandle object);
    int rawNumber(Source& source, QPDFObjGen object);
    int queueRaw(Source& source, QPDFObjGen object);
    int rawReferenceTo(Source& source, QPDFObjGen object);
    int shareRaw(Source& source, QPDFObjGen root, ByteIndex::Read read);
    bool readsFromBytes(Source& source, QPDFObjGen object, ByteIndex::Read& read);
    ByteIndex::Read spareRead();
    std::vector<int> rawReferenceNumbers(Source& source, const LexedObject& object);
    Body prepareRaw(ByteIndex& raw, const ByteIndex::Read& read, const std::vector<int>& numbers);
    void emitRaw(Source& source, int number, Body body, const ByteIndex::Read& read);
    std::string rawDigestOf(ByteIndex& raw, const ByteIndex::Read& read, const Body& body,
                            std::uint64_t& size);
    void writeRaw(Source& source, QPDFObjGen object);
    void emitRawStreamByRange(int number, const std::string& dict, ByteIndex& raw, std::uint64_t at,
                              std::uint64_t length);
    bool goesToObjectStream(const Source& source, QPDFObjectHandle object) const;
    bool encryptsStringsOf(const Source& source, QPDFObjectHandle object) const;
    int writtenNumber(QPDFObjectHandle object, const char* what);

    Body prepare(QPDFObjectHandle object, int number, bool encryptStrings);
    void prepareText(QPDFObjectHandle object, int number, bool encryptStrings, Body& body);
    void serialize(QPDFObjectHandle value, std::string& out, const ObjectContext& context, int depth);
    void putString(const std::string& value, std::string& out, const ObjectContext& context);
    void emit(const Source& source, QPDFObjectHandle object, int number, Body body);
    std::string spareBuffer();
    void recycle(Body& body);
    void emitStream(int number, const std::string& dict, const unsigned char* data, std::size_t size,
                    bool encrypt);
    void emitStreamByRange(int number, const std::string& dict, QPDFObjectHandle object);
    void addToObjectStream(int number, const std::string& text);
    void flushObjectStream();
    void emitDeflatedObjectStream();
    bool encryptsObjectStreams() const;

    FileOutput file_;
    Sharing sharing_;
    OutputLayout layout_;
    std::unordered_map<unsigned long long, Source> sources_;  // by QPDF::getUniqueId
    std::unordered_set<unsigned long long> forgotten_;
    std::unordered_map<std::string, std::vector<SharedCandidate>> shared_;  // by digest of text and size
    bool readBack_ = false;  // the output can be read back, so written data is digested only when needed
    std::uint64_t lastDataAt_ = 0;  // where the last stream written put its data
    std::uint64_t lastDataSize_ = 0;
    int next_ = 1;
    bool finished_ = false;
    std::shared_ptr<QPDFCryptoImpl> crypto_;
    std::vector<std::string> spare_;  // stream data buffers, kept for the next streams
    ObjectStreamPacker packer_;
    DeflateAhead deflate_;  // the object stream packed last
    int deflatingNumber_ = 0;
    std::string deflatingDict_;
    ByteIndex::Read rawRead_;  // reused from object to object
    std::vector<ByteIndex::Read> spareReads_;
};

}  // namespace folimo::pdf
