#include "pdf/merge_engine.h"

#include <qpdf/QPDF.hh>
#include <qpdf/QPDFExc.hh>
#include <qpdf/QPDFObjectHandle.hh>
#include <qpdf/QPDFSystemError.hh>

#include <cstring>
#include <memory>
#include <new>
#include <stdexcept>
#include <string_view>

#include "pdf/document_info.h"
#include "pdf/document_walks.h"
#include "pdf/form.h"
#include "pdf/input_files.h"
#include "pdf/merge_failure.h"
#include "pdf/name_trees.h"
#include "pdf/object_access.h"
#include "pdf/outline.h"
#include "pdf/page_trees.h"
#include "pdf/shared_resources.h"
#include "pdf/stream_store.h"
#include "pdf/writer_settings.h"
#include "platform/files.h"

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
    NameTrees nameTrees_;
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
    pages_ = pagesWithOwnAttributes(pdf);
    sharer_ = std::make_unique<ResourceSharer>(pdf);
    sharer_->shareOutputPages(pages_);

    addNameTrees(root, nameTrees_);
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
    const std::vector<QPDFObjectHandle> pages = pagesWithOwnAttributes(later);

    PlannedNames names = planNames(root, nameTrees_);
    OutlineTree outline = collectOutline(root.getKey("/Outlines"));
    rewriteDestinations(pages, outline, names.destRenames);
    unlinkOutlineItems(outline);
    QPDFObjectHandle form = root.getKey("/AcroForm");
    const std::vector<QPDFObjectHandle> fields = topLevelFields(form);

    // One bundle holds everything besides the pages, copied in one go after them.
    QPDFObjectHandle bundle = QPDFObjectHandle::newArray();
    for (std::size_t i = 1; i < outline.nodes.size(); ++i) {
        bundle.appendItem(outline.nodes[i].item);
    }
    for (const auto& [kind, entries] : names.trees) {
        for (const auto& entry : entries) {
            bundle.appendItem(entry.second);
        }
    }
    for (const auto& field : fields) {
        bundle.appendItem(field);
    }
    QPDFObjectHandle oldDests = root.getKey("/Dests");
    bundle.appendItem(oldDests.isDictionary() ? oldDests : QPDFObjectHandle::newNull());
    bundle.appendItem(form.isDictionary() ? form : QPDFObjectHandle::newNull());
    bundle.appendItem(form.isDictionary() ? form.getKey("/CO") : QPDFObjectHandle::newNull());
    bundle.appendItem(form.isDictionary() ? form.getKey("/DR") : QPDFObjectHandle::newNull());

    // Fonts and images the output holds already are left out of the copy.
    sharer_->prepareInput(pages);

    const std::size_t firstPage = pages_.size();
    pages_.reserve(pages_.size() + pages.size());
    const int firstCopied = static_cast<int>(pdf_->getObjectCount()) + 1;
    for (const auto& page : pages) {
        pages_.push_back(pdf_->copyForeignObject(page));
    }
    QPDFObjectHandle copied = pdf_->copyForeignObject(later.makeIndirectObject(bundle));
    sharer_->finishInput();
    streams_.takeOver(*pdf_, firstCopied, static_cast<int>(pdf_->getObjectCount()));
    spareBytes_ = input.source->releaseBytes(readBack_);
    releasedInputs_.push_back(input.source);
    std::vector<QPDFObjectHandle> items = copied.getArrayAsVector();

    std::size_t next = 0;
    for (std::size_t i = 1; i < outline.nodes.size(); ++i) {
        outline.nodes[i].item = items[next++];
    }
    for (const auto& [kind, entries] : names.trees) {
        NameEntries& tree = nameTrees_[kind];
        for (const auto& entry : entries) {
            tree.emplace(entry.first, items[next++]);
        }
    }
    std::vector<QPDFObjectHandle> copiedFields(items.begin() + static_cast<long>(next),
                                               items.begin() + static_cast<long>(next + fields.size()));
    next += fields.size();
    QPDFObjectHandle copiedDests = items[next++];
    QPDFObjectHandle copiedForm = items[next++];
    QPDFObjectHandle copiedCo = items[next++];
    QPDFObjectHandle copiedDr = items[next++];

    addOldStyleDests(*pdf_, copiedDests);
    if (!copiedFields.empty()) {
        mergeForm(*pdf_, form, copiedFields, copiedForm, copiedCo, copiedDr);
    }
    addBookmark(path, firstPage, std::move(outline), false, QPDFObjectHandle::newNull());
}

void Merger::addBookmark(const std::string& path, std::size_t firstPage, OutlineTree children, bool first,
                         QPDFObjectHandle outlineCount) {
    QPDFObjectHandle page = firstPage < pages_.size() ? pages_[firstPage] : QPDFObjectHandle::newNull();
    bookmarks_.push_back(
        makeBookmark(path, page, std::move(children), first, outlineCount, nameTrees_["/Dests"]));
}

void Merger::finishAndWrite() {
    QPDF& pdf = *pdf_;
    writePageTree(pdf, pages_);
    writeOutline(pdf, bookmarks_);
    writeNameTrees(pdf, nameTrees_);
    const DocumentIdentifier identifier =
        writeDocumentInformation(pdf, request_.timeOfWriting, pdf20_, base_.source->size());
    const int failure = writeWithOurSettings(pdf, request_.out, identifier, pdf20_, classicTable_);
    if (failure != 0) {
        throw MergeFailure{platform::osFailure("write", request_.outDescription, failure)};
    }
    // qpdf only warns when stream data cannot be read; an input that changed
    // or vanished meanwhile must not pass unnoticed.
    for (const auto& input : releasedInputs_) {
        if (input->readFailure()) {
            throw MergeFailure{*input->readFailure()};
        }
    }
}

}  // namespace

Outcome<MergeStats> writeMergedDocument(const WriteRequest& request) {
    if (request.inputs.empty() || request.out == nullptr) {
        return {{}, Failure("no input files")};
    }
    std::optional<std::size_t> inputBeingRead;
    const auto failure = [&inputBeingRead](Failure f) -> Outcome<MergeStats> {
        if (inputBeingRead && !f.is(FailureKind::Memory)) {
            f = aboutInput(f, *inputBeingRead);
        }
        return {{}, std::move(f)};
    };
    try {
        Merger merger(request, inputBeingRead);
        return {merger.run(), std::nullopt};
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

}  // namespace folimo::pdf
