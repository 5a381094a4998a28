#include "pdf/merge_engine.h"

#include <qpdf/QPDF.hh>
#include <qpdf/QPDFExc.hh>
#include <qpdf/QPDFObjectHandle.hh>
#include <qpdf/QPDFSystemError.hh>

#include <algorithm>
#include <cstring>
#include <limits>
#include <memory>
#include <new>
#include <stdexcept>
#include <string_view>

#include "pdf/copy_batch.h"
#include "pdf/document_info.h"
#include "pdf/document_walks.h"
#include "pdf/form.h"
#include "pdf/input_files.h"
#include "pdf/layers.h"
#include "pdf/merge_failure.h"
#include "pdf/name_trees.h"
#include "pdf/object_access.h"
#include "pdf/outline.h"
#include "pdf/page_trees.h"
#include "pdf/shared_resources.h"
#include "pdf/stream_store.h"
#include "pdf/structure_parents.h"
#include "pdf/writer_settings.h"
#include "platform/files.h"
#include "platform/large_stack.h"
#include "platform/memory_limit.h"
#include "platform/paths.h"

namespace folimo::pdf {

namespace {

const char* const kPdf20Text =
    "PDF 2.0 input files are not supported for this operation when the first input is below PDF 2.0";
const char* const kOutOfMemoryText = "There is not enough memory to merge these files.";
const char* const kUnreadableText = "The file's structure could not be read.";

// The first input becomes the output document; every later one is read,
// copied into it and let go before the next is read.
class Merger {
  public:
    Merger(const WriteRequest& request, std::optional<std::size_t>& inputBeingRead)
        : request_(request), inputBeingRead_(inputBeingRead) {}

    MergeStats run();

  private:
    void openBase();
    void mergeLater(const std::string& path);
    void addBookmark(const std::string& path, std::size_t firstPage, OutlineTree children, bool first,
                     QPDFObjectHandle outlineCount);
    void finishAndWrite();

