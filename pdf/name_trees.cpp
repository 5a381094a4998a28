#include "pdf/name_trees.h"

#include <set>

#include "pdf/object_access.h"

namespace folimo::pdf {

namespace {

// Rewrites destination references that name a renamed destination.
void rewriteDestination(QPDFObjectHandle holder, const std::map<std::string, std::string>& renames) {
    if (!holder.isDictionary()) {
        return;
    }
    auto rewrite = [&](QPDFObjectHandle dict, const char* entry) {
        QPDFObjectHandle dest = dict.getKey(entry);
        if (dest.isString()) {
            auto it = renames.find(dest.getStringValue());
            if (it != renames.end()) {
                dict.replaceKey(entry, QPDFObjectHandle::newString(it->second));
            }
        }
    };
    rewrite(holder, "/Dest");
    QPDFObjectHandle action = holder.getKey("/A");
    if (action.isDictionary() && action.getKey("/S").isNameAndEquals("/GoTo")) {
        rewrite(action, "/D");
    }
}

}  // namespace

std::string uniqueName(const NameEntries& taken, std::string name) {
    while (taken.count(name) != 0) {
        name.push_back('\x01');
    }
    return name;
}

void addNameTrees(QPDFObjectHandle catalog, NameTrees& trees) {
    for (const auto& [kind, tree] : entriesOf(catalog.getKey("/Names"))) {
        NameEntries& entries = trees[kind];
        for (auto& [name, value] : collectNameTree(tree)) {
            entries.emplace(name, value);
        }
    }
}

PlannedNames planNames(QPDFObjectHandle catalog, NameTrees& trees) {
    PlannedNames planned;
    for (const auto& [kind, tree] : entriesOf(catalog.getKey("/Names"))) {
        NameList entries = collectNameTree(tree);
        const NameEntries& taken = trees[kind];
        std::set<std::string> added;  // this input's names so far
        for (auto& [name, value] : entries) {
            std::string fresh = name;
            while (taken.count(fresh) != 0 || added.count(fresh) != 0) {
                fresh.push_back('\x01');
            }
            added.insert(fresh);
            if (fresh != name && kind == "/Dests") {
                planned.destRenames.emplace(name, fresh);
            }
            name = std::move(fresh);
        }
        planned.trees.emplace_back(kind, std::move(entries));
    }
    return planned;
}

void rewriteDestinations(const std::vector<QPDFObjectHandle>& pages, const OutlineTree& outline,
                         const std::map<std::string, std::string>& renames) {
    if (renames.empty()) {
        return;
    }
    for (const auto& page : pages) {
        QPDFObjectHandle annots = key(page, "/Annots");
        if (annots.isArray()) {
            for (auto& annot : annots.aitems()) {
                rewriteDestination(annot, renames);
            }
        }
    }
    for (std::size_t i = 1; i < outline.nodes.size(); ++i) {
        rewriteDestination(outline.nodes[i].item, renames);
    }
}

void addOldStyleDests(QPDF& output, QPDFObjectHandle copiedDests) {
    if (!copiedDests.isDictionary()) {
        return;
    }
    QPDFObjectHandle catalog = output.getRoot();
    QPDFObjectHandle dests = catalog.getKey("/Dests");
    if (!dests.isDictionary()) {
        dests = output.makeIndirectObject(QPDFObjectHandle::newDictionary());
        catalog.replaceKey("/Dests", dests);
    }
    for (const auto& [name, value] : entriesOf(copiedDests)) {
        dests.replaceKey(name, value);
    }
}

void writeNameTrees(QPDF& output, const NameTrees& trees) {
    QPDFObjectHandle names = QPDFObjectHandle::newDictionary();
    for (const auto& [kind, entries] : trees) {
        NameList sorted(entries.begin(), entries.end());
        names.replaceKey(kind, buildNameTree(output, sorted));
    }
    output.getRoot().replaceKey("/Names", output.makeIndirectObject(names));
}

}  // namespace folimo::pdf
