#pragma once
// Walks over the linked structures of a document that may be damaged:
// outlines and name trees. Every walk is iterative, visits each indirect
// object once and stops at fixed limits, so cycles, absurd lengths and deep
// nesting end quietly instead of hanging or exhausting the stack.

#include <qpdf/QPDF.hh>
#include <qpdf/QPDFObjectHandle.hh>

#include <cstddef>
#include <string>
#include <utility>
#include <vector>

namespace folimo::pdf {

inline constexpr int kMaxOutlineDepth = 1000;
inline constexpr std::size_t kMaxOutlineItems = 1000000;

// A page, a page-tree node or the catalog: objects that a bookmark or a form
// field must never be, since making it one would link it into the page tree.
bool isDocumentStructure(QPDFObjectHandle object);

// An outline as a tree of items; node 0 is the outline dictionary itself.
// Items are found through /First and /Next only (a missing /Last is fine);
// an item seen before ends its chain; an item that is document structure is
// left out.
struct OutlineTree {
    struct Node {
        QPDFObjectHandle item;
        std::vector<std::size_t> children;
    };
    std::vector<Node> nodes;
};

OutlineTree collectOutline(QPDFObjectHandle outline);

// Sets /Parent, /Prev, /Next, /First and /Last of every item below `node`
// from the tree, so that the written outline is a clean chain. Items without
// children lose /First, /Last and /Count. Every item is made indirect in `pdf`
// when it is not.
void relinkOutline(QPDF& pdf, OutlineTree& tree);

// Number of visible descendants that an open item with these children
// shows: the children plus the positive counts among them.
long long openCount(const OutlineTree& tree, std::size_t node);

// The entries of a name tree in tree order; keys that are not strings are
// skipped, a key seen twice keeps its first value.
std::vector<std::pair<std::string, QPDFObjectHandle>> collectNameTree(QPDFObjectHandle root);

// A new name tree (indirect) in `pdf` holding `entries`, which are sorted by key.
QPDFObjectHandle buildNameTree(QPDF& pdf,
                               const std::vector<std::pair<std::string, QPDFObjectHandle>>& entries);

}  // namespace folimo::pdf
