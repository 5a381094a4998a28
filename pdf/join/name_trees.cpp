#include "pdf/join/name_trees.h"
#include "pdf/base/new_objects.h"

#include <algorithm>
#include <set>
#include <unordered_set>

#include "pdf/base/object_access.h"
#include "pdf/join/input_bridge.h"

namespace folimo::pdf {

namespace {

// The entries of a name tree in tree order; keys that are not strings are
// skipped, a key seen twice keeps its first value. Iterative, each node once,
// at most a fixed number of nodes.
NameList collectNameTree(QPDFObjectHandle root) {
    // Far more nodes than a real tree has (a million leaves of 128 names
    // hold 128 million names); past it a hostile tree's nodes are left out,
    // so that collecting one takes a bounded time.
    constexpr std::size_t kMaxNodes = 1000000;
    NameList entries;
    std::set<std::string> keys;
    std::unordered_set<QPDFObjGen, ObjGenHash> seen;
    std::vector<QPDFObjectHandle> pending{root};
    std::size_t visited = 0;
    while (!pending.empty() && visited < kMaxNodes) {
        QPDFObjectHandle node = pending.back();
        pending.pop_back();
        ++visited;
        if (!node.isDictionary() || (node.isIndirect() && !seen.insert(node.getObjGen()).second)) {
            continue;
        }
        QPDFObjectHandle names = node.getKey("/Names");
        if (names.isArray()) {
            const int n = names.getArrayNItems();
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

// A new name tree (indirect) in `pdf` holding `entries`, which are sorted by key.
QPDFObjectHandle buildNameTree(QPDF& pdf, const NameList& entries) {
    // Names a leaf: a reader finds a name by the leaves' /Limits and then
    // within one leaf, so leaves stay small; the root's kids grow with the
    // names, a reference each.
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
    if (entries.size() <= kLeafSize) {
        return makeIndirect(pdf, leaf(0, entries.size()));
    }
    QPDFObjectHandle kids = QPDFObjectHandle::newArray();
    for (std::size_t from = 0; from < entries.size(); from += kLeafSize) {
        const std::size_t to = std::min(entries.size(), from + kLeafSize);
        QPDFObjectHandle node = leaf(from, to);
        QPDFObjectHandle limits = QPDFObjectHandle::newArray();
        limits.appendItem(QPDFObjectHandle::newString(entries[from].first));
        limits.appendItem(QPDFObjectHandle::newString(entries[to - 1].first));
        node.replaceKey("/Limits", limits);
        kids.appendItem(makeIndirect(pdf, node));
    }
    QPDFObjectHandle root = QPDFObjectHandle::newDictionary();
    root.replaceKey("/Kids", kids);
    return makeIndirect(pdf, root);
}

}  // namespace

std::string TakenNames::claim(const std::string& name) {
    if (taken_.insert(name).second) {
        return name;
    }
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
        catalog.replaceKey("/Dests", renamed);
        planned.oldStyleDests = renamed;
    }
    return planned;
}

void addPlannedNames(InputBridge& bridge, const PlannedNames& planned, OutputNames& names) {
    for (const auto& [kind, entries] : planned.trees) {
        for (const auto& [name, value] : entries) {
            names.add(kind, name, bridge.toOutput(value));
        }
    }
    QPDFObjectHandle laterDests = planned.oldStyleDests;
    if (!laterDests.isDictionary()) {
        return;
    }
    QPDF& output = bridge.output();
    QPDFObjectHandle catalog = output.getRoot();
    QPDFObjectHandle dests = catalog.getKey("/Dests");
    if (!dests.isDictionary()) {
        dests = makeIndirect(output, QPDFObjectHandle::newDictionary());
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
    output.getRoot().replaceKey("/Names", makeIndirect(output, trees));
}

}  // namespace folimo::pdf
