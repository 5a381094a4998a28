#include "pdf/read/page_trees.h"
#include "pdf/base/new_objects.h"

#include <array>
#include <set>
#include <utility>

#include "pdf/base/object_access.h"

namespace folimo::pdf {

namespace {

constexpr std::array<const char*, 4> kInherited{"/Resources", "/MediaBox", "/CropBox", "/Rotate"};

// Inner nodes: what qpdf and poppler both walk into.
bool isInnerNode(QPDFObjectHandle node) {
    return node.isDictionary() && (node.hasKey("/Kids") || node.getKey("/Type").isNameAndEquals("/Pages"));
}

// The root as the catalog names it; a catalog that names a page (seen in the
// wild) is followed up through /Parent to the real root.
QPDFObjectHandle treeRoot(QPDF& pdf) {
    QPDFObjectHandle node = key(pdf.getRoot(), "/Pages");
    std::set<QPDFObjGen> seen;
    while (node.isDictionary() && !isInnerNode(node) && node.getKey("/Parent").isDictionary() &&
           (!node.isIndirect() || seen.insert(node.getObjGen()).second)) {
        node = node.getKey("/Parent");
    }
    return node;
}

}  // namespace

InputPages flattenPageTree(QPDF& pdf, const RereadObject& reread, const RereadObject& findDictionary) {
    InputPages found;
    // A null that qpdf read in place of an object it could not parse is no
    // missing page: read it again, or say that the tree is damaged.
    std::set<QPDFObjGen> tried;
    auto mend = [&](QPDFObjectHandle object) {
        if (findDictionary && object.isIndirect() && !object.isNull() && !object.isDictionary() &&
            tried.insert(object.getObjGen()).second) {
            // What qpdf read under this number may not be what the file holds for it.
            std::optional<QPDFObjectHandle> dictionary = findDictionary(object.getObjGen());
            return dictionary ? *dictionary : object;
        }
        if (!reread || !object.isIndirect() || !object.isNull() || !tried.insert(object.getObjGen()).second) {
            return object;
        }
        std::optional<QPDFObjectHandle> again = reread(object.getObjGen());
        if (!again) {
            found.damaged = found.damaged ? found.damaged : object.getObjGen();
            return object;
        }
        return *again;
    };
    QPDFObjectHandle catalogPages = pdf.getRoot().getKey("/Pages");
    mend(catalogPages);
    QPDFObjectHandle root = treeRoot(pdf);
    if (root.isDictionary() && root.getKey("/Count").isInteger()) {
        found.declaredCount = root.getKey("/Count").getIntValue();
    }

    struct Frame {
        QPDFObjectHandle kids;
        int next;
        std::array<QPDFObjectHandle, kInherited.size()> inherited;
    };
    std::set<QPDFObjGen> innerSeen;
    std::set<QPDFObjGen> pagesSeen;
    std::vector<Frame> stack;
    const QPDFObjectHandle pageType = QPDFObjectHandle::newName("/Page");
    auto enter = [&](QPDFObjectHandle node, const std::array<QPDFObjectHandle, kInherited.size()>& from) {
        if (node.isIndirect() && !innerSeen.insert(node.getObjGen()).second) {
            return;
        }
        Frame frame{mend(node.getKey("/Kids")), 0, from};
        for (std::size_t i = 0; i < kInherited.size(); ++i) {
            if (node.hasKey(kInherited[i])) {
                frame.inherited[i] = node.getKey(kInherited[i]);
            }
        }
        if (frame.kids.isArray()) {
            stack.push_back(std::move(frame));
        }
    };
    if (isInnerNode(root)) {
        enter(root, {});
    } else if (root.isDictionary()) {
        stack.push_back({QPDFObjectHandle::newArray({root}), 0, {}});
    }

    while (!stack.empty()) {
        Frame& frame = stack.back();
        if (frame.next >= frame.kids.getArrayNItems()) {
            stack.pop_back();
            continue;
        }
        QPDFObjectHandle kid = mend(frame.kids.getArrayItem(frame.next++));
        if (isInnerNode(kid)) {
            const auto inherited = frame.inherited;  // `frame` may move when the stack grows
            enter(kid, inherited);
            continue;
        }
        if (!kid.isDictionary()) {
            ++found.notPages;  // null, a number, a stream, a dangling reference: not a page
            continue;
        }
        if (!kid.isIndirect() || !pagesSeen.insert(kid.getObjGen()).second) {
            kid = makeIndirect(pdf, kid.shallowCopy());
        }
        for (std::size_t i = 0; i < kInherited.size(); ++i) {
            QPDFObjectHandle value = frame.inherited[i];
            if (!kid.hasKey(kInherited[i]) && value.isInitialized() && !value.isNull()) {
                // One value for every page below the node, written out in each
                // (nothing of the merge changes it): a copy per page would cost
                // a tree of 100,000 pages about a kilobyte a page.
                kid.replaceKey(kInherited[i], value);
            }
        }
        found.realPages += isRealPage(kid) ? 1 : 0;
        if (!kid.getKey("/Type").isNameAndEquals("/Page")) {
            kid.replaceKey("/Type", pageType);
        }
        found.pages.push_back(kid);
    }

    setFlatPageTree(pdf, found.pages);
    return found;
}

bool isRealPage(QPDFObjectHandle page) {
    if (!page.isDictionary() || isInnerNode(page)) {
        return false;
    }
    QPDFObjectHandle type = page.getKey("/Type");
    return type.isNameAndEquals("/Page") ||
           (type.isNull() && (page.hasKey("/Contents") || page.hasKey("/MediaBox")));
}

long long countRealPages(QPDFObjectHandle root) {
    long long pages = 0;
    std::set<QPDFObjGen> seen;
    std::vector<QPDFObjectHandle> pending = {root};
    while (!pending.empty()) {
        QPDFObjectHandle node = pending.back();
        pending.pop_back();
        if (!node.isDictionary() || (node.isIndirect() && !seen.insert(node.getObjGen()).second)) {
            continue;
        }
        if (!isInnerNode(node)) {
            pages += isRealPage(node) ? 1 : 0;
            continue;
        }
        QPDFObjectHandle kids = node.getKey("/Kids");
        if (kids.isArray()) {
            for (int i = kids.getArrayNItems(); i-- > 0;) {
                pending.push_back(kids.getArrayItem(i));
            }
        }
    }
    return pages;
}

bool isTreeRoot(QPDFObjectHandle node) {
    // /Kids alone would take in name and number trees.
    return node.isDictionary() && node.getKey("/Type").isNameAndEquals("/Pages") &&
           !isInnerNode(node.getKey("/Parent"));
}

bool hasUnreachablePages(QPDF& pdf, const std::vector<QPDFObjectHandle>& reached,
                         const std::vector<QPDFObjGen>& objects) {
    std::set<QPDFObjGen> known;
    for (const auto& page : reached) {
        known.insert(page.getObjGen());
    }
    for (const QPDFObjGen& og : objects) {
        if (known.count(og) != 0) {
            continue;
        }
        QPDFObjectHandle object = pdf.getObject(og);
        if (object.isDictionary() && object.getKey("/Type").isNameAndEquals("/Page")) {
            return true;
        }
    }
    return false;
}

void setFlatPageTree(QPDF& pdf, std::vector<QPDFObjectHandle>& pages) {
    QPDFObjectHandle node = makeIndirect(pdf, QPDFObjectHandle::newDictionary());
    node.replaceKey("/Type", QPDFObjectHandle::newName("/Pages"));
    node.replaceKey("/Kids", QPDFObjectHandle::newArray(pages));
    node.replaceKey("/Count", QPDFObjectHandle::newInteger(static_cast<long long>(pages.size())));
    for (auto& page : pages) {
        page.replaceKey("/Parent", node);
    }
    pdf.getRoot().replaceKey("/Pages", node);
    pdf.updateAllPagesCache();
}

}  // namespace folimo::pdf
