/*
 * Flattens outlines and name trees into vectors and writes such vectors back as linked PDF
 * objects. An outline becomes nodes that refer to their children by index; relinkOutline then
 * derives the links between the items from those indexes alone, so whatever collectOutline left
 * out is no longer linked. Name trees go through a list of key and value pairs: collectNameTree
 * gives them in the order it meets them, while buildNameTree relies on sorted keys, so a caller
 * has to sort in between.
 */
#include "pdf/document_walks.h"

#include <algorithm>
#include <set>
#include <unordered_set>

namespace folimo::pdf {

namespace {

// Puts the object number above the 16 low bits for the generation: object 5, generation 1 gives
// 327680 ^ 1 = 327681 before hashing. A collision costs only time, since the set still compares
// the full ids.
struct ObjGenHash {
    std::size_t operator()(const QPDFObjGen& og) const {
        return std::hash<long long>()((static_cast<long long>(og.getObj()) << 16) ^ og.getGen());
    }
};

}  // namespace

bool isDocumentStructure(QPDFObjectHandle object) {
    if (!object.isDictionary()) {
        return false;
    }
    QPDFObjectHandle type = object.getKey("/Type");
    return type.isNameAndEquals("/Page") || type.isNameAndEquals("/Pages") ||
           type.isNameAndEquals("/Catalog");
}

OutlineTree collectOutline(QPDFObjectHandle outline) {
    OutlineTree tree;
    // Node 0 is there even when the outline is no dictionary, so callers may index it without a
    // check.
    tree.nodes.push_back({outline, {}});
    if (!outline.isDictionary()) {
        return tree;
    }
    std::unordered_set<QPDFObjGen, ObjGenHash> seen;
    // An item that points back to the outline dictionary then ends its chain like any repeated
    // item.
    if (outline.isIndirect()) {
        seen.insert(outline.getObjGen());
    }
    // (node, depth) still to expand
    std::vector<std::pair<std::size_t, int>> pending{{0, 0}};
    while (!pending.empty()) {
        // Taken by value, since pop_back destroys the entry. The last item found is expanded
        // first, so node indexes do not follow document order below the first level; the order of
        // siblings is the one in `children`.
        auto [node, depth] = pending.back();
        pending.pop_back();
        // An item at the limit stays in the tree as a leaf; only what hangs below it is dropped.
        if (depth >= kMaxOutlineDepth) {
            continue;
        }
        QPDFObjectHandle child = tree.nodes[node].item.getKey("/First");
        while (child.isDictionary() && tree.nodes.size() < kMaxOutlineItems) {
            // The insert both tests and marks. It comes before the structure check so that pages
            // linked in a ring through /Next end the loop too.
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
            // This may reallocate the vector, so the code keeps indexes and looks the parent up
            // again instead of holding a reference to it.
            tree.nodes.push_back({child, {}});
            tree.nodes[node].children.push_back(index);
            pending.emplace_back(index, depth + 1);
            child = child.getKey("/Next");
        }
    }
    return tree;
}

void relinkOutline(QPDF& pdf, OutlineTree& tree) {
    // All items become indirect before the first link is written, because the links run both ways
    // and have to be references to objects that are already final.
    for (auto& node : tree.nodes) {
        if (!node.item.isIndirect()) {
            node.item = pdf.makeIndirectObject(node.item);
        }
    }
    for (auto& node : tree.nodes) {
        QPDFObjectHandle item = node.item;
        if (node.children.empty()) {
            if (!item.isDictionary()) {
                continue;
            }
            // Old links left here would bring back items that the walk rejected.
            item.removeKey("/First");
            item.removeKey("/Last");
            item.removeKey("/Count");
            continue;
        }
        if (item.isDictionary()) {  // not a stand-in for an item of another document
            item.replaceKey("/First", tree.nodes[node.children.front()].item);
            item.replaceKey("/Last", tree.nodes[node.children.back()].item);
        }
        // With children 3, 7 and 9, item 7 gets /Prev 3 and /Next 9, while 3 loses /Prev and 9
        // loses /Next.
        for (std::size_t i = 0; i < node.children.size(); ++i) {
            QPDFObjectHandle child = tree.nodes[node.children[i]].item;
            child.replaceKey("/Parent", item);
            if (i == 0) {
                child.removeKey("/Prev");
            } else {
                child.replaceKey("/Prev", tree.nodes[node.children[i - 1]].item);
            }
            if (i + 1 == node.children.size()) {
                child.removeKey("/Next");
            } else {
                child.replaceKey("/Next", tree.nodes[node.children[i + 1]].item);
            }
        }
    }
}

// Three children with /Count 4, /Count -2 and none give 3 + 4 = 7: a negative count marks a closed
// item, whose descendants do not show. The children's counts are read as stored, so when several
// levels are computed the deepest must come first.
long long openCount(const OutlineTree& tree, std::size_t node) {
    constexpr long long kCap = 1LL << 40;  // absurd counts must not overflow the sum
    long long count = 0;
    for (std::size_t child : tree.nodes[node].children) {
        count += 1;
        QPDFObjectHandle item = tree.nodes[child].item;
        QPDFObjectHandle c = item.getKey("/Count");
        if (c.isInteger() && c.getIntValue() > 0) {
            // Capped one by one, a million children add up to about 2^60 at most, which still fits
            // a long long.
            count += std::min(c.getIntValue(), kCap);
        }
    }
    return std::min(count, kCap);
}

std::vector<std::pair<std::string, QPDFObjectHandle>> collectNameTree(QPDFObjectHandle root) {
    constexpr std::size_t kMaxNodes = 1000000;
    std::vector<std::pair<std::string, QPDFObjectHandle>> entries;
    std::set<std::string> keys;
    std::unordered_set<QPDFObjGen, ObjGenHash> seen;
    std::vector<QPDFObjectHandle> pending{root};
    std::size_t visited = 0;
    while (!pending.empty() && visited < kMaxNodes) {
        QPDFObjectHandle node = pending.back();
        pending.pop_back();
        ++visited;
        // Direct nodes have no object id to remember; they count towards the node limit like the
        // others.
        if (!node.isDictionary() || (node.isIndirect() && !seen.insert(node.getObjGen()).second)) {
            continue;
        }
        QPDFObjectHandle names = node.getKey("/Names");
        if (names.isArray()) {
            const int n = names.getArrayNItems();
            // A last key without a value is dropped: five elements give the pairs at 0 and 2.
            for (int i = 0; i + 1 < n; i += 2) {
                QPDFObjectHandle key = names.getArrayItem(i);
                if (key.isString() && keys.insert(key.getStringValue()).second) {
                    entries.emplace_back(key.getStringValue(), names.getArrayItem(i + 1));
                }
            }
        }
        QPDFObjectHandle kids = node.getKey("/Kids");
        if (kids.isArray()) {
            // Reversed onto the stack so that kids are visited in order.
            for (int i = kids.getArrayNItems() - 1; i >= 0; --i) {
                pending.push_back(kids.getArrayItem(i));
            }
        }
    }
    return entries;
}

QPDFObjectHandle buildNameTree(QPDF& pdf,
                               const std::vector<std::pair<std::string, QPDFObjectHandle>>& entries) {
    constexpr std::size_t kLeafSize = 128;
    auto leaf = [&](std::size_t from, std::size_t to) {
        QPDFObjectHandle names = QPDFObjectHandle::newArray();
        for (std::size_t i = from; i < to; ++i) {
            names.appendItem(QPDFObjectHandle::newString(entries[i].first));
            names.appendItem(entries[i].second);
        }
        QPDFObjectHandle node = QPDFObjectHandle::newDictionary();
        node.replaceKey("/Names", names);
        return node;
    };
    // Up to 128 entries fit in the root itself, which carries no /Limits. An empty list gives a
    // root with an empty /Names array.
    if (entries.size() <= kLeafSize) {
        return pdf.makeIndirectObject(leaf(0, entries.size()));
    }
    QPDFObjectHandle kids = QPDFObjectHandle::newArray();
    // 300 entries become leaves of 128, 128 and 44 under one root.
    for (std::size_t from = 0; from < entries.size(); from += kLeafSize) {
        const std::size_t to = std::min(entries.size(), from + kLeafSize);
        QPDFObjectHandle node = leaf(from, to);
        QPDFObjectHandle limits = QPDFObjectHandle::newArray();
        // Readers choose a leaf by its least and greatest key; first and last are those only
        // because the entries are sorted.
        limits.appendItem(QPDFObjectHandle::newString(entries[from].first));
        limits.appendItem(QPDFObjectHandle::newString(entries[to - 1].first));
        node.replaceKey("/Limits", limits);
        kids.appendItem(pdf.makeIndirectObject(node));
    }
    QPDFObjectHandle root = QPDFObjectHandle::newDictionary();
    root.replaceKey("/Kids", kids);
    return pdf.makeIndirectObject(root);
}

}  // namespace folimo::pdf
