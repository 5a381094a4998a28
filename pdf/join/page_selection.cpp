#include "pdf/join/page_selection.h"
#include "pdf/base/new_objects.h"

#include <algorithm>
#include <cstdint>
#include <optional>
#include <string>
#include <unordered_map>
#include <unordered_set>

#include "pdf/base/merge_failure.h"
#include "pdf/base/object_access.h"
#include "pdf/join/outline.h"
#include "pdf/join/structure_parents.h"

namespace folimo::pdf {

namespace {

using ObjectSet = std::unordered_set<QPDFObjGen, ObjGenHash>;

// The index (from 0) of `page` among `count` pages, if it lies among them.
std::optional<std::size_t> indexOf(const PageNumber& page, std::size_t count) {
    const auto n = static_cast<unsigned long long>(count);
    if (page.number < 1 || static_cast<unsigned long long>(page.number) > n) {
        return std::nullopt;
    }
    const auto k = static_cast<std::size_t>(page.number);
    return page.fromLast ? count - k : k - 1;
}

// Whether `dest` (an explicit destination, or a named one's value) leads to one of `pages`.
bool leadsInto(QPDFObjectHandle dest, const ObjectSet& pages) {
    if (dest.isDictionary()) {
        dest = dest.getKey("/D");
    }
    if (!dest.isArray() || dest.getArrayNItems() == 0) {
        return false;
    }
    QPDFObjectHandle page = dest.getArrayItem(0);
    return page.isIndirect() && pages.count(page.getObjGen()) != 0;
}

// Removes the destination of a bookmark or a link (or the catalog's opening
// action) that leads to one of `pages`: its /Dest, or its GoTo action.
void dropDestinationInto(QPDFObjectHandle holder, const char* actionKey, const ObjectSet& pages) {
    if (!holder.isDictionary()) {
        return;
    }
    if (leadsInto(holder.getKey("/Dest"), pages)) {
        holder.removeKey("/Dest");
    }
    QPDFObjectHandle action = holder.getKey(actionKey);
    if (leadsInto(action, pages) || (action.isDictionary() && action.getKey("/S").isNameAndEquals("/GoTo") &&
                                     leadsInto(action.getKey("/D"), pages))) {
        holder.removeKey(actionKey);
    }
}

// The destination name tree without the entries that lead to `pages`.
void dropNamedDestinationsInto(QPDFObjectHandle root, const ObjectSet& pages) {
    std::vector<QPDFObjectHandle> pending{root};
    ObjectSet seen;
    while (!pending.empty()) {
        QPDFObjectHandle node = pending.back();
        pending.pop_back();
        if (!node.isDictionary() || (node.isIndirect() && !seen.insert(node.getObjGen()).second)) {
            continue;
        }
        QPDFObjectHandle names = node.getKey("/Names");
        if (names.isArray()) {
            std::vector<QPDFObjectHandle> kept;
            const int n = names.getArrayNItems();
            for (int i = 0; i + 1 < n; i += 2) {
                if (!leadsInto(names.getArrayItem(i + 1), pages)) {
                    kept.push_back(names.getArrayItem(i));
                    kept.push_back(names.getArrayItem(i + 1));
                }
            }
            if (static_cast<int>(kept.size()) != n - n % 2) {
                names.setArrayFromVector(kept);
            }
        }
        QPDFObjectHandle kids = node.getKey("/Kids");
        if (kids.isArray()) {
            for (auto& kid : kids.aitems()) {
                pending.push_back(kid);
            }
        }
    }
}

// Annotations on `pages`, by object.
ObjectSet annotationsOf(const std::vector<QPDFObjectHandle>& pages) {
    ObjectSet found;
    for (const auto& page : pages) {
        QPDFObjectHandle annots = key(page, "/Annots");
        if (!annots.isArray()) {
            continue;
        }
        for (auto& annot : annots.aitems()) {
            if (annot.isIndirect()) {
                found.insert(annot.getObjGen());
            }
        }
    }
    return found;
}

// The form without the widgets in `gone`, and without the fields that keep
// no widget and no kid (added to `gone`), also in its calculation order.
// Iterative, each field once.
void dropWidgets(QPDFObjectHandle form, ObjectSet& gone) {
    QPDFObjectHandle fields = key(form, "/Fields");
    if (!fields.isArray() || gone.empty()) {
        return;
    }
    struct Frame {
        QPDFObjectHandle kids;  // the array being pruned
        std::vector<QPDFObjectHandle> kept;
        int next = 0;
        QPDFObjectHandle owner;  // the field whose /Kids these are; null for /Fields
    };
    ObjectSet seen;
    std::vector<Frame> stack;
    stack.push_back({fields, {}, 0, QPDFObjectHandle::newNull()});
    // Whether the field whose kids were pruned keeps anything: told to the frame below.
    std::optional<bool> childKeeps;
    while (!stack.empty()) {
        Frame& frame = stack.back();
        if (childKeeps) {
            if (*childKeeps) {
                frame.kept.push_back(frame.kids.getArrayItem(frame.next - 1));
            }
            childKeeps.reset();
        }
        if (frame.next >= frame.kids.getArrayNItems()) {
            if (static_cast<int>(frame.kept.size()) != frame.kids.getArrayNItems()) {
                frame.kids.setArrayFromVector(frame.kept);
            }
            const bool keeps = !frame.kept.empty() || frame.owner.isNull();
            if (!keeps && frame.owner.isIndirect()) {
                gone.insert(frame.owner.getObjGen());
            }
            stack.pop_back();
            if (!stack.empty()) {
                childKeeps = keeps;
            }
            continue;
        }
        QPDFObjectHandle kid = frame.kids.getArrayItem(frame.next++);
        if (kid.isIndirect() && gone.count(kid.getObjGen()) != 0) {
            continue;
        }
        QPDFObjectHandle kids = key(kid, "/Kids");
        const bool fresh = !kid.isIndirect() || seen.insert(kid.getObjGen()).second;
        if (fresh && kids.isArray() && kids.getArrayNItems() > 0 && stack.size() < kMaxNesting &&
            !isDocumentStructure(kid)) {
            stack.push_back({kids, {}, 0, kid});
            continue;
        }
        frame.kept.push_back(kid);
    }
    QPDFObjectHandle order = key(form, "/CO");
    if (order.isArray()) {
        std::vector<QPDFObjectHandle> kept;
        for (auto& field : order.aitems()) {
            if (!field.isIndirect() || gone.count(field.getObjGen()) == 0) {
                kept.push_back(field);
            }
        }
        order.setArrayFromVector(kept);
    }
}

// Whether an article thread of the document has a bead on one of `pages`.
bool threadsReach(QPDFObjectHandle threads, const ObjectSet& pages) {
    if (!threads.isArray()) {
        return false;
    }
    ObjectSet seen;
    for (auto& thread : threads.aitems()) {
        QPDFObjectHandle bead = key(thread, "/F");
        while (bead.isDictionary() && (!bead.isIndirect() || seen.insert(bead.getObjGen()).second)) {
            QPDFObjectHandle page = bead.getKey("/P");
            if (page.isIndirect() && pages.count(page.getObjGen()) != 0) {
                return true;
            }
            if (!bead.isIndirect()) {
                break;
            }
            bead = bead.getKey("/N");
        }
    }
    return false;
}

// The form's top-level fields, and copies of fields added to them under
// names that none of them has. The names are read once, when the first
// copy needs one.
class TopLevelFields {
  public:
    explicit TopLevelFields(QPDFObjectHandle fields) : fields_(fields) {}

