#include "pdf/merge_engine.h"

#include <qpdf/QPDF.hh>
#include <qpdf/QPDFObjectHandle.hh>

#include <algorithm>
#include <limits>
#include <memory>
#include <new>
#include <stdexcept>
#include <string_view>

#include "pdf/document_info.h"
#include "pdf/form.h"
#include "pdf/input_bridge.h"
#include "pdf/input_files.h"
#include "pdf/layers.h"
#include "pdf/merge_failure.h"
#include "pdf/name_trees.h"
#include "pdf/object_access.h"
#include "pdf/object_writer.h"
#include "pdf/outline.h"
#include "pdf/output_encryption.h"
#include "pdf/page_trees.h"
#include "pdf/read_ahead.h"
#include "pdf/structure_parents.h"
#include "platform/files.h"
#include "platform/large_stack.h"
#include "platform/memory_limit.h"
#include "platform/paths.h"

namespace folimo::pdf {

namespace {

const char* const kPdf20Text =
    "PDF 2.0 input files are not supported for this operation when the first input is below PDF 2.0";

// qpdf's own walks (parsing, releasing a document) recurse once per level of
// nesting; the merge runs on a stack of known size so that deep input ends in
// a failure, not a crash.
constexpr std::size_t kMergeStackBytes = sizeof(void*) > 4 ? 256u << 20 : 64u << 20;

// The first input becomes the output document. Every later input is read,
// planned (pages, outline, names, form, layers), written from its own objects
// and let go before the next is read; what the output's own structures need
// of it, they hold as stand-ins. The output's structures and the first
// input's objects are written last.
class Merger {
  public:
    Merger(const WriteRequest& request, std::optional<std::size_t>& inputBeingRead)
        : request_(request), inputBeingRead_(inputBeingRead) {}

    MergeStats run();

  private:
    void openBase();
    void mergeLater(const std::string& path, InputDocument& input);
    QPDFObjectHandle appendPages(InputBridge& bridge, const std::vector<QPDFObjectHandle>& pages);
    void finishAndWrite();
    void markDestinationNames(QPDFObjectHandle root);

