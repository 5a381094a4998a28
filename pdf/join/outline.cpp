#include "pdf/join/outline.h"
#include "pdf/base/new_objects.h"

#include <qpdf/QUtil.hh>

#include <algorithm>
#include <unordered_set>
#include <utility>

#include "pdf/base/object_access.h"
#include "pdf/join/input_bridge.h"
#include "platform/paths.h"

namespace folimo::pdf {

namespace {

// More items than any real outline holds (ten bookmarks a page for a book of
// 100,000 pages); a hostile outline's items beyond it are left out, so that
// collecting one takes a bounded time and memory whatever the file links.
constexpr std::size_t kMaxOutlineItems = 1000000;
// Counts are taken at most this large: far above any real outline, and the
// counts of kMaxOutlineItems items still add up to less than 2^63, so that
// absurd counts cannot overflow a sum.
constexpr long long kCountCap = 1LL << 40;

// The list of children of `parent`: an item's, or the outline's top level.
constexpr std::size_t kTop = static_cast<std::size_t>(-1);

std::vector<std::size_t>& childrenOf(OutlineTree& tree, std::size_t parent) {
    return parent == kTop ? tree.top : tree.nodes[parent].children;
}

// Sets /Parent, /Prev, /Next, /First and /Last of every item from the tree,
// so that the written outline is a clean chain; the top-level items get
// `parent`. Items without children lose /First, /Last and /Count. Every item
// is made indirect in `pdf` when it is not.
void linkItems(QPDF& pdf, OutlineTree& tree, QPDFObjectHandle parent) {
    for (auto& node : tree.nodes) {
        if (!node.item.isIndirect()) {
            node.item = makeIndirect(pdf, node.item);
        }
    }
    const auto linkChildren = [&tree](QPDFObjectHandle item, const std::vector<std::size_t>& children) {
        for (std::size_t i = 0; i < children.size(); ++i) {
            QPDFObjectHandle child = tree.nodes[children[i]].item;
            child.replaceKey("/Parent", item);
            if (i == 0) {
                child.removeKey("/Prev");
            } else {
                child.replaceKey("/Prev", tree.nodes[children[i - 1]].item);
            }
            if (i + 1 == children.size()) {
                child.removeKey("/Next");
            } else {
                child.replaceKey("/Next", tree.nodes[children[i + 1]].item);
            }
        }
    };
    linkChildren(parent, tree.top);
    for (auto& node : tree.nodes) {
        QPDFObjectHandle item = node.item;
        if (!item.isDictionary()) {
            continue;
        }
        if (node.children.empty()) {
            item.removeKey("/First");
            item.removeKey("/Last");
            item.removeKey("/Count");
            continue;
        }
        item.replaceKey("/First", tree.nodes[node.children.front()].item);
        item.replaceKey("/Last", tree.nodes[node.children.back()].item);
        linkChildren(item, node.children);
    }
}

// Number of visible descendants that an open bookmark over the outline's top
// level shows: the items plus the positive counts among them.
long long openCount(const OutlineTree& tree) {
    long long count = 0;
    for (std::size_t child : tree.top) {
        count += 1;
        QPDFObjectHandle item = tree.nodes[child].item;
        QPDFObjectHandle c = item.getKey("/Count");
        if (c.isInteger() && c.getIntValue() > 0) {
            count += std::min(c.getIntValue(), kCountCap);
        }
    }
    return std::min(count, kCountCap);
}

// A new bookmark item in `output`, titled after the input at `path`; its
// destination, the input's first page in the output (null when it has
// none), is added to the output's destinations under a name not taken yet.
InputBookmark makeBookmark(QPDF& output, const std::string& path, QPDFObjectHandle firstPage,
                           OutputNames& names) {
    InputBookmark bookmark;
    bookmark.title = platform::lastElement(path);
    bookmark.item = makeIndirect(output, QPDFObjectHandle::newDictionary());
    // QUtil's conversion starts with the byte order mark FE FF.
    bookmark.item.replaceKey("/Title", QPDFObjectHandle::newString(QUtil::utf8_to_utf16(bookmark.title)));
    if (!firstPage.isNull()) {
        bookmark.destName = names.taken["/Dests"].claim(bookmark.title);
        QPDFObjectHandle target = QPDFObjectHandle::newArray();
        target.appendItem(firstPage);
        target.appendItem(QPDFObjectHandle::newName("/Fit"));
        names.add("/Dests", bookmark.destName, target);
        bookmark.item.replaceKey("/Dest", QPDFObjectHandle::newString(bookmark.destName));
    }
    return bookmark;
}

void setCount(InputBookmark& bookmark, long long count) {
    bookmark.count = count;
    if (count != 0) {
        bookmark.item.replaceKey("/Count", QPDFObjectHandle::newInteger(count));
    }
}

}  // namespace

OutlineTree collectOutline(QPDFObjectHandle outline) {
    OutlineTree tree;
    if (!outline.isDictionary()) {
        return tree;
    }
    std::unordered_set<QPDFObjGen, ObjGenHash> seen;
    if (outline.isIndirect()) {
        seen.insert(outline.getObjGen());
    }
    // (item or kTop, depth) still to expand
    std::vector<std::pair<std::size_t, int>> pending{{kTop, 0}};
    while (!pending.empty()) {
        auto [parent, depth] = pending.back();
        pending.pop_back();
        if (depth >= kMaxNesting) {
            continue;
        }
        QPDFObjectHandle child = (parent == kTop ? outline : tree.nodes[parent].item).getKey("/First");
        while (child.isDictionary() && tree.nodes.size() < kMaxOutlineItems) {
            if (child.isIndirect() && !seen.insert(child.getObjGen()).second) {
                break;
            }
            if (isDocumentStructure(child)) {
                // Broken: an item that is a page or the catalog stays out of
                // the outline, so that nothing links it into the outline chain.
                child = child.getKey("/Next");
                continue;
            }
            const std::size_t index = tree.nodes.size();
            tree.nodes.push_back({child, {}});
            childrenOf(tree, parent).push_back(index);
            pending.emplace_back(index, depth + 1);
            child = child.getKey("/Next");
        }
    }
    return tree;
}

InputBookmark firstInputBookmark(QPDF& output, const std::string& path, QPDFObjectHandle firstPage,
                                 OutputNames& names) {
    QPDFObjectHandle catalog = output.getRoot();
    QPDFObjectHandle own = catalog.getKey("/Outlines");
    OutlineTree outline = collectOutline(own);
    InputBookmark bookmark = makeBookmark(output, path, firstPage, names);
    if (!outline.top.empty()) {
        QPDFObjectHandle ownCount = key(own, "/Count");
        long long count = ownCount.isInteger() ? ownCount.getIntValue() : 0;
        count = std::clamp(count, -kCountCap, kCountCap);
        const long long topLevel = static_cast<long long>(outline.top.size());
        setCount(bookmark, -(count != 0 ? (count < 0 ? -count : count) : topLevel));
        linkItems(output, outline, bookmark.item);
        bookmark.item.replaceKey("/First", outline.nodes[outline.top.front()].item);
        bookmark.item.replaceKey("/Last", outline.nodes[outline.top.back()].item);
    }
    catalog.removeKey("/Outlines");
    return bookmark;
}

InputBookmark laterInputBookmark(InputBridge& bridge, const std::string& path, QPDFObjectHandle firstPage,
                                 OutlineTree& outline, OutputNames& names) {
    InputBookmark bookmark = makeBookmark(bridge.output(), path, firstPage, names);
    if (!outline.top.empty()) {
        setCount(bookmark, openCount(outline));
        linkItems(bridge.input(), outline, bridge.toInput(bookmark.item));
        bookmark.item.replaceKey("/First", bridge.toOutput(outline.nodes[outline.top.front()].item));
        bookmark.item.replaceKey("/Last", bridge.toOutput(outline.nodes[outline.top.back()].item));
    }
    return bookmark;
}

void writeOutline(QPDF& output, const std::vector<InputBookmark>& bookmarks) {
    QPDFObjectHandle outline = makeIndirect(output, QPDFObjectHandle::newDictionary());
    outline.replaceKey("/Type", QPDFObjectHandle::newName("/Outlines"));
    long long total = 0;
    for (std::size_t i = 0; i < bookmarks.size(); ++i) {
        QPDFObjectHandle item = bookmarks[i].item;
        total += 1 + (i == 0 ? 0 : std::max(0LL, bookmarks[i].count));
        item.replaceKey("/Parent", outline);
        if (i > 0) {
            item.replaceKey("/Prev", bookmarks[i - 1].item);
        }
        if (i + 1 < bookmarks.size()) {
            item.replaceKey("/Next", bookmarks[i + 1].item);
        }
    }
    outline.replaceKey("/First", bookmarks.front().item);
    outline.replaceKey("/Last", bookmarks.back().item);
    outline.replaceKey("/Count", QPDFObjectHandle::newInteger(total));
    output.getRoot().replaceKey("/Outlines", outline);
}

}  // namespace folimo::pdf
