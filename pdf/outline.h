#pragma once
// The outline of the merged document: one bookmark per input, titled with
// the input's file name (UTF-16BE with byte order mark) and pointing at a
// named destination of the input's first page with /Fit, over that input's
// own bookmarks.

#include <qpdf/QPDF.hh>
#include <qpdf/QPDFObjectHandle.hh>

#include <string>
#include <vector>

#include "pdf/document_walks.h"
#include "pdf/name_trees.h"

namespace folimo::pdf {

struct InputBookmark {
    std::string title;
    std::string destName;  // empty: the input has no pages
    OutlineTree children;  // node 0 is unused; its children are the input's top-level items
    long long count = 0;   // 0: no /Count
    // A later input's: made ahead, its children linked in their own document.
    QPDFObjectHandle item;
    bool childrenLinked = false;
};

// The bookmark of the input at `path` whose first page in the output is
// `firstPage` (null when it has none); its destination is added to the
// output's destinations under a name not taken yet. The first input's bookmark is closed and keeps
// the magnitude of its own outline's `outlineCount`; a later input's is open
// and counts its visible descendants.
InputBookmark makeBookmark(const std::string& path, QPDFObjectHandle firstPage, OutlineTree children,
                           bool first, QPDFObjectHandle outlineCount, OutputNames& names);

// Replaces the catalog's /Outlines with one made of `bookmarks`, not empty.
void writeOutline(QPDF& output, std::vector<InputBookmark>& bookmarks);

}  // namespace folimo::pdf
