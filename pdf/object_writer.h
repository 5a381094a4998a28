#pragma once
// Writes the merged document in one pass, straight from the inputs' own
// objects. An object gets its output number when it is first reached and is
// written from the document it belongs to, with its references renumbered;
// stream data is copied as it is encoded, large data a piece at a time from
// the input file, never held whole. Fonts and images equal to ones
// written already (same dictionaries, same data, all the way down) get the
// earlier number instead of being written again. Non-stream objects go into
// object streams of up to 100 objects; the cross-reference data is one
// cross-reference stream, or a classic table when the layout asks for it.

#include <qpdf/QPDF.hh>
#include <qpdf/QPDFObjectHandle.hh>

#include <cstdint>
#include <cstdio>
#include <memory>
#include <string>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "pdf/output_encryption.h"

class QPDFCryptoImpl;

namespace folimo::pdf {

struct ObjGenHash {
    std::size_t operator()(const QPDFObjGen& og) const {
        return std::hash<long long>()((static_cast<long long>(og.getObj()) << 16) ^ og.getGen());
    }
};

struct OutputLayout {
    bool pdf20 = false;
    bool classicTable = false;                     // a classic table and trailer, no object streams
    const OutputEncryption* encryption = nullptr;  // none: the output is not encrypted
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

    // `object` is written outside object streams (catalog, information).
    void keepOutsideObjectStreams(QPDFObjectHandle object);

    // The strings of `object` are written as hexadecimal strings (destination names).
    void writeStringsInHex(QPDFObjectHandle object);

    // Writes every object of `doc` that has a number and is not written yet,
    // and everything those reach.
    void writeReached(QPDF& doc);

    // Forgets `doc`, before it goes; writeReached must have run.
    void forget(QPDF& doc);

    struct Trailer {
        QPDFObjectHandle root;
        QPDFObjectHandle info;  // none when not a dictionary
        std::string firstId;
        std::string newId;
    };
    // Writes what waits in the object stream, the encryption dictionary, the
    // cross-reference data and the end of the file.
    void finish(Trailer trailer);

    // errno of the first write the file refused, 0 if none. Later writes are dropped.
    int failure() const { return failure_; }

  private:
    struct Source {
        std::unordered_map<QPDFObjGen, int, ObjGenHash> numbers;
        std::unordered_set<QPDFObjGen, ObjGenHash> outside;
        std::unordered_set<QPDFObjGen, ObjGenHash> hex;
        std::vector<QPDFObjectHandle> queue;
        std::size_t next = 0;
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
    struct XrefEntry {
        std::uint8_t type = 0;
        std::uint64_t field2 = 0;  // offset, or the object stream's number
        std::uint32_t field3 = 0;  // index in the object stream
    };

    Source& sourceOf(QPDF* doc);
    int allocate();
    int numberAnew(Source& source, QPDFObjectHandle object);
    int plainNumber(Source& source, QPDFObjectHandle object);
    int share(Source& source, QPDFObjectHandle root);
    int equalWrittenBefore(QPDFObjectHandle object, const Body& body, std::vector<SharedCandidate>*& kin);
    std::string digestOf(QPDFObjectHandle object, const Body& body, std::uint64_t& size);
    const std::string& writtenDigest(SharedCandidate& candidate);
    int referenceTo(QPDFObjectHandle object);
    bool goesToObjectStream(const Source& source, QPDFObjectHandle object) const;
    bool encryptsStringsOf(const Source& source, QPDFObjectHandle object) const;

    Body prepare(QPDFObjectHandle object, int number, bool encryptStrings);
    void prepareText(QPDFObjectHandle object, int number, bool encryptStrings, Body& body);
    void serialize(QPDFObjectHandle value, std::string& out, int number, bool encryptStrings, int depth);
    void putString(const std::string& value, std::string& out, int number, bool encryptStrings);
    void emit(const Source& source, QPDFObjectHandle object, int number, Body body);
    std::string spareBuffer();
    void recycle(Body& body);
    void emitDirect(int number, const std::string& text);
    void emitStream(int number, const std::string& dict, const unsigned char* data, std::size_t size,
                    bool encrypt);
    void emitStreamByRange(int number, const std::string& dict, QPDFObjectHandle object);
    void record(int number, XrefEntry entry);
    void addToObjectStream(int number, const std::string& text);
    void flushObjectStream();
    void put(const char* data, std::size_t size);
    void flushBuffer();
    void put(const std::string& text) { put(text.data(), text.size()); }

    std::FILE* out_;
    OutputLayout layout_;
    std::unordered_map<const QPDF*, Source> sources_;
    std::unordered_map<std::string, std::vector<SharedCandidate>> shared_;  // by digest of text and size
    bool readBack_ = false;  // the output can be read back, so written data is digested only when needed
    std::uint64_t lastDataAt_ = 0;  // where the last stream written put its data
    std::uint64_t lastDataSize_ = 0;
    std::vector<XrefEntry> xref_;
    int next_ = 1;
    std::uint64_t offset_ = 0;
    int failure_ = 0;
    std::shared_ptr<QPDFCryptoImpl> crypto_;
    std::string buffer_;
    std::vector<std::string> spare_;  // stream data buffers, kept for the next streams
    bool hexStrings_ = false;         // while an object marked by writeStringsInHex is serialized
    std::string osHeader_;
    std::string osBody_;
    std::vector<int> osMembers_;
};

}  // namespace folimo::pdf
