#include "pdf/input_files.h"

#include <qpdf/QPDFLogger.hh>
#include <qpdf/QPDFObjectHandle.hh>

#include <cctype>
#include <cstring>
#include <new>

#include "pdf/merge_failure.h"
#include "pdf/object_rereading.h"
#include "pdf/page_trees.h"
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

std::unique_ptr<QPDF> parse(std::shared_ptr<MemoryInputSource> source) {
    auto pdf = std::make_unique<QPDF>();
    auto logger = QPDFLogger::create();
    logger->setInfo(logger->discard());
    logger->setWarn(logger->discard());
    logger->setError(logger->discard());
    pdf->setLogger(logger);
    pdf->setSuppressWarnings(true);
    pdf->processInputSource(source, "");
    pdf->getRoot();  // throws when there is none
    return pdf;
}

// A copy of the file's bytes whose last startxref names no offset, so that
// qpdf cannot use the cross-reference data and rebuilds it from the objects
// themselves. Offsets stay as in the file.
platform::FileBytes withoutXrefPointer(const MemoryInputSource& source) {
    platform::FileBytes copy;
    copy.size = source.size();
    copy.capacity = source.size();
    copy.data = std::make_unique<char[]>(source.size());
    std::memcpy(copy.data.get(), source.data(), source.size());
    const std::string_view bytes(copy.data.get(), copy.size);
    std::size_t at = bytes.rfind("startxref");
    if (at != std::string_view::npos) {
        for (at += 9; at < copy.size && (std::isspace(static_cast<unsigned char>(copy.data[at])) ||
                                         std::isdigit(static_cast<unsigned char>(copy.data[at])));
             ++at) {
            copy.data[at] = ' ';
        }
    }
    return copy;
}

}  // namespace

InputDocument openInput(const std::string& path) {
    auto bytes = platform::readWholeFile(path);
    if (!bytes.ok()) {
        throw MergeFailure{*bytes.failure};
    }
    if (bytes.value.size == 0) {
        throw MergeFailure{Failure(kEmptyFileText)};
    }
    const std::string name = platform::lastElement(path);
    InputDocument input;
    input.source = std::make_shared<MemoryInputSource>(name, std::move(bytes.value));
    std::exception_ptr unreadable;
    long long declaredCount = -1;
    std::optional<QPDFObjGen> damaged;
    try {
        input.pdf = parse(input.source);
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
        return input;
    }

    // Read again, this time from a scan of every object in the file.
    InputDocument rebuilt;
    std::optional<QPDFObjGen> rebuiltDamaged;
    try {
        rebuilt.source = std::make_shared<MemoryInputSource>(name, withoutXrefPointer(*input.source));
        rebuilt.pdf = parse(rebuilt.source);
        InputPages found = pagesOf(rebuilt);
        rebuilt.pages = std::move(found.pages);
        rebuiltDamaged = found.damaged;
    } catch (const std::bad_alloc&) {
        throw;
    } catch (const std::exception&) {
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

bool usesClassicXrefTable(std::string_view bytes) {
    const std::size_t tail = bytes.size() > 2048 ? bytes.size() - 2048 : 0;
    const std::size_t at = bytes.rfind("startxref");
    if (at == std::string_view::npos || at < tail) {
        return false;
    }
    std::size_t p = at + 9;
    while (p < bytes.size() && std::isspace(static_cast<unsigned char>(bytes[p]))) {
        ++p;
    }
    long long offset = 0;
    while (p < bytes.size() && offset < (1LL << 50) && bytes[p] >= '0' && bytes[p] <= '9') {
        offset = offset * 10 + (bytes[p++] - '0');
    }
    if (offset < 0 || static_cast<std::size_t>(offset) >= bytes.size()) {
        return false;
    }
    return bytes.compare(static_cast<std::size_t>(offset), 4, "xref") == 0;
}

}  // namespace folimo::pdf
