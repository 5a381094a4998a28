#pragma once
// Copies everything the merge takes from a later input into the output in
// one call. qpdf's copier replaces a reference to a page that it does not
// copy in the same call by null, and never copies an object twice; copying
// pages, bookmarks, names and form at different moments therefore cuts the
// links between them (a link to a later page, a bookmark sharing its action
// with a link). One call over all of them keeps every reference.

#include <qpdf/QPDF.hh>
#include <qpdf/QPDFObjectHandle.hh>

#include <cstddef>
#include <vector>

namespace folimo::pdf {

// qpdf's copier recurses once per level of nesting; a document nested
// deeper than this (a chain of tens of thousands of objects) is refused
// instead of overflowing the stack. The merge runs on a stack large enough
// for this depth (see kMergeStackBytes).
inline constexpr std::size_t kMaxCopyDepth = 50000;
inline constexpr std::size_t kMergeStackBytes = sizeof(void*) > 4 ? 256u << 20 : 64u << 20;

class CopyBatch {
  public:
    CopyBatch(QPDF& output, QPDF& input) : output_(output), input_(input) {}

    // The input's pages, in order; their copies are the output's pages.
    // Their /Parent is dropped (the output has a page tree of its own).
    void addPages(const std::vector<QPDFObjectHandle>& pages);

    // Registers an object of the input (or a direct value); returns the
    // slot by which its copy is read back.
    std::size_t add(QPDFObjectHandle object);

    // Copies all that was registered. Objects the input holds that nothing
    // registered reaches are not copied. Throws MergeFailure when the objects
    // nest deeper than kMaxCopyDepth.
    void copy();

    QPDFObjectHandle copyOf(std::size_t slot) const { return copies_.at(slot); }
    const std::vector<QPDFObjectHandle>& copiedPages() const { return copiedPages_; }

  private:
    QPDF& output_;
    QPDF& input_;
    std::vector<QPDFObjectHandle> pages_;
    std::vector<QPDFObjectHandle> others_;
    std::vector<QPDFObjectHandle> copies_;
    std::vector<QPDFObjectHandle> copiedPages_;
};

}  // namespace folimo::pdf