    // Adds `copy` (of a field named `name`), named "name (2)", "name (3)"... whichever is free.
    void addCopy(QPDFObjectHandle copy, const std::string& name) {
        if (!read_) {
            for (auto& field : fields_.aitems()) {
                QPDFObjectHandle title = key(field, "/T");
                if (title.isString()) {
                    taken_.insert(title.getUTF8Value());
                }
            }
            read_ = true;
        }
        std::size_t& n = next_[name];
        n = std::max<std::size_t>(n, 2);
        std::string candidate;
        do {
            candidate = name + " (" + std::to_string(n++) + ")";
        } while (taken_.count(candidate) != 0);
        taken_.insert(candidate);
        copy.replaceKey("/T", QPDFObjectHandle::newUnicodeString(candidate));
        fields_.appendItem(copy);
    }

    bool exists() { return fields_.isArray(); }
    void add(QPDFObjectHandle copy) { fields_.appendItem(copy); }

  private:
    QPDFObjectHandle fields_;
    bool read_ = false;
    std::unordered_set<std::string> taken_;
    std::unordered_map<std::string, std::size_t> next_;  // where the search for each name goes on
};

// A page picked again: a page of its own whose annotations are copies that
// point at it. A widget's copy joins the kids of its field, so that both
// show one field; a field that is its own widget (no /Parent) cannot have a
// second one: its copy is a field of its own, named apart, in the form's
// `fields`. Copies are outside the structure tree.
QPDFObjectHandle copyPage(QPDF& pdf, QPDFObjectHandle page, TopLevelFields& fields) {
    QPDFObjectHandle copy = makeIndirect(pdf, page.shallowCopy());
    copy.removeKey("/StructParents");
    QPDFObjectHandle annots = page.getKey("/Annots");
    if (!annots.isArray()) {
        return copy;
    }
    std::unordered_map<QPDFObjGen, QPDFObjectHandle, ObjGenHash> copies;
    std::vector<QPDFObjectHandle> copied;
    for (auto& annot : annots.aitems()) {
        if (!annot.isDictionary() || isDocumentStructure(annot)) {
            continue;
        }
        if (annot.isIndirect() && copies.count(annot.getObjGen()) != 0) {
            continue;  // listed twice on the page
        }
        QPDFObjectHandle annotCopy = makeIndirect(pdf, annot.shallowCopy());
        const bool ownField = annot.getKey("/Subtype").isNameAndEquals("/Widget") &&
                              !annot.getKey("/Parent").isDictionary() && annot.hasKey("/FT");
        if (ownField && fields.exists()) {
            QPDFObjectHandle title = annot.getKey("/T");
            if (title.isString()) {
                fields.addCopy(annotCopy, title.getUTF8Value());
            } else {
                fields.add(annotCopy);
            }
        }
        annotCopy.removeKey("/StructParent");
        if (annotCopy.hasKey("/P")) {
            annotCopy.replaceKey("/P", copy);
        }
        if (annot.isIndirect()) {
            copies.emplace(annot.getObjGen(), annotCopy);
        }
        copied.push_back(annotCopy);
    }
    // A pop-up and the annotation it belongs to point at each other's copies.
    for (auto& annotCopy : copied) {
        for (const char* link : {"/Popup", "/Parent"}) {
            QPDFObjectHandle target = annotCopy.getKey(link);
            if (target.isIndirect()) {
                auto found = copies.find(target.getObjGen());
                if (found != copies.end()) {
                    annotCopy.replaceKey(link, found->second);
                }
            }
        }
        if (annotCopy.getKey("/Subtype").isNameAndEquals("/Widget")) {
            QPDFObjectHandle kids = key(annotCopy.getKey("/Parent"), "/Kids");
            if (kids.isArray()) {
                kids.appendItem(annotCopy);
            }
        }
    }
    copy.replaceKey("/Annots", QPDFObjectHandle::newArray(copied));
    return copy;
}

}  // namespace

Outcome<std::vector<std::size_t>> pickedPages(const PageRanges& ranges, std::size_t pageCount) {
    Outcome<std::vector<std::size_t>> result;
    for (const PageSpan& span : ranges.spans) {
        const std::optional<std::size_t> first = indexOf(span.first, pageCount);
        const std::optional<std::size_t> last = indexOf(span.last, pageCount);
        if (!first || !last) {
            result.value.clear();
            result.failure = Failure("页码范围 " + ranges.text + " 中的 " + span.text +
                                         " 超出了文件的页数（共 " + std::to_string(pageCount) + " 页）",
                                     FailureKind::Input);
            return result;
        }
        if (*first <= *last) {
            for (std::size_t i = *first; i <= *last; ++i) {
                result.value.push_back(i);
            }
        } else {
            for (std::size_t i = *first + 1; i-- > *last;) {
                result.value.push_back(i);
            }
        }
    }
    return result;
}

std::vector<QPDFObjectHandle> selectPages(QPDF& pdf, const std::vector<QPDFObjectHandle>& pages,
                                          const PageRanges& ranges) {
    Outcome<std::vector<std::size_t>> picked = pickedPages(ranges, pages.size());
    if (!picked.ok()) {
        throw MergeFailure{*picked.failure};
    }
    std::vector<QPDFObjectHandle> selected;
    std::vector<bool> taken(pages.size(), false);
    TopLevelFields fields(key(key(pdf.getRoot(), "/AcroForm"), "/Fields"));
    bool inOrder = picked.value.size() == pages.size();
    for (std::size_t n = 0; n < picked.value.size(); ++n) {
        const std::size_t i = picked.value[n];
        inOrder = inOrder && i == n;
        selected.push_back(taken[i] ? copyPage(pdf, pages[i], fields) : pages[i]);
        taken[i] = true;
    }
    if (inOrder) {
        return selected;
    }
    QPDFObjectHandle root = pdf.getRoot();
    // Labels number the pages as they were, one range for all of them.
    root.removeKey("/PageLabels");

    std::vector<QPDFObjectHandle> leftOut;
    ObjectSet leftOutSet;
    for (std::size_t i = 0; i < pages.size(); ++i) {
        if (!taken[i] && pages[i].isIndirect()) {
            leftOut.push_back(pages[i]);
            leftOutSet.insert(pages[i].getObjGen());
        }
    }
    if (leftOut.empty()) {
        return selected;
    }
    for (const auto& node : collectOutline(root.getKey("/Outlines")).nodes) {
        dropDestinationInto(node.item, "/A", leftOutSet);
    }
    const ObjectSet onLeftOut = annotationsOf(leftOut);
    const ObjectSet onSelected = annotationsOf(selected);
    for (auto page : selected) {
        QPDFObjectHandle annots = page.getKey("/Annots");
        if (annots.isArray()) {
            for (auto& annot : annots.aitems()) {
                dropDestinationInto(annot, "/A", leftOutSet);
                // A reply or a pop-up whose note stayed on a page left out.
                for (const char* link : {"/IRT", "/Parent"}) {
                    QPDFObjectHandle other = key(annot, link);
                    if (other.isIndirect() && onLeftOut.count(other.getObjGen()) != 0 &&
                        onSelected.count(other.getObjGen()) == 0 && !key(annot, "/FT").isName() &&
                        !key(annot, "/Subtype").isNameAndEquals("/Widget")) {
                        annot.removeKey(link);
                    }
                }
                QPDFObjectHandle onPage = key(annot, "/P");
                if (onPage.isIndirect() && leftOutSet.count(onPage.getObjGen()) != 0) {
                    annot.replaceKey("/P", page);
                }
            }
        }
    }
    dropDestinationInto(root, "/OpenAction", leftOutSet);
    dropNamedDestinationsInto(key(key(root, "/Names"), "/Dests"), leftOutSet);
    QPDFObjectHandle oldStyle = root.getKey("/Dests");
    for (const auto& [name, dest] : entriesOf(oldStyle)) {
        if (leadsInto(dest, leftOutSet)) {
            oldStyle.removeKey(name);
        }
    }

    ObjectSet gone = onLeftOut;
    for (const QPDFObjGen& kept : onSelected) {
        gone.erase(kept);
    }
    dropWidgets(root.getKey("/AcroForm"), gone);
    if (threadsReach(root.getKey("/Threads"), leftOutSet)) {
        // A thread's beads lead from page to page: the pages kept lose theirs too.
        root.removeKey("/Threads");
        for (auto page : selected) {
            page.removeKey("/B");
        }
    }
    // Its elements point at the pages left out, and their content with them.
    if (root.hasKey("/StructTreeRoot")) {
        root.removeKey("/StructTreeRoot");
        dropStructureParents(selected, nullptr);
    }
    return selected;
}

std::vector<QPDFObjectHandle> collatePages(const std::vector<QPDFObjectHandle>& pages,
                                           const std::vector<std::int64_t>& perInput) {
    std::vector<std::size_t> start;
    std::size_t at = 0;
    std::int64_t longest = 0;
    for (std::int64_t count : perInput) {
        start.push_back(at);
        at += static_cast<std::size_t>(count);
        longest = std::max(longest, count);
    }
    std::vector<QPDFObjectHandle> collated;
    collated.reserve(pages.size());
    for (std::int64_t round = 0; round < longest; ++round) {
        for (std::size_t input = 0; input < perInput.size(); ++input) {
            if (round < perInput[input]) {
                collated.push_back(pages.at(start[input] + static_cast<std::size_t>(round)));
            }
        }
    }
    return collated;
}

}  // namespace folimo::pdf
