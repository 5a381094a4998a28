/*
 * Keeps names unique when several documents' name trees and /Dests dictionaries become one. The
 * first input's names are claimed first, so they win over those of later inputs. For a later
 * input, planNames claims a name for each entry and notes which destinations changed, and
 * rewriteDestinations then follows those notes through the input's annotations and outline. The
 * values join the output separately: old-style destinations through addOldStyleDests, name tree
 * entries through the OutputNames that writeNameTrees finally turns into the catalog's /Names.
 */
#include "pdf/name_trees.h"

#include <set>

#include "pdf/input_bridge.h"
#include "pdf/object_access.h"

namespace folimo::pdf {

namespace {

// Counts the actions taken off the list for one holder, not the depth of nesting; references in
// actions beyond it keep their old names.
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
        // /Next may be one action or an array of them, so the pending ones are kept in a list
        // rather than followed by recursion. A missing /A or /Next goes in as null and is dropped
        // by the dictionary test.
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
    // A second visit could rename twice: with A renamed to A+01 and the input's own A+01 to
    // A+01+01, a reference to A would end at the wrong destination. This also ends loops of
    // indirect actions. Direct objects have no number to be told apart by, so they always count as
    // new.
    bool firstVisit(QPDFObjectHandle object) {
        return !object.isIndirect() || visited_.insert(object.getObjGen()).second;
    }

    // A string is looked up among the name tree's renames, a name among those of the old-style
    // dictionary; the two are separate sets. An explicit destination, such as an array, stays as
    // it is.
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

std::string TakenNames::claim(const std::string& name) {
    if (taken_.insert(name).second) {
        return name;
    }
    // The count is kept for each name, so a further clash goes on from the last length tried: if A
    // is taken, the first clash gives A+01 and the next starts at A+01+01.
    std::size_t& appended = appended_[name];
    std::string fresh;
    do {
        ++appended;
        fresh = name + std::string(appended, '\x01');
    } while (taken_.count(fresh) != 0);
    taken_.insert(fresh);
    return fresh;
}

void OutputNames::add(const std::string& kind, const std::string& name, QPDFObjectHandle value) {
    trees[kind].emplace(name, value);
}

void addFirstInputNames(QPDFObjectHandle catalog, OutputNames& names) {
    for (const auto& [kind, tree] : entriesOf(catalog.getKey("/Names"))) {
        TakenNames& taken = names.taken[kind];
        for (auto& [name, value] : collectNameTree(tree)) {
            names.add(kind, taken.claim(name), value);
        }
    }
    // Only the names are claimed here, since the dictionary itself stays in the catalog.
    for (const auto& [name, value] : entriesOf(catalog.getKey("/Dests"))) {
        (void)value;
        names.oldStyleDests.claim(name);
    }
}

PlannedNames planNames(QPDF& input, OutputNames& names) {
    QPDFObjectHandle catalog = input.getRoot();
    PlannedNames planned;
    for (const auto& [kind, tree] : entriesOf(catalog.getKey("/Names"))) {
        NameList entries = collectNameTree(tree);
        TakenNames& taken = names.taken[kind];
        for (auto& [name, value] : entries) {
            std::string fresh = taken.claim(name);
            if (fresh != name && kind == "/Dests") {
                planned.destRenames.emplace(name, fresh);
            }
            // Changes the list itself, so the entries handed on below already carry their new
            // names.
            name = std::move(fresh);
        }
        planned.trees.emplace_back(kind, std::move(entries));
    }
    QPDFObjectHandle oldStyle = catalog.getKey("/Dests");
    if (oldStyle.isDictionary()) {
        QPDFObjectHandle renamed = QPDFObjectHandle::newDictionary();
        for (const auto& [name, value] : oldStyle.getDictAsMap()) {
            std::string fresh = names.oldStyleDests.claim(name);
            if (fresh != name) {
                planned.oldStyleRenames.emplace(name, fresh);
            }
            renamed.replaceKey(fresh, value);
        }
        // The input's own catalog now holds the new names, which addOldStyleDests relies on: it
        // would overwrite an entry of the same name.
        catalog.replaceKey("/Dests", renamed);
    }
    return planned;
}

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
    for (std::size_t i = 1; i < outline.nodes.size(); ++i) {
        rewriter.rewriteHolder(outline.nodes[i].item);
    }
}

void addOldStyleDests(QPDF& output, InputBridge& bridge, QPDFObjectHandle laterDests) {
    if (!laterDests.isDictionary()) {
        return;
    }
    QPDFObjectHandle catalog = output.getRoot();
    QPDFObjectHandle dests = catalog.getKey("/Dests");
    if (!dests.isDictionary()) {
        dests = output.makeIndirectObject(QPDFObjectHandle::newDictionary());
        catalog.replaceKey("/Dests", dests);
    }
    for (auto& [name, value] : laterDests.getDictAsMap()) {
        if (!value.isNull()) {
            dests.replaceKey(name, bridge.toOutput(value));
        }
    }
}

void writeNameTrees(QPDF& output, const OutputNames& names) {
    QPDFObjectHandle trees = QPDFObjectHandle::newDictionary();
    for (const auto& [kind, entries] : names.trees) {
        NameList sorted(entries.begin(), entries.end());
        trees.replaceKey(kind, buildNameTree(output, sorted));
    }
    // Replaces /Names whole, so the first input's entries last only if addFirstInputNames has
    // collected them.
    output.getRoot().replaceKey("/Names", output.makeIndirectObject(trees));
}

}  // namespace folimo::pdf
