#include "pdf/input_files.h"

#include <qpdf/QPDFLogger.hh>
#include <qpdf/QPDFObjectHandle.hh>

#include <algorithm>
#include <cctype>
#include <limits>
#include <new>

#include "pdf/merge_failure.h"
#include "pdf/new_objects.h"
#include "pdf/object_rereading.h"
#include "pdf/page_trees.h"
#include "platform/memory_limit.h"
#include "platform/paths.h"

namespace folimo::pdf {

namespace {

const char* const kEmptyFileText = "The file could not be opened because it is empty.";
const char* const kLostPagesText = "The file's pages could not be found: its page tree is damaged.";
const char* const kDamagedPageText = "A page of the file could not be read: object ";

// The pages of `input`, with what qpdf read as null read again.
InputPages pagesOf(InputDocument& input) {
    ObjectRereader rereader(*input.pdf, input.source);
    return flattenPageTree(*input.pdf, [&rereader](QPDFObjGen object) { return rereader.reread(object); });
}

// qpdf looks for the last startxref this far from the end.
constexpr std::size_t kTailBytes = 2048;

// What a document's objects may take once its cross-reference data has been
// read: a few kibibytes for each object it holds, counting no more objects
// than its bytes could hold, and for each of its bytes what the values
// written in it can take once parsed (a string of a few bytes is an object
// of a hundred). Many small objects (100,000 pages or names in a few
// megabytes) are no bomb; the machine's bound is the limit for them.
std::size_t objectAllowance(QPDF& pdf, std::uint64_t fileBytes) {
    constexpr std::uint64_t kPerObject = 4096;
    constexpr std::uint64_t kSmallestObjectBytes = 16;
    constexpr std::uint64_t kPerByte = 64;
    const std::uint64_t bytes = std::min<std::uint64_t>(fileBytes, std::uint64_t{1} << 40);
    // The count its cross-reference data claims; asking qpdf for the count would read every object.
    QPDFObjectHandle size = pdf.getTrailer().getKey("/Size");
    const std::uint64_t claimed = size.isInteger() && size.getIntValue() > 0
                                      ? static_cast<std::uint64_t>(size.getIntValue())
                                      : bytes / kSmallestObjectBytes;
    const std::uint64_t objects = std::min<std::uint64_t>(claimed, bytes / kSmallestObjectBytes);
    return static_cast<std::size_t>(std::min<std::uint64_t>(objects * kPerObject + bytes * kPerByte,
                                                            std::numeric_limits<std::size_t>::max()));
}

// Reads the document's structure; `raw` indexes where its objects are, and
// objects added to it get numbers above those (new_objects.h), so that
// nothing makes qpdf read every object.
std::unique_ptr<QPDF> parse(std::shared_ptr<FileInputSource> source, std::shared_ptr<RawInput>& raw) {
    auto pdf = std::make_unique<QPDF>();
    auto logger = QPDFLogger::create();
    logger->setInfo(logger->discard());
    logger->setWarn(logger->discard());
    logger->setError(logger->discard());
    pdf->setLogger(logger);
    pdf->setSuppressWarnings(true);
    pdf->processInputSource(source, "");
    int highest = 0;
    std::shared_ptr<RawInput> index = RawInput::index(*pdf, source, highest);
    numberNewObjectsAbove(*pdf, highest);
    pdf->getRoot();  // throws when there is none
    platform::MemoryLimit::allowMore(objectAllowance(*pdf, source->size()));
    raw = std::move(index);
    return pdf;
}

// A reading of the file in which the last startxref names no offset, so
// that qpdf cannot use the cross-reference data and rebuilds it from the
// objects themselves. Offsets stay as in the file. None when the file's
// last startxref names no offset already: the first reading was rebuilt
// from the objects, and another would only scan the whole file again.
std::shared_ptr<FileInputSource> withoutXrefPointer(const FileInputSource& source) {
    const std::uint64_t tailAt = source.size() > kTailBytes ? source.size() - kTailBytes : 0;
    const std::string tail = source.bytesAt(tailAt, kTailBytes);
    std::size_t at = tail.rfind("startxref");
    if (at == std::string::npos) {
        return nullptr;
    }
    at += 9;
    std::size_t to = at;
    bool digits = false;
    for (; to < tail.size() && (std::isspace(static_cast<unsigned char>(tail[to])) ||
                                std::isdigit(static_cast<unsigned char>(tail[to])));
         ++to) {
        digits = digits || std::isdigit(static_cast<unsigned char>(tail[to]));
    }
    if (!digits) {
        return nullptr;
    }
    return std::make_shared<FileInputSource>(source, tailAt + at, tailAt + to);
}

}  // namespace

namespace {

// Reads the structure of `input`, whose source is open; may replace it
// with a second reading of the file.
void readStructure(InputDocument& input) {
    std::exception_ptr unreadable;
    long long declaredCount = -1;
    std::optional<QPDFObjGen> damaged;
    try {
        input.pdf = parse(input.source, input.raw);
        InputPages found = pagesOf(input);
        input.pages = std::move(found.pages);
        declaredCount = found.declaredCount;
        damaged = found.damaged;
    } catch (const std::bad_alloc&) {
        throw;
    } catch (const MergeFailure&) {
        throw;
    } catch (const std::exception&) {
        unreadable = std::current_exception();
    }
    const bool pagesMissing = unreadable || damaged || input.pages.empty() ||
                              declaredCount > static_cast<long long>(input.pages.size());
    if (!pagesMissing) {
        return;
    }

    // Read again, this time from a scan of every object in the file.
    InputDocument rebuilt;
    std::optional<QPDFObjGen> rebuiltDamaged;
    try {
        rebuilt.source = withoutXrefPointer(*input.source);
        if (rebuilt.source) {
            rebuilt.pdf = parse(rebuilt.source, rebuilt.raw);
            InputPages found = pagesOf(rebuilt);
            rebuilt.pages = std::move(found.pages);
            rebuiltDamaged = found.damaged;
        }
    } catch (const std::bad_alloc&) {
        throw;
    } catch (const std::exception&) {
        rebuilt.raw.reset();
        rebuilt.pdf.reset();
    }
    if (unreadable) {
        if (!rebuilt.pdf) {
            std::rethrow_exception(unreadable);
        }
        input = std::move(rebuilt);
        damaged = rebuiltDamaged;
    } else if (rebuilt.pdf && (rebuilt.pages.size() > input.pages.size() ||
                               (damaged && !rebuiltDamaged && rebuilt.pages.size() == input.pages.size()))) {
        input = std::move(rebuilt);
        damaged = rebuiltDamaged;
    }
    // qpdf read a page or node of the tree as null, and so did a second
    // reading: merging without it would lose a page that other readers show.
    if (damaged) {
        throw MergeFailure{Failure(kDamagedPageText + std::to_string(damaged->getObj()) + " is damaged.")};
    }
    // A document without a page is merged as such; one whose every page is
    // out of reach is not.
    if (input.pages.empty() && hasUnreachablePages(*input.pdf, input.pages)) {
        throw MergeFailure{Failure(kLostPagesText)};
    }
}

}  // namespace

InputDocument openInput(const std::string& path) {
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
        readStructure(input);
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

bool isPdf20(QPDF& pdf) {
    std::string version = pdf.getPDFVersion();
    QPDFObjectHandle catalogVersion = pdf.getRoot().getKey("/Version");
    if (catalogVersion.isName() && catalogVersion.getName().size() > 1) {
        version = catalogVersion.getName().substr(1);
    }
    return version.size() >= 2 && version[0] == '2' && version[1] == '.';
}

bool usesClassicXrefTable(const FileInputSource& source) {
    const std::uint64_t tailAt = source.size() > kTailBytes ? source.size() - kTailBytes : 0;
    const std::string tail = source.bytesAt(tailAt, kTailBytes);
    const std::size_t at = tail.rfind("startxref");
    if (at == std::string::npos) {
        return false;
    }
    std::size_t p = at + 9;
    while (p < tail.size() && std::isspace(static_cast<unsigned char>(tail[p]))) {
        ++p;
    }
    std::uint64_t offset = 0;
    while (p < tail.size() && offset < (1ULL << 50) && tail[p] >= '0' && tail[p] <= '9') {
        offset = offset * 10 + static_cast<std::uint64_t>(tail[p++] - '0');
    }
    return offset < source.size() && source.bytesAt(offset, 4) == "xref";
}

void checkInputUnchanged(const InputDocument& input) {
    if (Status changed = input.source->file().checkUnchanged()) {
        throw MergeFailure{*changed};
    }
}

}  // namespace folimo::pdf