    const WriteRequest& request_;
    std::optional<std::size_t>& inputBeingRead_;  // which input a failure now concerns
    InputDocument base_;
    QPDF* pdf_ = nullptr;
    bool pdf20_ = false;
    bool classicTable_ = false;
    std::vector<QPDFObjectHandle> pages_;
    OutputNames names_;
    std::vector<InputBookmark> bookmarks_;
    StreamStore streams_;  // data of streams copied from later inputs
    std::unique_ptr<ResourceSharer> sharer_;
    std::vector<std::shared_ptr<MemoryInputSource>> releasedInputs_;  // read again while writing
    platform::FileBytes spareBytes_;  // storage of the last later input, for the next one
    std::shared_ptr<ReadBackBlock> readBack_ = std::make_shared<ReadBackBlock>();
};

MergeStats Merger::run() {
    inputBeingRead_ = 0;
    openBase();
    for (std::size_t i = 1; i < request_.inputs.size(); ++i) {
        inputBeingRead_ = i;
        mergeLater(request_.inputs[i]);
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
    classicTable_ = pdf.isEncrypted() &&
                    usesClassicXrefTable(std::string_view(base_.source->data(), base_.source->size()));

    QPDFObjectHandle root = pdf.getRoot();
    pages_ = base_.pages;
    sharer_ = std::make_unique<ResourceSharer>(pdf);
    sharer_->shareOutputPages(pages_);

    addFirstInputNames(root, names_);
    OutlineTree outline = collectOutline(root.getKey("/Outlines"));
    addBookmark(path, 0, std::move(outline), true, key(root.getKey("/Outlines"), "/Count"));

    root.removeKey("/Version");
    root.removeKey("/PieceInfo");
    root.removeKey("/Outlines");
}

void Merger::mergeLater(const std::string& path) {
    InputDocument input = openInput(path, std::move(spareBytes_));
    QPDF& later = *input.pdf;
    if (!pdf20_ && isPdf20(later)) {
        throw MergeFailure{Failure(kPdf20Text)};
    }
    QPDFObjectHandle root = later.getRoot();
    const std::vector<QPDFObjectHandle>& pages = input.pages;

    // Everything is planned and rewritten in the input before the one copy.
    PlannedNames names = planNames(later, names_);
    OutlineTree outline = collectOutline(root.getKey("/Outlines"));
    rewriteDestinations(pages, outline, names);
    unlinkOutlineItems(outline);
    QPDFObjectHandle form = root.getKey("/AcroForm");
    const std::vector<QPDFObjectHandle> fields = topLevelFields(form);
    if (!fields.empty()) {
        form.replaceKey("/Fields", QPDFObjectHandle::newArray(fields));
    }

    // Fonts and images the output holds already are left out of the copy.
    sharer_->prepareInput(pages);

    CopyBatch batch(*pdf_, later);
    batch.addPages(pages);
    std::vector<std::size_t> outlineSlots;
    for (std::size_t i = 1; i < outline.nodes.size(); ++i) {
        outlineSlots.push_back(batch.add(outline.nodes[i].item));
    }
    std::vector<std::vector<std::size_t>> nameSlots;
    for (const auto& [kind, entries] : names.trees) {
        nameSlots.emplace_back();
        for (const auto& entry : entries) {
            nameSlots.back().push_back(batch.add(entry.second));
        }
    }
    const std::size_t formSlot = batch.add(fields.empty() ? QPDFObjectHandle::newNull() : form);
    const std::size_t destsSlot = batch.add(root.getKey("/Dests"));
    const std::size_t layersSlot = batch.add(root.getKey("/OCProperties"));

    const long long objectsBefore = static_cast<long long>(pdf_->getObjectCount());
    batch.copy();
    sharer_->finishInput();
    const long long objectsAfter = static_cast<long long>(pdf_->getObjectCount());
    constexpr long long kMaxObject = std::numeric_limits<int>::max();
    streams_.takeOver(*pdf_, static_cast<int>(std::min(objectsBefore + 1, kMaxObject)),
                      static_cast<int>(std::min(objectsAfter, kMaxObject)));
    spareBytes_ = input.source->releaseBytes(readBack_);
    releasedInputs_.push_back(input.source);

    const std::size_t firstPage = pages_.size();
    pages_.insert(pages_.end(), batch.copiedPages().begin(), batch.copiedPages().end());
    dropStructureParents(batch.copiedPages());
    for (std::size_t i = 1; i < outline.nodes.size(); ++i) {
        outline.nodes[i].item = batch.copyOf(outlineSlots[i - 1]);
    }
    for (std::size_t k = 0; k < names.trees.size(); ++k) {
        const auto& [kind, entries] = names.trees[k];
        for (std::size_t i = 0; i < entries.size(); ++i) {
            names_.add(kind, entries[i].first, batch.copyOf(nameSlots[k][i]));
        }
    }
    addOldStyleDests(*pdf_, batch.copyOf(destsSlot));
    QPDFObjectHandle copiedForm = batch.copyOf(formSlot);
    if (copiedForm.isDictionary()) {
        mergeForm(*pdf_, copiedForm, copiedForm.getKey("/Fields").getArrayAsVector());
    }
    mergeLayers(*pdf_, batch.copyOf(layersSlot), platform::lastElement(path));
    addBookmark(path, firstPage, std::move(outline), false, QPDFObjectHandle::newNull());
}

void Merger::addBookmark(const std::string& path, std::size_t firstPage, OutlineTree children, bool first,
                         QPDFObjectHandle outlineCount) {
    QPDFObjectHandle page = firstPage < pages_.size() ? pages_[firstPage] : QPDFObjectHandle::newNull();
    bookmarks_.push_back(makeBookmark(path, page, std::move(children), first, outlineCount, names_));
}

void Merger::finishAndWrite() {
    QPDF& pdf = *pdf_;
    writePageTree(pdf, pages_);
    writeOutline(pdf, bookmarks_);
    writeNameTrees(pdf, names_);
    const DocumentIdentifier identifier =
        writeDocumentInformation(pdf, request_.timeOfWriting, pdf20_, base_.source->size());
    const int failure = writeWithOurSettings(pdf, request_.out, identifier, pdf20_, classicTable_);
    if (failure != 0) {
        throw MergeFailure{platform::osFailure("write", request_.outDescription, failure)};
    }
    // qpdf only warns when stream data cannot be read; an input that changed
    // or vanished meanwhile must not pass unnoticed.
    for (std::size_t i = 0; i < releasedInputs_.size(); ++i) {
        if (releasedInputs_[i]->readFailure()) {
            inputBeingRead_ = i + 1;  // later inputs, in order
            throw MergeFailure{*releasedInputs_[i]->readFailure()};
        }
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
    } catch (const MergeFailure& e) {
        return failure(e.failure);
    } catch (const QPDFExc& e) {
        const std::string& detail = e.getMessageDetail();
        return failure(Failure(detail.empty() ? kUnreadableText : detail));
    } catch (const QPDFSystemError& e) {
        return failure(Failure(e.getDescription() + ": " + std::strerror(e.getErrno())));
    } catch (const std::bad_alloc&) {
        return failure(Failure(kOutOfMemoryText, FailureKind::Memory));
    } catch (const std::length_error&) {
        return failure(Failure(kOutOfMemoryText, FailureKind::Memory));
    } catch (const std::runtime_error& e) {
        // qpdf's own texts; anything from the C++ runtime itself gets ours.
        const std::string text = e.what();
        const bool fromRuntime = text.find("std::") != std::string::npos ||
                                 text.find("basic_") != std::string::npos ||
                                 text.find("::") != std::string::npos || text.empty();
        return failure(Failure(fromRuntime ? kUnreadableText : text));
    } catch (...) {
        return failure(Failure(kUnreadableText));
    }
}

}  // namespace

Outcome<MergeStats> writeMergedDocument(const WriteRequest& request) {
    if (request.inputs.empty() || request.out == nullptr) {
        return {{}, Failure("no input files")};
    }
    Outcome<MergeStats> result;
    platform::runWithStack(kMergeStackBytes, [&] { result = mergeOnThisThread(request); });
    return result;
}

}  // namespace folimo::pdf
