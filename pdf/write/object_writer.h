#pragma once
// Writes the merged document in one pass, straight from the inputs' own
// objects. An object gets its output number when it is first reached and is
// written from the document it belongs to, with its references renumbered;
// stream data is copied as it is encoded, large data a piece at a time from
// the input file, never held whole. Fonts and images equal to ones
// written already (same dictionaries, same data, all the way down) get the
// earlier number instead of being written again (shared_parts.h). Each
// object is an InputObject (input_object.h), from qpdf's model or from the
// file's bytes, chosen once when it is numbered. Non-stream objects go into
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
#include "pdf/write/input_object.h"
#include "pdf/write/object_stream.h"
#include "pdf/write/object_table.h"
#include "pdf/write/output_encryption.h"
#include "pdf/write/shared_parts.h"
#include "pdf/write/spare_buffers.h"

namespace folimo::pdf {

struct OutputLayout {
    bool pdf20 = false;
    // A cross-reference table and trailer instead of a cross-reference
    // stream; object streams need the latter, so there are none then.
    bool classicXrefTable = false;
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
    // fully understand goes through qpdf's object model (chooseCopy in
    // input_object.h names every reason). Nothing changes for an encrypted
    // output.
    //
    // Resolving an object reads it: merge code that looks into an object of
    // `doc` through qpdf (a key of a dictionary it refers to, whether a
    // reference is null) has qpdf read it, and from then on the object is
    // copied through qpdf's model unless it is of a kind the merge never
    // changes. The output means the same either way; only the cost differs.
    // Merge code that only asks whether a dictionary lacks a key can ask
    // ByteIndex::lacksKey, which reads nothing through qpdf.
    void copyFromBytes(QPDF& doc, std::shared_ptr<ByteIndex> index);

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
        int number = 0;
        State state = State::Queued;
        bool fromBytes = false;  // of one queued: which way it was chosen to go
    };
    // What the writer knows of one input document.
    struct DocumentObjects {
        QPDF* doc = nullptr;
        ObjectTable<Numbered> numbers;
        std::unordered_set<QPDFObjGen, ObjGenHash> outside;
        std::unordered_set<QPDFObjGen, ObjGenHash> hex;
        std::vector<QPDFObjGen> queue;  // in the order numbered, as readers and compression like it
        std::size_t next = 0;
        std::shared_ptr<ByteIndex> index;  // none: every object through qpdf's model
        bool drained() const { return next == queue.size(); }
        bool marked(QPDFObjGen object) const;
        // The model of a reference met in a lexed object: qpdf reads one to an
        // object its cross-reference data does not list (nor one the merge added) as null.
        QPDFObjectHandle modelOf(QPDFObjGen object) const;
    };
    // Where a stream's data went in the output.
    struct WrittenData {
        std::uint64_t at = 0;
        std::uint64_t size = 0;
    };

    DocumentObjects& documentOf(const QPDF* doc);
    DocumentObjects& documentToMark(QPDFObjectHandle object, const char* mark);
    int allocate();
    InputObject inputObjectOf(DocumentObjects& document, QPDFObjGen id, QPDFObjectHandle model,
                              Reached reached);
    void giveBack(InputObject& object);
    int numberNew(DocumentObjects& document, InputObject object);
    int queue(DocumentObjects& document, const InputObject& object);
    int share(DocumentObjects& document, InputObject root);
    int referenceTo(DocumentObjects& from, const InputObject::Reference& reference);
    InputObject::NumberOf numbersIn(DocumentObjects& document);
    ValueContext contextOf(const DocumentObjects& document, const InputObject& object, int number,
                           bool encryptStrings) const;
    PreparedObject prepare(DocumentObjects& document, const InputObject& object, int number);
    bool goesToObjectStream(const DocumentObjects& document, const InputObject& object) const;
    bool encryptsStringsOf(const DocumentObjects& document, const InputObject& object) const;
    int writtenNumber(QPDFObjectHandle object, const char* what);

    WrittenData write(DocumentObjects& document, const InputObject& object, int number,
                      PreparedObject prepared);
    WrittenData writeHeldStream(int number, const std::string& dict, const unsigned char* data,
                                std::size_t size, bool encrypt);
    WrittenData writeStreamByRange(int number, const std::string& dict, const InputObject& object);
    void writeNonStream(int number, const std::string& text, bool outside);
    void addToObjectStream(int number, const std::string& text);
    void flushObjectStream();
    void writeDeflatedObjectStreams(std::vector<DeflateAhead::Piece> streams);
    bool encryptsObjectStreams() const;

    FileOutput file_;
    Sharing sharing_;
    OutputLayout layout_;
    std::unordered_map<unsigned long long, DocumentObjects> documents_;  // by QPDF::getUniqueId
    std::unordered_set<unsigned long long> forgotten_;
    SpareBuffers spare_;
    SharedParts shared_;
    int next_ = 1;
    bool finished_ = false;
    ObjectStreamPacker packer_;
    DeflateAhead deflate_;  // object streams packed and not written yet
    // Buffers of lexed objects written, for the next reads.
    std::vector<std::unique_ptr<ByteIndex::Read>> spareReads_;
};

}  // namespace folimo::pdf
