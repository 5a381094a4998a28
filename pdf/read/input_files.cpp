#include "pdf/read/input_files.h"

#include <qpdf/QPDFExc.hh>
#include <qpdf/QPDFLogger.hh>
#include <qpdf/QPDFObjectHandle.hh>

#include <algorithm>
#include <cctype>
#include <limits>
#include <new>
#include <optional>

#include "pdf/base/merge_failure.h"
#include "pdf/read/object_rereading.h"
#include "pdf/read/page_trees.h"
#include "platform/memory_limit.h"
#include "platform/paths.h"

namespace folimo::pdf {

namespace {

const char* const kEmptyFileText = "The file could not be opened because it is empty.";
const char* const kLostPagesText = "The file's pages could not be found: its page tree is damaged.";
const char* const kDamagedPageText = "A page of the file could not be read: object ";

// The pages of `input` below the catalog's page tree, with what qpdf read as
// null or as no dictionary read again.
InputPages pagesOf(InputDocument& input, ObjectRereader& rereader) {
    return flattenPageTree(
        *input.pdf, [&rereader](QPDFObjGen object) { return rereader.reread(object); },
        [&rereader](QPDFObjGen object) { return rereader.dictionaryFor(object); });
}

InputPages pagesOf(InputDocument& input) {
    ObjectRereader rereader(*input.pdf, input.source);
    return pagesOf(input, rereader);
}

// Whether a reading may have missed pages that another reading finds.
bool mayMissPages(const InputPages& found) {
    return found.damaged || found.pages.empty() || found.notPages > 0 ||
           found.declaredCount > static_cast<long long>(found.pages.size());
}

// Looks among every object of the file, those of its object streams too, for
// the page tree with the most pages (a catalog may name a tree that is
// missing, or an older one than the file holds); takes it when it holds more
// pages than `found`. `objects` is set to every object known.
void takeLargestTreeFound(InputDocument& input, InputPages& found, std::vector<QPDFObjGen>& objects) {
    ObjectRereader rereader(*input.pdf, input.source);
    objects = rereader.everyObject();
    QPDFObjectHandle largest;
    long long most =
        static_cast<long long>(std::count_if(found.pages.begin(), found.pages.end(), isRealPage));
    for (const QPDFObjGen& og : objects) {
        QPDFObjectHandle node = input.pdf->getObject(og);
        if (!isTreeRoot(node)) {
            continue;
        }
        const long long count = countRealPages(node);
        if (count > most) {
            most = count;
            largest = node;
        }
    }
    if (!largest.isInitialized()) {
        return;
    }
    input.pdf->getRoot().replaceKey("/Pages", largest);
    InputPages other = pagesOf(input, rereader);
    if (other.realPages > found.realPages) {
        other.declaredCount = std::max(other.declaredCount, found.declaredCount);
        found = std::move(other);
    } else {
        setFlatPageTree(*input.pdf, found.pages);
    }
}

// qpdf looks for the last startxref this far from the end.
constexpr std::size_t kTailBytes = 2048;

// The last `startxref` of the file and what follows it: `from` to `to` is
// the run of white space and digits after the keyword, `offset` the number
// at its start. None when the file's last bytes hold no `startxref`.
struct XrefPointer {
    std::uint64_t from = 0;
    std::uint64_t to = 0;
    bool digits = false;
    std::uint64_t offset = 0;
};

std::optional<XrefPointer> lastXrefPointer(const FileInputSource& source) {
    const std::uint64_t tailAt = source.size() > kTailBytes ? source.size() - kTailBytes : 0;
    const std::string tail = source.bytesAt(tailAt, kTailBytes);
    const std::size_t keyword = tail.rfind("startxref");
    if (keyword == std::string::npos) {
        return std::nullopt;
    }
    const std::size_t at = keyword + 9;
    XrefPointer pointer;
    std::size_t p = at;
    while (p < tail.size() && std::isspace(static_cast<unsigned char>(tail[p]))) {
        ++p;
    }
    // Beyond 2^50 it is no offset of any file; the loop stops before it can overflow.
    for (std::size_t q = p;
         q < tail.size() && pointer.offset < (1ULL << 50) && tail[q] >= '0' && tail[q] <= '9'; ++q) {
        pointer.offset = pointer.offset * 10 + static_cast<std::uint64_t>(tail[q] - '0');
    }
    std::size_t to = at;
    for (; to < tail.size() && (std::isspace(static_cast<unsigned char>(tail[to])) ||
                                std::isdigit(static_cast<unsigned char>(tail[to])));
         ++to) {
        pointer.digits = pointer.digits || std::isdigit(static_cast<unsigned char>(tail[to]));
    }
    pointer.from = tailAt + at;
    pointer.to = tailAt + to;
    return pointer;
}

// What a document's objects may take once its cross-reference data has been
// read: a few kibibytes for each object it lists, and for each of its bytes
// what the values written in it can take once parsed (a string of a few
// bytes is an object of a hundred). An object in the file takes at least 16
// of its bytes, so no more of those are counted; one in an object stream
// takes a few bytes of compressed data, and each listed is a row that qpdf
// has decoded and holds already, within the memory allowed so far. Many
// small objects (10^6 in 10 MB of object streams) are no bomb; the
// machine's bound is the limit for them.
std::size_t objectAllowance(const ByteIndex::Listed& listed, std::uint64_t fileBytes) {
    constexpr std::uint64_t kPerObject = 4096;
    constexpr std::uint64_t kSmallestObjectBytes = 16;
    constexpr std::uint64_t kPerByte = 64;
    const std::uint64_t bytes = std::min<std::uint64_t>(fileBytes, std::uint64_t{1} << 40);
    const std::uint64_t objects =
        std::min<std::uint64_t>(listed.inFile, bytes / kSmallestObjectBytes) + listed.inObjectStreams;
    return static_cast<std::size_t>(std::min<std::uint64_t>(objects * kPerObject + bytes * kPerByte,
                                                            std::numeric_limits<std::size_t>::max()));
}

// Reads the document's structure; `indexed` says where its objects are, and
// objects added to it get numbers above those (new_objects.h), so that
// nothing makes qpdf read every object.
std::unique_ptr<QPDF> parse(std::shared_ptr<FileInputSource> source, std::shared_ptr<ByteIndex>& indexed,
                            const std::string& password) {
    auto pdf = std::make_unique<QPDF>();
    auto logger = QPDFLogger::create();
    logger->setInfo(logger->discard());
    logger->setWarn(logger->discard());
    logger->setError(logger->discard());
    pdf->setLogger(logger);
    pdf->setSuppressWarnings(true);
    pdf->processInputSource(source, password.c_str());
    ByteIndex::Listed listed;
    std::shared_ptr<ByteIndex> index = ByteIndex::index(*pdf, source, listed);
    // Before anything is resolved: the first object read from an object
    // stream makes qpdf build a table of every object listed.
    platform::MemoryLimit::allowMore(objectAllowance(listed, source->size()));
    pdf->getRoot();  // throws when there is none
    indexed = std::move(index);
    return pdf;
}

// A reading of the file in which the last startxref names no offset, so
// that qpdf cannot use the cross-reference data and rebuilds it from the
// objects themselves. Offsets stay as in the file. None when the file's
// last startxref names no offset already: the first reading was rebuilt
// from the objects, and another would only scan the whole file again.
std::shared_ptr<FileInputSource> withoutXrefPointer(const FileInputSource& source) {
    const std::optional<XrefPointer> pointer = lastXrefPointer(source);
    if (!pointer || !pointer->digits) {
        return nullptr;
    }
    return std::make_shared<FileInputSource>(source, pointer->from, pointer->to);
}

}  // namespace

namespace {

// Reads the structure of `input`, whose source is open; may replace it
// with another reading of the file. The reading that finds the most pages
// is kept: a page that any of them shows is not lost.
void readStructure(InputDocument& input, const std::string& password) {
    std::exception_ptr unreadable;
    InputPages found;
    try {
        input.pdf = parse(input.source, input.index, password);
        found = pagesOf(input);
        input.pages = found.pages;
    } catch (const std::bad_alloc&) {
        throw;
    } catch (const MergeFailure&) {
        throw;
    } catch (const std::exception&) {
        unreadable = std::current_exception();
    }
    if (!unreadable && !mayMissPages(found)) {
        return;
    }
    const long long declared = found.declaredCount;

    // Read again, this time from a scan of every object in the file.
    InputDocument rebuilt;
    InputPages rebuiltFound;
    try {
        rebuilt.source = withoutXrefPointer(*input.source);
        if (rebuilt.source) {
            rebuilt.pdf = parse(rebuilt.source, rebuilt.index, password);
            rebuiltFound = pagesOf(rebuilt);
            rebuilt.pages = rebuiltFound.pages;
        }
    } catch (const std::bad_alloc&) {
        throw;
    } catch (const std::exception&) {
        rebuilt.index.reset();
        rebuilt.pdf.reset();
    }
    if (unreadable) {
        if (!rebuilt.pdf) {
            std::rethrow_exception(unreadable);
        }
        input = std::move(rebuilt);
        found = std::move(rebuiltFound);
    } else if (rebuilt.pdf && (rebuiltFound.realPages > found.realPages ||
                               (rebuiltFound.realPages == found.realPages &&
                                rebuiltFound.pages.size() > found.pages.size()) ||
                               (found.damaged && !rebuiltFound.damaged &&
                                rebuiltFound.pages.size() == found.pages.size()))) {
        input = std::move(rebuilt);
        found = std::move(rebuiltFound);
    }
    std::vector<QPDFObjGen> objects;
    if (mayMissPages(found)) {
        takeLargestTreeFound(input, found, objects);
        input.pages = found.pages;
    }
    // qpdf read a page or node of the tree as null, and so did a second
    // reading: merging without it would lose a page that other readers show.
    if (found.damaged) {
        throw MergeFailure{
            Failure(kDamagedPageText + std::to_string(found.damaged->getObj()) + " is damaged.")};
    }
    // A document without a page is merged as such; one that says it has
    // pages, or whose every page is out of reach, is not.
    if (input.pages.empty() && (std::max(declared, found.declaredCount) > 0 ||
                                hasUnreachablePages(*input.pdf, input.pages, objects))) {
        throw MergeFailure{Failure(kLostPagesText)};
    }
}

}  // namespace

InputDocument openInput(const std::string& path, const std::string& password) {
    auto file = platform::InputFile::open(path);
    if (!file.ok()) {
        throw MergeFailure{*file.failure};
    }
    if (file.value->size() == 0) {
        throw MergeFailure{Failure(kEmptyFileText)};
    }
    const std::string name = platform::lastElement(path);
    InputDocument input;
    input.source = std::make_shared<FileInputSource>(name, std::move(file.value));
    // A file that changes while it is read reads as damaged: said as changed.
    const std::shared_ptr<FileInputSource> source = input.source;
    try {
        readStructure(input, password);
    } catch (const std::bad_alloc&) {
        throw;
    } catch (...) {
        if (Status changed = source->file().checkUnchanged()) {
            throw MergeFailure{*changed};
        }
        throw;
    }
    return input;
}

bool repairedWhileRead(QPDF& pdf) {
    if (!pdf.anyWarnings()) {
        return false;
    }
    // qpdf gives its warnings only by handing them over; they are given back,
    // since they also say that the document's bytes may not be copied as they are.
    std::vector<QPDFExc> warnings = pdf.getWarnings();
    bool repaired = false;
    for (const QPDFExc& warning : warnings) {
        repaired = repaired || warning.getMessageDetail().find("dictionary has duplicated key") != 0;
        pdf.warn(warning);
    }
    return repaired;
}

bool isPdf20(QPDF& pdf) {
    std::string version = pdf.getPDFVersion();
    QPDFObjectHandle catalogVersion = pdf.getRoot().getKey("/Version");
    if (catalogVersion.isName() && catalogVersion.getName().size() > 1) {
        version = catalogVersion.getName().substr(1);
    }
    return version.size() >= 2 && version[0] == '2' && version[1] == '.';
}

bool usesClassicXrefTable(const FileInputSource& source) {
    const std::optional<XrefPointer> pointer = lastXrefPointer(source);
    return pointer && pointer->offset < source.size() && source.bytesAt(pointer->offset, 4) == "xref";
}

void checkInputUnchanged(const InputDocument& input) {
    if (Status changed = input.source->file().checkUnchanged()) {
        throw MergeFailure{*changed};
    }
}

}  // namespace folimo::pdf
