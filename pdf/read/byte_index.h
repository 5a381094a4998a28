#pragma once
// Where each object of an input is in its file, for copying objects
// straight from the file's bytes (lexed_object.h) instead of through qpdf's
// object model, and which of them qpdf may have read. An object qpdf has
// read may have been changed in its model by the merge, so the caller copies
// one from bytes only when it is of a kind the merge never changes.
//
// qpdf finds objects through its cross-reference data (with its repair), and
// reads one only after seeking its input to the object's offset, or, for an
// object in an object stream, after reading that stream and every object in
// it. The seeks on the input (file_input.h) are watched: an object whose
// offset, or whose object stream's offset, was a seek target (or lies in a
// span of them kept before the watching began) counts as read. A document qpdf repaired or warned about while
// reading is never copied from bytes (its table may have been rebuilt since), nor one whose table names a
// place where its object is not (qpdf would rebuild it once it read there), nor one that is encrypted.

#include <qpdf/QPDF.hh>
#include <qpdf/QPDFObjGen.hh>

#include <cstdint>
#include <deque>
#include <memory>
#include <optional>
#include <string>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "pdf/base/new_objects.h"
#include "pdf/read/file_input.h"
#include "pdf/read/lexed_object.h"

namespace folimo::pdf {

class ByteIndex {
  public:
    // How many objects the cross-reference data lists.
    struct Listed {
        std::uint64_t inFile = 0;
        std::uint64_t inObjectStreams = 0;
    };

    // Indexes `pdf`'s cross-reference data (qpdf's copy of it is let go at
    // once) and watches `source`, which `pdf` reads; `listed` is set to the
    // count. Objects added to `pdf` get numbers above those listed while the
    // index lives (new_objects.h). Call right after qpdf has read the
    // cross-reference data.
    static std::shared_ptr<ByteIndex> index(QPDF& pdf, const std::shared_ptr<FileInputSource>& source,
                                            Listed& listed);

    ~ByteIndex();
    ByteIndex(const ByteIndex&) = delete;
    ByteIndex& operator=(const ByteIndex&) = delete;

    // Whether nothing of the document can be copied from bytes any more
    // (encrypted, repaired or warned about).
    bool closed() const;

    // Whether the cross-reference data lists `object` with this generation.
    bool listed(QPDFObjGen object) const;

    // Whether `object` is listed and qpdf has read neither it nor its object stream.
    bool unread(QPDFObjGen object) const;

    // Reads a listed object, whether qpdf has read it or not. For a stream,
    // `data` and `length` say where its data is in the file; Unsupported
    // when the document is closed, when its length is no integer or the data
    // is not followed by `endstream`.
    struct Read {
        LexedObject object;
        std::uint64_t data = 0;
        std::uint64_t length = 0;
    };
    LexResult read(QPDFObjGen object, Read& read);

    // Whether `object` is unread and reads as a dictionary (not a stream)
    // without `key`, so that the merge need not read it through qpdf to learn so.
    bool lacksKey(QPDFObjGen object, const char* key);

    // Appends `length` bytes at `offset` of the file to `into`; false when
    // the file holds fewer. Small pieces come through the file's blocks.
    bool appendBytes(std::uint64_t offset, std::uint64_t length, std::string& into) const;

    const platform::InputFile& file() const { return source_->file(); }

    // The largest object number the cross-reference data lists (0 for none).
    std::size_t highestListed() const { return byNumber_.empty() ? 0 : byNumber_.size() - 1; }

  private:
    struct Location {
        std::uint64_t offset = 0;  // in the file; of an object in an object stream, the stream's number
        std::int32_t generation = 0;
        std::uint8_t type = 0;  // 0 not listed, 1 in the file, 2 in an object stream, 3 qpdf's to read
    };
    struct DecodedStream;

    ByteIndex(QPDF& pdf, std::shared_ptr<FileInputSource> source);
    const Location* find(QPDFObjGen object) const;
    const Location* readable(QPDFObjGen object) const;
    bool startsObject(std::uint64_t offset, int number, int generation);
    static QPDFObjGen containing(const Location& inStream);
    void sought(std::uint64_t first, std::uint64_t last);
    LexResult readAt(const Location& at, int number, int generation, Read& read);
    LexResult readInStream(int stream, int number, Read& read);
    bool integerObject(QPDFObjGen object, long long& value);
    bool objectStream(int stream, Read& read, long long& count, long long& first);
    const DecodedStream* decoded(int stream);
    const DecodedStream* keep(std::unique_ptr<DecodedStream> decodedStream);
    const char* bytesAt(std::uint64_t offset, std::size_t length);

    QPDF& pdf_;  // used while the document is, never once it may be gone
    std::shared_ptr<FileInputSource> source_;
    bool refused_ = false;  // encrypted, or a table too sparse to index
    std::vector<Location> byNumber_;
    std::vector<std::uint32_t> byOffset_;  // object numbers of type 1, by offset
    std::vector<bool> read_;               // by object number: qpdf may have read it
    std::size_t soughtAt_ = 0;             // in byOffset_, where the last seek's objects began
    Read scratch_;                         // of lacksKey
    std::unordered_map<int, std::unique_ptr<DecodedStream>> decoded_;  // by the stream's number
    std::deque<int> keptOrder_;                                        // of decoded_, oldest first
    std::size_t keptBytes_ = 0;                                        // of decoded_'s data
    std::unordered_set<int> undecodable_;                              // tried, and left to qpdf
    std::optional<NewObjectNumbers> newObjects_;
};

}  // namespace folimo::pdf
