#include "pdf/join/destinations.h"

#include <string>
#include <unordered_set>
#include <utility>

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

// An entry of a link, bookmark or action that names a destination.
struct DestinationReference {
    QPDFObjectHandle holder;
    const char* entry;  // "/Dest" or "/D"
    std::string name;   // with its slash when `isName`
    bool isName;        // an old-style destination's name, else a name-tree string
};

class DestinationReferenceFinder {
  public:
    void addPage(QPDFObjectHandle page);
    void addOutline(const OutlineTree& outline);
    std::vector<DestinationReference>& found() { return found_; }

  private:
    void addHolder(QPDFObjectHandle holder);
    void addEntry(QPDFObjectHandle dict, const char* entry);
    bool firstVisit(QPDFObjectHandle object);

    std::vector<DestinationReference> found_;
    std::unordered_set<QPDFObjGen, ObjGenHash> visited_;
};

void DestinationReferenceFinder::addPage(QPDFObjectHandle page) {
    QPDFObjectHandle annots = key(page, "/Annots");
    if (annots.isArray()) {
        for (auto& annot : annots.aitems()) {
            addHolder(annot);
        }
    }
}

void DestinationReferenceFinder::addOutline(const OutlineTree& outline) {
    for (const auto& node : outline.nodes) {
        addHolder(node.item);
    }
}

// The holder's /Dest and its actions', once per object.
void DestinationReferenceFinder::addHolder(QPDFObjectHandle holder) {
    if (!holder.isDictionary() || !firstVisit(holder)) {
        return;
    }
    addEntry(holder, "/Dest");
    std::vector<QPDFObjectHandle> actions{holder.getKey("/A")};
    for (int n = 0; !actions.empty() && n < kMaxActionChain; ++n) {
        QPDFObjectHandle action = actions.back();
        actions.pop_back();
        if (!action.isDictionary() || !firstVisit(action)) {
            continue;
        }
        if (action.getKey("/S").isNameAndEquals("/GoTo")) {
            addEntry(action, "/D");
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

bool DestinationReferenceFinder::firstVisit(QPDFObjectHandle object) {
    return !object.isIndirect() || visited_.insert(object.getObjGen()).second;
}

void DestinationReferenceFinder::addEntry(QPDFObjectHandle dict, const char* entry) {
    QPDFObjectHandle dest = dict.getKey(entry);
    if (dest.isString()) {
        found_.push_back({dict, entry, dest.getStringValue(), false});
    } else if (dest.isName()) {
        found_.push_back({dict, entry, dest.getName(), true});
    }
}

std::vector<DestinationReference> findDestinationReferences(const std::vector<QPDFObjectHandle>& pages,
                                                            const OutlineTree& outline) {
    DestinationReferenceFinder finder;
    for (const auto& page : pages) {
        finder.addPage(page);
    }
    finder.addOutline(outline);
    return std::move(finder.found());
}

void rename(const std::vector<DestinationReference>& references, const PlannedNames& planned) {
    for (const auto& reference : references) {
        const auto& renames = reference.isName ? planned.oldStyleRenames : planned.destRenames;
        auto it = renames.find(reference.name);
        if (it == renames.end()) {
            continue;
        }
        QPDFObjectHandle holder = reference.holder;
        holder.replaceKey(reference.entry, reference.isName ? QPDFObjectHandle::newName(it->second)
                                                            : QPDFObjectHandle::newString(it->second));
    }
}

}  // namespace

void rewriteDestinations(const std::vector<QPDFObjectHandle>& pages, const OutlineTree& outline,
                         const PlannedNames& planned) {
    if (planned.destRenames.empty() && planned.oldStyleRenames.empty()) {
        return;
    }
    rename(findDestinationReferences(pages, outline), planned);
}

}  // namespace folimo::pdf
