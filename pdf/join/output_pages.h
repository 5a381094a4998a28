#pragma once
// The merged document's page tree: one node over the pages of every input,
// in order, each input's pages flattened by reading (read/page_trees.h).

#include <qpdf/QPDF.hh>
#include <qpdf/QPDFObjectHandle.hh>

#include <cstddef>
#include <vector>

namespace folimo::pdf {

class InputBridge;

class OutputPages {
  public:
    // Starts with the first input's pages; the node is made in `output` now,
    // so that the later inputs' pages can name it as their /Parent.
    OutputPages(QPDF& output, std::vector<QPDFObjectHandle> firstPages);

    // A later input's pages join the tree, as stand-ins in the output and
    // with the node as their /Parent in the input; gives the first of them
    // in the output, null when there is none.
    QPDFObjectHandle append(InputBridge& bridge, const std::vector<QPDFObjectHandle>& pages);

    std::size_t count() const { return pages_.size(); }

    // Replaces the output catalog's /Pages with the node over every page and
    // points the /Parent of the first input's pages at it.
    void write(QPDF& output);

  private:
    QPDFObjectHandle node_;
    std::vector<QPDFObjectHandle> pages_;  // the first input's pages, then stand-ins for the others'
};

}  // namespace folimo::pdf
