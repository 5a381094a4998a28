#pragma once
// The outline of the merged document: one bookmark per input, titled with
// the input's file name (UTF-16BE with byte order mark) and pointing at a
// named destination of the input's first page with /Fit, over that input's
// own bookmarks.

#include <qpdf/QPDF.hh>
#include <qpdf/QPDFObjectHandle.hh>

#include <cstddef>
#include <string>
#include <vector>

#include "pdf/join/name_trees.h"

namespace folimo::pdf {

class InputBridge;

// An input's outline as a tree of items, found through /First and /Next only
// (a missing /Last is fine). The walk is iterative, visits each indirect
// object once and stops at fixed limits: an item seen before ends its chain,
// an item that is document structure is left out.
struct OutlineTree {
    struct Node {
        QPDFObjectHandle item;
        std::vector<std::size_t> children;
    };
    std::vector<std::size_t> top;  // the outline's top-level items
    std::vector<Node> nodes;
};

OutlineTree collectOutline(QPDFObjectHandle outline);

// An input's bookmark points at the input's first page in the output (null:
// the input has none) through a destination added to the output's under a
// name not taken yet.
struct InputBookmark {
    std::string title;
    std::string destName;   // empty: the input has no pages
    long long count = 0;    // 0: no /Count
    QPDFObjectHandle item;  // in the output, the input's own bookmarks linked below it
};

// The first input's bookmark, closed (keeping the magnitude of its own
// outline's /Count), over the outline of `output`'s catalog, which it takes:
// the catalog's /Outlines goes until writeOutline.
InputBookmark firstInputBookmark(QPDF& output, const std::string& path, QPDFObjectHandle firstPage,
                                 OutputNames& names);

// A later input's bookmark, open and counting its visible descendants, over
// `outline`, the input's; its items are linked below it in the input, where
// they stay and are written from.
InputBookmark laterInputBookmark(InputBridge& bridge, const std::string& path, QPDFObjectHandle firstPage,
                                 OutlineTree& outline, OutputNames& names);

// Replaces the catalog's /Outlines with one made of `bookmarks`, not empty.
void writeOutline(QPDF& output, const std::vector<InputBookmark>& bookmarks);

}  // namespace folimo::pdf
