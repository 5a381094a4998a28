/*
 * Turns the internal links and bookmarks of a document into page indexes and view text, so that
 * two documents can be compared entry by entry. The two target methods gather holders in document
 * order, isInternal takes the destination out of a holder, and resolve follows it to a page in the
 * list taken at construction. countLost pairs two such lists by position, so both must come from
 * walks over matching content in the same order.
 */
#include "tests/pdf/link_walk.h"

#include <map>
#include <set>

#include "tests/pdf/pdf_fixtures.h"

namespace folimo::test {

LinkWalker::LinkWalker(QPDF& pdf) : pdf_(pdf), pages_(pdf.getAllPages()) {}

std::optional<LinkTarget> LinkWalker::resolve(QPDFObjectHandle dest, int depth) {
    // Names and /D dictionaries can lead to each other in a ring. Depths 0 to 4 are followed and
    // the next step gives up.
    if (depth > 4) {
        return std::nullopt;
    }
    if (dest.isDictionary() && dest.hasKey("/D")) {
        return resolve(dest.getKey("/D"), depth + 1);
    }
    if (dest.isString()) {
        QPDFObjectHandle names = pdf_.getRoot().getKey("/Names");
        if (!names.isDictionary()) {
            return std::nullopt;
        }
        for (auto& [name, value] : nameTreeEntries(names.getKey("/Dests"))) {
            if (name == dest.getStringValue()) {
                return resolve(value, depth + 1);
            }
        }
        return std::nullopt;
    }
    if (dest.isName()) {
        QPDFObjectHandle dests = pdf_.getRoot().getKey("/Dests");
        return dests.isDictionary() ? resolve(dests.getKey(dest.getName()), depth + 1) : std::nullopt;
    }
    if (!dest.isArray() || dest.getArrayNItems() == 0) {
        return std::nullopt;
    }
    QPDFObjectHandle page = dest.getArrayItem(0);
    LinkTarget target;
    for (std::size_t i = 0; i < pages_.size(); ++i) {
        // Pages are matched by object identity, so an array that starts with a plain page number,
        // such as [0 /Fit], resolves to nothing.
        if (page.isIndirect() && pages_[i].getObjGen() == page.getObjGen()) {
            target.page = static_cast<int>(i);
        }
    }
    if (target.page < 0) {
        return std::nullopt;
    }
    for (int i = 1; i < dest.getArrayNItems(); ++i) {
        target.view += dest.getArrayItem(i).unparse() + " ";
    }
    return target;
}

bool LinkWalker::isInternal(QPDFObjectHandle holder, QPDFObjectHandle& dest) {
    if (!holder.isDictionary()) {
        return false;
    }
    // /Dest wins when a holder has both entries.
    if (holder.hasKey("/Dest")) {
        dest = holder.getKey("/Dest");
        return true;
    }
    QPDFObjectHandle action = holder.getKey("/A");
    if (action.isDictionary() && action.getKey("/S").isNameAndEquals("/GoTo")) {
        dest = action.getKey("/D");
        return true;
    }
    return false;
}

Targets LinkWalker::linkTargets(std::size_t from, std::size_t to) {
    Targets targets;
    for (std::size_t i = from; i < to && i < pages_.size(); ++i) {
        QPDFObjectHandle annots = pages_[i].getKey("/Annots");
        if (!annots.isArray()) {
            continue;
        }
        for (auto& annot : annots.aitems()) {
            QPDFObjectHandle dest;
            if (isInternal(annot, dest)) {
                // An unresolved link still takes a place, which keeps later entries aligned for
                // countLost.
                targets.push_back(resolve(dest));
            }
        }
    }
    return targets;
}

Targets LinkWalker::bookmarkTargets(QPDFObjectHandle parent) {
    Targets targets;
    std::set<QPDFObjGen> seen;
    std::vector<QPDFObjectHandle> pending;
    auto pushChildren = [&](QPDFObjectHandle item) {
        std::vector<QPDFObjectHandle> children;
        for (auto child = item.getKey("/First");
             child.isDictionary() && seen.insert(child.getObjGen()).second; child = child.getKey("/Next")) {
            children.push_back(child);
        }
        // Pushed in reverse, so the first child is popped first and its subtree finishes before
        // its sibling.
        pending.insert(pending.end(), children.rbegin(), children.rend());
    };
    if (parent.isDictionary()) {
        pushChildren(parent);
    }
    while (!pending.empty()) {
        QPDFObjectHandle item = pending.back();
        pending.pop_back();
        QPDFObjectHandle dest;
        targets.push_back(isInternal(item, dest) ? resolve(dest) : std::nullopt);
        pushChildren(item);
    }
    return targets;
}

int countLost(const Targets& before, const Targets& after, int offset) {
    int lost = 0;
    for (std::size_t i = 0; i < before.size(); ++i) {
        if (!before[i]) {
            continue;
        }
        LinkTarget expected = *before[i];
        // With offset 2, a target on page 0 must be found on page 2.
        expected.page += offset;
        if (i >= after.size() || !after[i] || !(*after[i] == expected)) {
            ++lost;
        }
    }
    return lost;
}

}  // namespace folimo::test
