#pragma once
// The pages of an input: its page tree, walked by our own rules, and the
// flat tree that qpdf is then given to see.

#include <qpdf/QPDF.hh>
#include <qpdf/QPDFObjectHandle.hh>

#include <cstddef>
#include <functional>
#include <optional>
#include <vector>

namespace folimo::pdf {

struct InputPages {
    std::vector<QPDFObjectHandle> pages;  // page dictionaries, in order
    long long declaredCount = -1;         // the tree root's /Count; -1 when it has none
    std::optional<QPDFObjGen> damaged;    // a node or page of the tree that could not be read
    long long notPages = 0;               // kids that are neither a page nor a node
    long long realPages = 0;              // of `pages`, those that isRealPage took before the walk typed them
};

// Reads again an object of the page tree that qpdf read as null: the object,
// a null handle when null is right, nothing when it cannot be read.
using RereadObject = std::function<std::optional<QPDFObjectHandle>(QPDFObjGen)>;

// The document's pages in order, found by our own walk of its page tree:
// iterative (any depth), each inner node visited once (cycles and shared
// nodes end quietly), entries that are not dictionaries skipped. The
// attributes a page inherits (resources, boxes, rotation) are put on the page,
// a page met twice becomes a copy of its own, and the catalog's /Pages is then
// replaced by one flat node over these pages: qpdf's own page functions,
// which recurse and accept any kind of kid, then only see that flat tree.
// A reference that qpdf reads as null is given to `reread` when there is one,
// a kid that qpdf reads as neither null nor a dictionary to `findDictionary`.
InputPages flattenPageTree(QPDF& pdf, const RereadObject& reread = nullptr,
                           const RereadObject& findDictionary = nullptr);

// Whether `page` is a page dictionary by its own word: typed /Page, or
// untyped with a content or a media box. flattenPageTree takes any
// dictionary among the kids as a page; when readings are compared, only
// these count.
bool isRealPage(QPDFObjectHandle page);

// The real pages below `root` (a node or a page), each counted once,
// without changing anything.
long long countRealPages(QPDFObjectHandle root);

// Whether `node` is the root of a page tree, as a catalog would name it: a
// node typed /Pages with no node above it.
bool isTreeRoot(QPDFObjectHandle node);

// Whether `objects` of the document hold page dictionaries that `reached` does not.
bool hasUnreachablePages(QPDF& pdf, const std::vector<QPDFObjectHandle>& reached,
                         const std::vector<QPDFObjGen>& objects);

// Replaces the catalog's /Pages with one new node over `pages`, points the
// /Parent of each at it and has qpdf see that tree: the flat tree
// flattenPageTree leaves, made again after another tree was tried.
void setFlatPageTree(QPDF& pdf, std::vector<QPDFObjectHandle>& pages);

}  // namespace folimo::pdf
