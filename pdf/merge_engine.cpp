#include "pdf/merge_engine.h"
#include "pdf/base/new_objects.h"

#include <qpdf/QPDF.hh>
#include <qpdf/QPDFObjectHandle.hh>

#include <algorithm>
#include <limits>
#include <memory>
#include <new>
#include <stdexcept>
#include <string>

#include "pdf/base/merge_failure.h"
#include "pdf/join/conformance_claims.h"
#include "pdf/join/document_info.h"
#include "pdf/join/document_join.h"
#include "pdf/join/input_bridge.h"
#include "pdf/join/page_selection.h"
#include "pdf/read/input_files.h"
#include "pdf/read/read_ahead.h"
#include "pdf/write/object_writer.h"
#include "pdf/write/output_encryption.h"
#include "platform/files.h"
#include "platform/large_stack.h"
#include "platform/memory_limit.h"

namespace folimo::pdf {

namespace {

const char* const kPdf20Text =
    "PDF 2.0 input files are not supported for this operation when the first input is below PDF 2.0";

// qpdf's own walks (parsing, releasing a document) recurse once per level of
// nesting, and so do a few of ours within kMaxNesting (copying a value into
// the other document, writing a value, finding its references; the lexer
// within a lower limit of its own); the merge runs on a stack of known size
// so that deep input ends in a failure, not a crash. Under a limit on the address space the stacks are
// smaller, down to the least, and fewer reading threads run (see planStacks):
// the deepest hostile inputs of the tests need less than 256 KiB.
constexpr std::size_t kMergeStackBytes = sizeof(void*) > 4 ? 256u << 20 : 64u << 20;
constexpr std::size_t kLeastStackBytes = sizeof(void*) > 4 ? 16u << 20 : 8u << 20;

// The memory a merge may hold before its inputs' objects are counted: what
// reading them needs when every one is an ordinary file, with room to spare.
// Beyond it, while an input's cross-reference data and object streams are
// decoded, the input is taken to be hostile (a small stream that decodes to
// gigabytes, a table claiming millions of rows) and the merge fails as out of
// memory. Only C++ allocations are counted against it; what is not counted
// (the C library's own overhead, zlib, the stacks) comes on top.
std::size_t memoryBudget(const WriteRequest& request) {
    constexpr std::uint64_t kBase = 48u << 20;
    constexpr std::uint64_t kPerInputByte = 16;
    std::uint64_t budget = kBase;
    const bool sized = request.inputBytes.size() == request.inputs.size();
    for (std::size_t i = 0; i < request.inputs.size(); ++i) {
        const auto bytes = sized ? request.inputBytes[i]
                                 : static_cast<std::uint64_t>(std::max<std::int64_t>(
                                       0, platform::fileStatus(request.inputs[i]).info.size));
        budget += std::min<std::uint64_t>(bytes, std::uint64_t{1} << 40) * kPerInputByte;
    }
    return static_cast<std::size_t>(std::min<std::uint64_t>(budget, std::numeric_limits<std::size_t>::max()));
}

// The first input becomes the output document. Every later input is read
// (ahead, on threads of its own, while the one before is written), joined
// (pages, outline, names, form, layers), written from its own objects and let
// go; what the output's own structures need of it, they hold as stand-ins.
// The output's structures and the first input's objects are written last.
class Merger {
  public:
    Merger(const WriteRequest& request, const platform::StackPlan& stacks,
           std::optional<std::size_t>& inputBeingRead, const platform::MemoryLimit& limit)
        : request_(request), stacks_(stacks), inputBeingRead_(inputBeingRead), limit_(limit) {}

    MergeStats run();

  private:
    void openBase();
    void mergeLater(std::size_t index, InputDocument& input);
    std::vector<QPDFObjectHandle> pickPages(QPDF& pdf, const std::vector<QPDFObjectHandle>& pages,
                                            std::size_t input) const;
    void finishAndWrite();
    // qpdf may read on without an object it had no memory for; the merge
    // then fails all the same, about the input being read.
    void failIfMemoryRanShort() const {
        if (limit_.exceeded()) {
            throw std::bad_alloc();
        }
    }

