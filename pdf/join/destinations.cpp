#include "pdf/join/destinations.h"

#include <set>

#include "pdf/base/object_access.h"

namespace folimo::pdf {

namespace {

// How many actions of one link or bookmark are looked at: its action and
// those that /Next runs after it on the same click. Real chains hold a few.
// Only indirect actions are visited once, so without a bound one /Next array
// of many direct actions, shared by every link of a hostile file, would be
// walked again for each link. A destination named past the bound keeps its
// old name (and may then lead into the input that had that name first).
constexpr int kMaxActionChain = 64;

class DestinationRewriter {
  public:
    explicit DestinationRewriter(const PlannedNames& planned) : planned_(planned) {}

    // Rewrites the holder's /Dest and its actions, once per object.
    void rewriteHolder(QPDFObjectHandle holder) {
        if (!holder.isDictionary() || !firstVisit(holder)) {
            return;
        }
        rewriteEntry(holder, "/Dest");
        std::vector<QPDFObjectHandle> actions{holder.getKey("/A")};
        for (int n = 0; !actions.empty() && n < kMaxActionChain; ++n) {
            QPDFObjectHandle action = actions.back();
            actions.pop_back();
            if (!action.isDictionary() || !firstVisit(action)) {
                continue;
            }
            if (action.getKey("/S").isNameAndEquals("/GoTo")) {
                rewriteEntry(action, "/D");
            }
            QPDFObjectHandle next = action.getKey("/Next");
            if (next.isArray()) {
                for (auto& item : next.aitems()) {
                    actions.push_back(item);
                }
            } else {
                actions.push_back(next);
            }
        }
    }

  private:
    bool firstVisit(QPDFObjectHandle object) {
        return !object.isIndirect() || visited_.insert(object.getObjGen()).second;
    }

    void rewriteEntry(QPDFObjectHandle dict, const char* entry) {
        QPDFObjectHandle dest = dict.getKey(entry);
        if (dest.isString()) {
            auto it = planned_.destRenames.find(dest.getStringValue());
            if (it != planned_.destRenames.end()) {
                dict.replaceKey(entry, QPDFObjectHandle::newString(it->second));
            }
        } else if (dest.isName()) {
            auto it = planned_.oldStyleRenames.find(dest.getName());
            if (it != planned_.oldStyleRenames.end()) {
                dict.replaceKey(entry, QPDFObjectHandle::newName(it->second));
            }
        }
    }

    const PlannedNames& planned_;
    std::set<QPDFObjGen> visited_;
};

}  // namespace

void rewriteDestinations(const std::vector<QPDFObjectHandle>& pages, const OutlineTree& outline,
                         const PlannedNames& planned) {
    if (planned.destRenames.empty() && planned.oldStyleRenames.empty()) {
        return;
    }
    DestinationRewriter rewriter(planned);
    for (const auto& page : pages) {
        QPDFObjectHandle annots = key(page, "/Annots");
        if (annots.isArray()) {
            for (auto& annot : annots.aitems()) {
                rewriter.rewriteHolder(annot);
            }
        }
    }
    for (const auto& node : outline.nodes) {
        rewriter.rewriteHolder(node.item);
    }
}

}  // namespace folimo::pdf