    const WriteRequest& request_;
    std::optional<std::size_t>& inputBeingRead_;  // which input a failure now concerns
    InputDocument base_;
    QPDF* pdf_ = nullptr;
    bool pdf20_ = false;
    std::optional<OutputEncryption> encryption_;
    std::unique_ptr<ObjectWriter> writer_;
    QPDFObjectHandle pageTree_;
    std::vector<QPDFObjectHandle> pages_;
    OutputNames names_;
    std::vector<InputBookmark> bookmarks_;
};

MergeStats Merger::run() {
    const std::size_t count = request_.inputs.size();
    // The reading thread starts before the first input is opened, so even a
    // single later input is read while the first is: faster, and the peak
    // memory is the same, since the first input is held to the end anyway.
    std::vector<std::string> later(request_.inputs.begin() + 1, request_.inputs.end());
    ReadAhead reader(std::move(later), kMergeStackBytes, count > 1);
    inputBeingRead_ = 0;
    openBase();
    for (std::size_t i = 1; i < count; ++i) {
        inputBeingRead_ = i;
        InputDocument input = reader.next();
        mergeLater(request_.inputs[i], input);
        reader.release(std::move(input));
    }
    inputBeingRead_.reset();
    finishAndWrite();
    MergeStats stats;
    stats.pageCount = static_cast<std::int64_t>(pages_.size());
    return stats;
}

void Merger::openBase() {
    const std::string& path = request_.inputs.front();
    base_ = openInput(path);
    pdf_ = base_.pdf.get();
    QPDF& pdf = *pdf_;
    pdf20_ = isPdf20(pdf);
    encryption_ = OutputEncryption::of(pdf);
    OutputLayout layout;
    layout.pdf20 = pdf20_;
    layout.classicTable =
        encryption_ && usesClassicXrefTable(std::string_view(base_.source->data(), base_.source->size()));
    layout.encryption = encryption_ ? &*encryption_ : nullptr;
    writer_ = std::make_unique<ObjectWriter>(request_.out, layout);
    writer_->begin();

    QPDFObjectHandle root = pdf.getRoot();
    pages_ = base_.pages;
    pageTree_ = pdf.makeIndirectObject(QPDFObjectHandle::newDictionary());

    addFirstInputNames(root, names_);
    QPDFObjectHandle firstPage = pages_.empty() ? QPDFObjectHandle::newNull() : pages_.front();
    bookmarks_.push_back(firstInputBookmark(pdf, path, firstPage, names_));

    root.removeKey("/Version");
    root.removeKey("/PieceInfo");
}

void Merger::mergeLater(const std::string& path, InputDocument& input) {
    QPDF& later = *input.pdf;
    if (!pdf20_ && isPdf20(later)) {
        throw MergeFailure{Failure(kPdf20Text)};
    }
    QPDFObjectHandle root = later.getRoot();
    const std::vector<QPDFObjectHandle>& pages = input.pages;
    InputBridge bridge(*writer_, *pdf_, later);

    // Everything is planned and rewritten in the input before it is written.
    PlannedNames names = planNames(later, names_);
    OutlineTree outline = collectOutline(root.getKey("/Outlines"));
    rewriteDestinations(pages, outline, names);
    dropStructureParents(pages);

    QPDFObjectHandle firstPage = appendPages(bridge, pages);
    bookmarks_.push_back(laterInputBookmark(bridge, path, firstPage, outline, names_));

    addPlannedNames(bridge, names, names_);
    mergeLaterForm(bridge);
    mergeLayers(*pdf_, bridge, root.getKey("/OCProperties"), platform::lastElement(path));

    writer_->writeReached(later);
    writer_->forget(later);
}

// The later input's pages join the output's page tree; gives the first of
// them in the output, null when there is none.
QPDFObjectHandle Merger::appendPages(InputBridge& bridge, const std::vector<QPDFObjectHandle>& pages) {
    const std::size_t first = pages_.size();
    QPDFObjectHandle parent = bridge.toInput(pageTree_);
    for (auto page : pages) {
        page.replaceKey("/Parent", parent);
        pages_.push_back(bridge.toOutput(page));
    }
    return first < pages_.size() ? pages_[first] : QPDFObjectHandle::newNull();
}

void Merger::finishAndWrite() {
    QPDF& pdf = *pdf_;
    writePageTree(pdf, pages_, pageTree_);
    writeOutline(pdf, bookmarks_);
    writeNameTrees(pdf, names_);
    const DocumentIdentifier identifier =
        writeDocumentInformation(pdf, request_.timeOfWriting, pdf20_, base_.source->size(),
                                 encryption_ ? encryption_->identifierOfKey() : std::optional<std::string>());
    QPDFObjectHandle root = pdf.getRoot();
    if (encryption_) {
        encryption_->declareExtension(root, pdf20_);
    }
    QPDFObjectHandle info = pdf.getTrailer().getKey("/Info");
    if (info.isDictionary() && !info.isIndirect()) {
        info = pdf.makeIndirectObject(info);
    }
    markDestinationNames(root);
    writer_->keepOutsideObjectStreams(root);
    writer_->numberOf(root);
    if (info.isDictionary()) {
        writer_->keepOutsideObjectStreams(info);
        writer_->numberOf(info);
    }
    writer_->writeReached(pdf);
    writer_->finish({root, info, identifier.firstId, identifier.newId});
    if (writer_->failure() != 0) {
        const Failure refused = platform::osFailure("write", request_.outDescription, writer_->failure());
        throw MergeFailure{Failure(refused.text(), FailureKind::Output)};
    }
}

// Destination names are written as hexadecimal strings: the keys of the
// destination name tree and the destinations of the input bookmarks.
void Merger::markDestinationNames(QPDFObjectHandle root) {
    std::vector<QPDFObjectHandle> pending{key(key(root, "/Names"), "/Dests")};
    while (!pending.empty()) {
        QPDFObjectHandle node = pending.back();
        pending.pop_back();
        if (!node.isDictionary()) {
            continue;
        }
        writer_->writeStringsInHex(node);
        QPDFObjectHandle kids = node.getKey("/Kids");
        if (kids.isArray()) {
            for (auto& kid : kids.aitems()) {
                pending.push_back(kid);
            }
        }
    }
    QPDFObjectHandle item = key(key(root, "/Outlines"), "/First");
    for (std::size_t i = 0; i < bookmarks_.size() && item.isDictionary(); ++i) {
        writer_->writeStringsInHex(item);
        item = item.getKey("/Next");
    }
}

// The memory a merge may hold: what the inputs could need when every object
// of each is read, with room to spare; beyond it the input is taken to be
// hostile (a small stream that decodes to gigabytes, objects that repeat
// without end) and the merge fails as out of memory. The process as a whole
// then stays within 64 MiB + 16 x the inputs' bytes: the C++ allocations
// counted here get 48 MiB of the base, the rest is for what is not counted
// (the C library's own overhead, zlib, the stack).
std::size_t memoryBudget(const std::vector<std::string>& inputs) {
    constexpr std::size_t kBase = 48u << 20;
    constexpr std::size_t kPerInputByte = 16;
    std::size_t budget = kBase;
    for (const auto& path : inputs) {
        const std::int64_t size = std::max<std::int64_t>(0, platform::fileStatus(path).info.size);
        const std::size_t most = std::numeric_limits<std::size_t>::max();
        const auto bytes = static_cast<std::uint64_t>(size);
        if (bytes > (most - budget) / kPerInputByte) {
            return most;
        }
        budget += static_cast<std::size_t>(bytes) * kPerInputByte;
    }
    return budget;
}

Outcome<MergeStats> mergeOnThisThread(const WriteRequest& request) {
    std::optional<std::size_t> inputBeingRead;
    const auto failure = [&inputBeingRead](Failure f) -> Outcome<MergeStats> {
        if (inputBeingRead && !f.is(FailureKind::Memory)) {
            f = aboutInput(f, *inputBeingRead);
        }
        return {{}, std::move(f)};
    };
    try {
        platform::MemoryLimit limit(memoryBudget(request.inputs));
        Merger merger(request, inputBeingRead);
        MergeStats stats = merger.run();
        if (limit.exceeded()) {
            // qpdf read on without an object it had no memory for.
            throw std::bad_alloc();
        }
        return {stats, std::nullopt};
    } catch (const WriterOrderError& e) {
        // Our own mistake, not the input's: said as one rather than as an unreadable file.
        return {{}, Failure(std::string("Internal error: ") + e.what())};
    } catch (...) {
        return failure(failureOfCaughtException());
    }
}

}  // namespace

Outcome<MergeStats> writeMergedDocument(const WriteRequest& request) {
    if (request.inputs.empty() || request.out == nullptr) {
        // The caller's mistake: users never see this (core refuses an empty
        // list in its own words first), so it is said as a mistake of ours.
        return {{}, Failure("Internal error: a merge without inputs or without an output file")};
    }
    Outcome<MergeStats> result;
    platform::runWithStack(kMergeStackBytes, [&] { result = mergeOnThisThread(request); });
    return result;
}

}  // namespace folimo::pdf