    const WriteRequest& request_;
    const platform::StackPlan& stacks_;           // the reading threads' count and stacks
    std::optional<std::size_t>& inputBeingRead_;  // which input a failure now concerns
    const platform::MemoryLimit& limit_;
    InputDocument base_;
    QPDF* pdf_ = nullptr;
    bool pdf20_ = false;
    std::optional<OutputEncryption> encryption_;
    std::unique_ptr<ObjectWriter> writer_;
    std::optional<DocumentJoin> join_;
    ConformanceClaims claims_;
};

MergeStats Merger::run() {
    const std::size_t count = request_.inputs.size();
    // The reading threads start before the first input is opened, so even a
    // single later input is read while the first is: faster, and the peak
    // memory is the same, since the first input is held to the end anyway.
    std::vector<std::string> later(request_.inputs.begin() + 1, request_.inputs.end());
    std::vector<std::string> laterPasswords;
    if (request_.passwords.size() > 1) {
        laterPasswords.assign(request_.passwords.begin() + 1, request_.passwords.end());
    }
    ReadAhead reader(std::move(later), stacks_.stackBytes, stacks_.helpers, std::move(laterPasswords));
    MergeStats stats;
    const auto merged = [&](std::size_t done) {
        if (request_.onInputMerged) {
            request_.onInputMerged(done, static_cast<std::int64_t>(join_->pageCount()));
        }
    };
    try {
        inputBeingRead_ = 0;
        openBase();
        stats.inputPages.push_back(static_cast<std::int64_t>(join_->pageCount()));
        failIfMemoryRanShort();
        merged(1);
        for (std::size_t i = 1; i < count; ++i) {
            inputBeingRead_ = i;
            InputDocument input = reader.next();
            input.pages = pickPages(*input.pdf, input.pages, i);
            mergeLater(i, input);
            stats.inputPages.push_back(static_cast<std::int64_t>(input.pages.size()));
            if (repairedWhileRead(*input.pdf)) {
                stats.repairedInputs.push_back(i);
            }
            reader.release(std::move(input));
            failIfMemoryRanShort();
            merged(i + 1);
        }
        inputBeingRead_.reset();
        if (request_.pageOrder.collate) {
            join_->collate(stats.inputPages);
        }
        finishAndWrite();
    } catch (const std::bad_alloc&) {
        if (const std::optional<std::size_t> ranShort = reader.inputThatRanShort()) {
            inputBeingRead_ = 1 + *ranShort;
        }
        throw;
    }
    // The first input's objects are read until the very end.
    if (repairedWhileRead(*pdf_)) {
        stats.repairedInputs.insert(stats.repairedInputs.begin(), 0);
    }
    stats.pageCount = static_cast<std::int64_t>(join_->pageCount());
    stats.bytesWritten = writer_->bytesWritten();
    stats.sharedObjects = writer_->sharing().objects;
    stats.sharedBytes = writer_->sharing().bytes;
    stats.claimChanges = claims_.changes();
    return stats;
}

void Merger::openBase() {
    const std::string& path = request_.inputs.front();
    base_ = readInput(path, request_.passwords.empty() ? std::string() : request_.passwords.front());
    pdf_ = base_.pdf.get();
    QPDF& pdf = *pdf_;
    pdf20_ = isPdf20(pdf);
    encryption_ = OutputEncryption::of(pdf);
    claims_.ofFirstInput(pdf, encryption_.has_value());
    OutputLayout layout;
    layout.pdf20 = pdf20_;
    layout.classicXrefTable =
        (encryption_ && usesClassicXrefTable(*base_.source)) || claims_.needsClassicXrefTable();
    layout.encryption = encryption_ ? &*encryption_ : nullptr;
    writer_ = std::make_unique<ObjectWriter>(request_.out, layout);
    writer_->begin();
    if (request_.copyFromInputBytes && base_.index) {
        writer_->copyFromBytes(pdf, base_.index);
    }
    join_.emplace(pdf, path, pickPages(pdf, base_.pages, 0));
}

void Merger::mergeLater(std::size_t index, InputDocument& input) {
    const std::string& path = request_.inputs[index];
    QPDF& later = *input.pdf;
    if (!pdf20_ && isPdf20(later)) {
        throw MergeFailure{Failure(kPdf20Text)};
    }
    InputBridge bridge(*writer_, *pdf_, later);
    if (request_.copyFromInputBytes && input.index) {
        writer_->copyFromBytes(later, input.index);
    }
    const std::vector<bool> tagged = taggedPages(input.pages);
    join_->addLater(bridge, path, input.pages, request_.copyFromInputBytes ? input.index.get() : nullptr);
    claims_.ofLaterInput(index, later, input.pages, tagged, pdf_->getRoot());
    writer_->writeReached(later);
    writer_->forget(later);
    checkInputUnchanged(input);
}

// The pages that the request picks of an input, all of them when it picks none.
std::vector<QPDFObjectHandle> Merger::pickPages(QPDF& pdf, const std::vector<QPDFObjectHandle>& pages,
                                                std::size_t input) const {
    const PageRanges* ranges = request_.pageOrder.rangesOf(input);
    return ranges ? selectPages(pdf, pages, *ranges) : pages;
}

void Merger::finishAndWrite() {
    QPDF& pdf = *pdf_;
    join_->finish();
    const DocumentIdentifier identifier =
        writeDocumentInformation(pdf, request_.timeOfWriting, pdf20_, base_.source->size(),
                                 encryption_ ? encryption_->identifierOfKey() : std::optional<std::string>());
    QPDFObjectHandle root = pdf.getRoot();
    claims_.writeMetadata(pdf, *writer_, !pdf20_);
    if (encryption_) {
        encryption_->declareExtension(root, pdf20_);
    }
    QPDFObjectHandle info = pdf.getTrailer().getKey("/Info");
    if (info.isDictionary() && !info.isIndirect()) {
        info = makeIndirect(pdf, info);
    }
    for (const auto& holder : join_->destinationNameHolders()) {
        writer_->writeStringsInHex(holder);
    }
    writer_->keepOutsideObjectStreams(root);
    writer_->numberOf(root);
    if (info.isDictionary()) {
        writer_->keepOutsideObjectStreams(info);
        writer_->numberOf(info);
    }
    inputBeingRead_ = 0;  // the first input's objects are read as they are written
    writer_->writeReached(pdf);
    checkInputUnchanged(base_);
    inputBeingRead_.reset();
    writer_->finish({root, info, identifier.firstId, identifier.newId});
    if (writer_->failure() != 0) {
        const Failure refused = platform::osFailure("write", request_.outDescription, writer_->failure());
        throw MergeFailure{Failure(refused.text(), FailureKind::Output)};
    }
}

// `outOfMemoryText` is said when memory runs out: made before, since when
// the address space runs out (not the limit), even a failure's text may find
// none, and a new thread's first allocation is the one most likely to fail.
Outcome<MergeStats> mergeOnThisThread(const WriteRequest& request, const platform::StackPlan& stacks,
                                      std::string& outOfMemoryText) {
    std::optional<std::size_t> inputBeingRead;
    const auto failure = [&inputBeingRead](Failure f) -> Outcome<MergeStats> {
        if (inputBeingRead) {
            // Out of memory and a refused password stay that, about the input being merged.
            f = f.is(FailureKind::Memory) || f.is(FailureKind::Password)
                    ? Failure(f.text(), f.kind(), *inputBeingRead)
                    : aboutInput(f, *inputBeingRead);
        }
        return {{}, std::move(f)};
    };
    try {
        platform::MemoryLimit limit(memoryBudget(request), platform::machineMemoryBound());
        Merger merger(request, stacks, inputBeingRead, limit);
        MergeStats stats = merger.run();
        if (limit.exceeded()) {
            // qpdf read on without an object it had no memory for.
            throw std::bad_alloc();
        }
        return {stats, std::nullopt};
    } catch (const std::bad_alloc&) {
        // Out of memory stays that, about the input being merged.
        return {{}, Failure(std::move(outOfMemoryText), FailureKind::Memory, inputBeingRead)};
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
    // The merge thread, and the reading threads when later inputs are read ahead.
    const platform::StackPlan stacks = platform::planStacks(
        kMergeStackBytes, kLeastStackBytes, ReadAhead::lanesFor(request.inputs.size() - 1),
        platform::addressSpaceLeft(), platform::machineMemoryBound());
    std::string outOfMemoryText = [] {
        try {
            throw std::bad_alloc();
        } catch (...) {
            return failureOfCaughtException().text();
        }
    }();
    Outcome<MergeStats> result;
    platform::runWithStack(stacks.stackBytes,
                           [&] { result = mergeOnThisThread(request, stacks, outOfMemoryText); });
    return result;
}

}  // namespace folimo::pdf
