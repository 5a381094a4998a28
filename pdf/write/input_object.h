#pragma once
// One object of an input on its way to the output, whichever way it is
// copied: through qpdf's object model, or straight from the input file's
// bytes (byte_index.h, lexed_object.h). The writer numbers, shares and
// writes both alike; only this type knows the difference. Which way an
// object goes is decided by chooseCopy, once, when it is numbered, and
// checked when a queued one is written.

#include <qpdf/QPDFCryptoImpl.hh>
#include <qpdf/QPDFObjGen.hh>
#include <qpdf/QPDFObjectHandle.hh>

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "pdf/read/byte_index.h"
#include "pdf/write/spare_buffers.h"
#include "pdf/write/value_text.h"

namespace folimo::pdf {

// An object ready to be written: its text, and a stream's data held or to be
// copied by range.
struct PreparedObject {
    std::string text;  // the object, or a stream's dictionary entries but /Length
    bool stream = false;
    bool stringsEncrypted = false;
    std::string data;      // a stream's data as read...
    std::string deflated;  // ...or as deflated here
    bool usesDeflated = false;
    bool byRange = false;        // neither: the data is copied from the input when written
    std::uint64_t sizeHint = 0;  // of data copied by range: its size as the input says

    const unsigned char* bytes() const;
    std::size_t size() const;  // of held data
    std::uint64_t dataSize() const { return byRange ? sizeHint : size(); }
};

class InputObject {
  public:
    static InputObject fromModel(QPDFObjectHandle object);
    // `read` as ByteIndex::read gave it, for an object the index reads.
    static InputObject fromBytes(QPDFObjGen id, std::unique_ptr<ByteIndex::Read> read, ByteIndex& index);

    QPDFObjGen id() const { return id_; }
    bool isFromBytes() const { return index_ != nullptr; }
    // Of an object from the model: the object.
    QPDFObjectHandle model() const { return model_; }

    // An object that is null is no object: references to it are written as null.
    bool isNothing() const;
    bool isStream() const;

    // Fonts and images: where a search for an equal object written before starts.
    bool isShareRoot() const;
    // What a font or an image may be made of and still be shared: data and
    // the dictionaries that describe it, never document structure (pages,
    // annotations, layers, tree nodes), which must stay one per input.
    bool isShareable() const;

    // What the object refers to, in the order of its text, a stream's
    // /Length left out (it is written anew). A model object's references
    // carry their handle (they may be of another document); a lexed one's
    // are of the same document.
    struct Reference {
        QPDFObjGen id;
        QPDFObjectHandle model;
    };
    std::vector<Reference> references() const;

    // The output number of a reference, 0 for null. It may number and write
    // other objects first.
    using NumberOf = std::function<int(const Reference& reference)>;

    // The object's text with its references renumbered, and a stream's data:
    // held up to kHeldStreamBytes (and deflated when that makes it smaller),
    // larger data left to be copied by range. An encrypted output holds every
    // stream's data, as it is encrypted whole.
    PreparedObject prepare(const NumberOf& numbers, const ValueContext& context, bool encryptedOutput,
                           SpareBuffers& spare) const;
    // The text again, for `context` (strings encrypted with the object's number).
    void prepareText(PreparedObject& prepared, const NumberOf& numbers, const ValueContext& context) const;

    // Whether an encrypted output encrypts this stream's data.
    bool encryptsData(const OutputEncryption& encryption) const;

    // The SHA-256 of the data `prepared` writes, and its size; empty when it
    // cannot be read.
    std::string dataDigest(const PreparedObject& prepared, QPDFCryptoImpl& crypto, std::uint64_t& size,
                           SpareBuffers& spare) const;
    // Hands a stream's data as in the input to `take`, piece by piece;
    // false when not all of it could be read (what was read is passed on).
    bool copyData(const std::function<void(const char* data, std::size_t size)>& take,
                  SpareBuffers& spare) const;
    // Whether dataRange can read pieces of the data: of an object from bytes only.
    bool readsDataRanges() const { return isFromBytes(); }
    // Appends `length` bytes of the data from `at` to `into`; false when they cannot be read.
    bool dataRange(std::uint64_t at, std::size_t length, std::string& into) const;

    // The read's buffers, for the next object to read into.
    std::unique_ptr<ByteIndex::Read> releaseRead() { return std::move(read_); }

  private:
    QPDFObjGen id_;
    mutable QPDFObjectHandle model_;         // from the model (qpdf's handles have no const methods)
    ByteIndex* index_ = nullptr;             // from bytes: the index and what it read
    std::unique_ptr<ByteIndex::Read> read_;  // held apart: objects are moved often, reads are large
};

// How the writer came to number an object.
enum class Reached : std::uint8_t {
    ByTheMerge,       // handed over by the merge, which may have changed it
    ByReference,      // met as a reference of an object being written
    QueuedFromBytes,  // chosen to be copied from bytes when numbered, and now written
};

// Whether object `id` of a document is copied from its bytes; `read` is then
// what was read. `index` is none when the document's objects all go through
// qpdf; `marked` when the merge marked it (outside object streams, strings in
// hexadecimal), which qpdf's model writes.
bool chooseCopy(ByteIndex* index, QPDFObjGen id, Reached reached, bool marked, ByteIndex::Read& read);

}  // namespace folimo::pdf
