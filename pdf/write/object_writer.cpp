#include "pdf/write/object_writer.h"

#include <limits>
#include <stdexcept>

#include "pdf/base/new_objects.h"

namespace folimo::pdf {

namespace {

// Lexed objects whose buffers are kept for the next reads: as many as a
// font's or an image's parts usually are (font, descriptor, file, widths,
// encoding, to-Unicode map; an image's mask and colour space), so that
// sharing them allocates little.
constexpr std::size_t kSpareReads = 16;

[[noreturn]] void refuse(const char* call, const char* why) {
    std::string text = call;
    text += ": ";
    text += why;
    throw WriterOrderError(text);
}

}  // namespace

bool ObjectWriter::DocumentObjects::marked(QPDFObjGen object) const {
    return (!outside.empty() && outside.count(object) != 0) || (!hex.empty() && hex.count(object) != 0);
}

QPDFObjectHandle ObjectWriter::DocumentObjects::modelOf(QPDFObjGen object) const {
    if (index && !index->listed(object) && !isAddedObject(*doc, object)) {
        return QPDFObjectHandle::newNull();
    }
    return doc->getObject(object);
}

ObjectWriter::ObjectWriter(std::FILE* out, OutputLayout layout)
    : file_(out), layout_(layout), shared_(file_, spare_) {}

ObjectWriter::~ObjectWriter() = default;

void ObjectWriter::begin() {
    file_.put(layout_.pdf20 ? "%PDF-2.0\n" : "%PDF-1.7\n");
    file_.put("%\xE2\xE3\xCF\xD3\n");
    // Encrypted data differs from what it is compared as; a pipe cannot be read back.
    shared_.readBackWritten(layout_.encryption == nullptr && file_.canReadBack());
}

// Documents are told apart by qpdf's identifier, never by their address: a
// later input may be given the address of one already let go.
ObjectWriter::DocumentObjects& ObjectWriter::documentOf(const QPDF* doc) {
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
    DocumentObjects& document = documents_[id];
    document.doc = const_cast<QPDF*>(doc);  // qpdf hands out its objects' owner as const
    return document;
}

int ObjectWriter::allocate() {
    if (next_ == std::numeric_limits<int>::max()) {
        throw std::length_error("too many objects");
    }
    return next_++;
}

int ObjectWriter::numberOf(QPDFObjectHandle object) {
    DocumentObjects& document = documentOf(object.getOwningQPDF());
    if (const Numbered* numbered = document.numbers.find(object.getObjGen())) {
        return numbered->number;
    }
    return numberNew(document, inputObjectOf(document, object.getObjGen(), object, Reached::ByTheMerge));
}

// The one place where the way an object is copied is chosen (chooseCopy).
// `model`, when given, is the object as the caller holds it; else it is
// looked up only once the bytes were refused, as resolving it reads it.
InputObject ObjectWriter::inputObjectOf(DocumentObjects& document, QPDFObjGen id, QPDFObjectHandle model,
                                        Reached reached) {
    std::unique_ptr<ByteIndex::Read> read;
    if (!spareReads_.empty()) {
        read = std::move(spareReads_.back());
        spareReads_.pop_back();
    } else {
        read = std::make_unique<ByteIndex::Read>();
    }
    if (chooseCopy(document.index.get(), id, reached, document.marked(id), *read)) {
        return InputObject::fromBytes(id, std::move(read), *document.index);
    }
    if (spareReads_.size() < kSpareReads) {
        spareReads_.push_back(std::move(read));
    }
    return InputObject::fromModel(model.isInitialized() ? model : document.modelOf(id));
}

void ObjectWriter::giveBack(InputObject& object) {
    if (object.isFromBytes() && spareReads_.size() < kSpareReads) {
        spareReads_.push_back(object.releaseRead());
    }
}

int ObjectWriter::numberNew(DocumentObjects& document, InputObject object) {
    if (object.isShareRoot()) {
        return share(document, std::move(object));
    }
    const int number = queue(document, object);
    giveBack(object);
    return number;
}

int ObjectWriter::queue(DocumentObjects& document, const InputObject& object) {
    const int number = allocate();
    document.numbers.add(object.id(), Numbered{number, State::Queued, object.isFromBytes()});
    document.queue.push_back(object.id());
    return number;
}

QPDFObjectHandle ObjectWriter::standIn(QPDF& doc, int number) {
    QPDFObjectHandle reserved = makePlaceholder(doc);
    documentOf(&doc).numbers.add(reserved.getObjGen(), Numbered{number, State::StandIn});
    return reserved;
}

// A mark is read when the object is written, so it must come before; a mark
// on a direct object or a stand-in would have nothing to act on.
ObjectWriter::DocumentObjects& ObjectWriter::documentToMark(QPDFObjectHandle object, const char* mark) {
    if (!object.isIndirect()) {
        refuse(mark, "a direct object");
    }
    DocumentObjects& document = documentOf(object.getOwningQPDF());
    const Numbered* numbered = document.numbers.find(object.getObjGen());
    if (numbered != nullptr && numbered->state != State::Queued) {
        refuse(mark, numbered->state == State::StandIn ? "a stand-in" : "an object already written");
    }
    return document;
}

void ObjectWriter::keepOutsideObjectStreams(QPDFObjectHandle object) {
    documentToMark(object, "keepOutsideObjectStreams").outside.insert(object.getObjGen());
}

void ObjectWriter::writeStringsInHex(QPDFObjectHandle object) {
    documentToMark(object, "writeStringsInHex").hex.insert(object.getObjGen());
}

// A reference met while an object is prepared. The bytes are tried before
// anything resolves it: resolving is reading it through qpdf.
int ObjectWriter::referenceTo(DocumentObjects& from, const InputObject::Reference& reference) {
    DocumentObjects& document =
        reference.model.isInitialized() ? documentOf(reference.model.getOwningQPDF()) : from;
    if (const Numbered* numbered = document.numbers.find(reference.id)) {
        return numbered->number;
    }
    InputObject object = inputObjectOf(document, reference.id, reference.model, Reached::ByReference);
    if (object.isNothing()) {
        giveBack(object);
        return 0;  // a reference to nothing reads as null
    }
    return numberNew(document, std::move(object));
}

InputObject::NumberOf ObjectWriter::numbersIn(DocumentObjects& document) {
    return [this, &document](const InputObject::Reference& reference) {
        return referenceTo(document, reference);
    };
}

// Equal objects are found bottom-up: the parts of a font or image first, so
// that two objects are equal exactly when their text (with the output
// numbers of their parts) and their data are. A part met again on the way
// down (a cycle) gets a number of its own and is never shared, as do the
// parts that are document structure or of another document.
int ObjectWriter::share(DocumentObjects& document, InputObject root) {
    struct Frame {
        InputObject object;
        std::vector<InputObject::Reference> refs;
        std::size_t next = 0;
    };
    std::vector<Frame> stack;
    std::unordered_map<QPDFObjGen, std::size_t, ObjGenHash> open;  // the frames on the stack
    auto push = [&](InputObject object) {
        std::vector<InputObject::Reference> refs = object.references();
        open.emplace(object.id(), stack.size());
        stack.push_back(Frame{std::move(object), std::move(refs), 0});
    };
    const QPDFObjGen rootId = root.id();
    push(std::move(root));
    while (!stack.empty()) {
        Frame& frame = stack.back();
        if (frame.next < frame.refs.size()) {
            const InputObject::Reference ref = frame.refs[frame.next++];
            DocumentObjects& refDocument =
                ref.model.isInitialized() ? documentOf(ref.model.getOwningQPDF()) : document;
            if (refDocument.numbers.contains(ref.id)) {
                continue;
            }
            if (auto cycle = open.find(ref.id); cycle != open.end() && &refDocument == &document) {
                queue(document, stack[cycle->second].object);  // written in its turn, never compared
                continue;
            }
            InputObject part = inputObjectOf(refDocument, ref.id, ref.model, Reached::ByReference);
            if (part.isNothing()) {
                giveBack(part);
                continue;
            }
            if (&refDocument != &document || !part.isShareable()) {
                queue(refDocument, part);
                giveBack(part);
                continue;
            }
            push(std::move(part));
            continue;
        }
        Frame done = std::move(stack.back());
        stack.pop_back();
        open.erase(done.object.id());
        if (!document.numbers.contains(done.object.id())) {  // else numbered on a cycle
            // Prepared plain, without its number, to be compared; write prepares it again when it differs.
            PreparedObject prepared =
                done.object.prepare(numbersIn(document), contextOf(document, done.object, 0, false),
                                    layout_.encryption != nullptr, spare_);
            SharedParts::Alike* alike = nullptr;
            if (const int earlier = shared_.equalWrittenBefore(done.object, prepared, alike); earlier != 0) {
                document.numbers.add(done.object.id(), Numbered{earlier, State::Written});
                ++sharing_.objects;
                sharing_.bytes += prepared.text.size() + (prepared.stream ? prepared.dataSize() : 0);
                spare_.giveBack(prepared.data);
            } else {
                const int number = allocate();
                document.numbers.add(done.object.id(), Numbered{number, State::Written});
                SharedParts::Written written = shared_.beforeWriting(done.object, prepared, number);
                const WrittenData data = write(document, done.object, number, std::move(prepared));
                shared_.remember(alike, std::move(written), data.at, data.size);
            }
        }
        giveBack(done.object);
    }
    return document.numbers.at(rootId).number;
}

ValueContext ObjectWriter::contextOf(const DocumentObjects& document, const InputObject& object, int number,
                                     bool encryptStrings) const {
    ValueContext context;
    context.number = number;
    context.encryption = encryptStrings ? layout_.encryption : nullptr;
    context.hexStrings =
        !object.isFromBytes() && !document.hex.empty() && document.hex.count(object.id()) != 0;
    return context;
}

PreparedObject ObjectWriter::prepare(DocumentObjects& document, const InputObject& object, int number) {
    return object.prepare(numbersIn(document),
                          contextOf(document, object, number, encryptsStringsOf(document, object)),
                          layout_.encryption != nullptr, spare_);
}

void ObjectWriter::writeReached(QPDF& doc) {
    DocumentObjects& document = documentOf(&doc);
    while (!document.drained()) {
        const QPDFObjGen id = document.queue[document.next++];
        Numbered& numbered = document.numbers.at(id);
        numbered.state = State::Written;
        const int number = numbered.number;
        // Chosen again for one from bytes: qpdf may have read it since, or the merge marked it.
        InputObject object = numbered.fromBytes ? inputObjectOf(document, id, {}, Reached::QueuedFromBytes)
                                                : InputObject::fromModel(doc.getObject(id));
        PreparedObject prepared = prepare(document, object, number);
        write(document, object, number, std::move(prepared));
        giveBack(object);
    }
    document.queue.clear();
    document.next = 0;
}

void ObjectWriter::copyFromBytes(QPDF& doc, std::shared_ptr<ByteIndex> index) {
    if (layout_.encryption != nullptr) {
        return;  // strings and data are encrypted from qpdf's model
    }
    DocumentObjects& document = documentOf(&doc);
    if (index) {
        document.numbers.holdUpTo(index->highestListed());
    }
    document.index = std::move(index);
}

void ObjectWriter::forget(QPDF& doc) {
    if (!documentOf(&doc).drained()) {
        throw WriterOrderError("forget: the document has objects that wait to be written");
    }
    documents_.erase(doc.getUniqueId());
    forgotten_.insert(doc.getUniqueId());
}

// An object from bytes bears no mark: chooseCopy sends marked ones through qpdf's model.
bool ObjectWriter::goesToObjectStream(const DocumentObjects& document, const InputObject& object) const {
    return !layout_.classicXrefTable && !object.isStream() &&
           (object.isFromBytes() || document.outside.count(object.id()) == 0);
}

// Strings are encrypted object by object, except inside object streams,
// which are encrypted whole.
bool ObjectWriter::encryptsStringsOf(const DocumentObjects& document, const InputObject& object) const {
    return layout_.encryption != nullptr && layout_.encryption->encryptsStrings() &&
           !goesToObjectStream(document, object);
}

ObjectWriter::WrittenData ObjectWriter::write(DocumentObjects& document, const InputObject& object,
                                              int number, PreparedObject prepared) {
    const bool encryptStrings = encryptsStringsOf(document, object);
    if (prepared.stringsEncrypted != encryptStrings) {
        object.prepareText(prepared, numbersIn(document),
                           contextOf(document, object, number, encryptStrings));
    }
    WrittenData data;
    if (prepared.stream) {
        const OutputEncryption* encryption = layout_.encryption;
        const bool encryptData = encryption != nullptr && object.encryptsData(*encryption);
        if (prepared.byRange) {
            data = writeStreamByRange(number, prepared.text, object);
        } else {
            data = writeHeldStream(number, prepared.text, prepared.bytes(), prepared.size(), encryptData);
        }
        spare_.giveBack(prepared.data);
    } else {
        writeNonStream(number, prepared.text, !goesToObjectStream(document, object));
    }
    return data;
}

void ObjectWriter::writeNonStream(int number, const std::string& text, bool outside) {
    if (outside) {
        file_.writeObject(number, text);
    } else {
        addToObjectStream(number, text);
    }
}

ObjectWriter::WrittenData ObjectWriter::writeHeldStream(int number, const std::string& dict,
                                                        const unsigned char* data, std::size_t size,
                                                        bool encrypt) {
    std::string encrypted;
    if (encrypt) {
        encrypted = layout_.encryption->encryptStream(
            number, size == 0 ? std::string() : std::string(reinterpret_cast<const char*>(data), size));
        data = reinterpret_cast<const unsigned char*>(encrypted.data());
        size = encrypted.size();
    }
    return WrittenData{file_.writeStream(number, dict, data, size), size};
}

// Copies the data piece by piece from the input file to the output; its
// length is known once it has been copied, and is written as an object of
// its own after it. Unreadable data ends where reading stopped, as the
// length then says.
ObjectWriter::WrittenData ObjectWriter::writeStreamByRange(int number, const std::string& dict,
                                                           const InputObject& object) {
    const int lengthNumber = allocate();
    WrittenData data;
    data.at = file_.beginStream(number, dict, lengthNumber);
    object.copyData(
        [&](const char* bytes, std::size_t length) {
            file_.put(bytes, length);
            data.size += length;
        },
        spare_);
    file_.endStream();
    writeNonStream(lengthNumber, std::to_string(data.size), layout_.classicXrefTable);
    return data;
}

void ObjectWriter::addToObjectStream(int number, const std::string& text) {
    packer_.add(number, text);
    if (packer_.full()) {
        flushObjectStream();
    }
}

// The stream is deflated on a thread of its own while the next ones are
// packed, and written a few batches later.
void ObjectWriter::flushObjectStream() {
    if (packer_.empty()) {
        return;
    }
    const int number = allocate();
    ObjectStreamPacker::Packed packed = packer_.take();
    for (std::size_t i = 0; i < packed.members.size(); ++i) {
        file_.recordInObjectStream(packed.members[i], number, static_cast<std::uint32_t>(i));
    }
    writeDeflatedObjectStreams(
        deflate_.add(DeflateAhead::Piece{number, std::move(packed.dict), std::move(packed.data)}));
}

bool ObjectWriter::encryptsObjectStreams() const {
    return layout_.encryption != nullptr &&
           layout_.encryption->encryptsStream(QPDFObjectHandle::newDictionary());
}

void ObjectWriter::writeDeflatedObjectStreams(std::vector<DeflateAhead::Piece> streams) {
    for (const DeflateAhead::Piece& stream : streams) {
        writeHeldStream(stream.number, stream.dict,
                        reinterpret_cast<const unsigned char*>(stream.data.data()), stream.data.size(),
                        encryptsObjectStreams());
    }
}

// The number of an object that finish refers to: it must be written, since
// nothing is written after it.
int ObjectWriter::writtenNumber(QPDFObjectHandle object, const char* what) {
    if (!object.isIndirect()) {
        refuse("finish", what);
    }
    const DocumentObjects& document = documentOf(object.getOwningQPDF());
    const Numbered* numbered = document.numbers.find(object.getObjGen());
    if (numbered == nullptr || numbered->state == State::Queued) {
        refuse("finish", what);
    }
    return numbered->number;
}

void ObjectWriter::finish(Trailer trailer) {
    for (const auto& [id, document] : documents_) {
        if (!document.drained()) {
            throw WriterOrderError("finish: a document has objects that wait to be written");
        }
    }
    flushObjectStream();
    writeDeflatedObjectStreams(deflate_.finish());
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
        // Written plain, and direct: a reference in it would lead nowhere now.
        serialize(
            layout_.encryption->dictionary(), text, ValueContext{number, nullptr, false},
            [](QPDFObjectHandle) { return 0; }, 0);
        file_.writeObject(number, text);
        putName("/Encrypt", entries);
        putReference(number, entries);
    }
    finished_ = true;
    if (layout_.classicXrefTable) {
        file_.finishWithTable(entries);
    } else {
        file_.finishWithXrefStream(allocate(), entries);
    }
}

}  // namespace folimo::pdf
