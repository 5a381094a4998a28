#pragma once
// Pages of the inputs and the page tree of the merged document.

#include <qpdf/QPDF.hh>
#include <qpdf/QPDFObjectHandle.hh>

#include <vector>

namespace folimo::pdf {

// The document's pages in order, with the attributes they inherit from the
// page tree (resources, boxes, rotation) put on each page, so that they keep
// their effect in any other tree.
std::vector<QPDFObjectHandle> pagesWithOwnAttributes(QPDF& pdf);

// Replaces the catalog's /Pages with one node over `pages`, all of the
// output, and points every page's /Parent at it.
void writePageTree(QPDF& output, std::vector<QPDFObjectHandle>& pages);

}  // namespace folimo::pdf
