#include "pdf/join/document_join.h"

#include "pdf/base/object_access.h"
#include "pdf/join/destinations.h"
#include "pdf/join/form.h"
#include "pdf/join/input_bridge.h"
#include "pdf/join/layers.h"
#include "pdf/join/structure_parents.h"
#include "platform/paths.h"

namespace folimo::pdf {

DocumentJoin::DocumentJoin(QPDF& output, const std::string& path, const std::vector<QPDFObjectHandle>& pages)
    : output_(output), pages_(output, pages) {
    QPDFObjectHandle root = output.getRoot();
    addFirstInputNames(root, names_);
    QPDFObjectHandle firstPage = pages.empty() ? QPDFObjectHandle::newNull() : pages.front();
    bookmarks_.push_back(firstInputBookmark(output, path, firstPage, names_));

    // The header alone states the output's version (the writer's), which a
    // catalog's /Version would override for every reader.
    root.removeKey("/Version");
    // Applications' private data about the first input as they last saved
    // it: after the merge it describes a document that no longer exists.
    root.removeKey("/PieceInfo");
}

void DocumentJoin::addLater(InputBridge& bridge, const std::string& path,
                            const std::vector<QPDFObjectHandle>& pages, ByteIndex* copiedFromBytes) {
    QPDF& later = bridge.input();
    QPDFObjectHandle root = later.getRoot();

    // Everything is planned and rewritten in the input before it is written.
    PlannedNames names = planNames(later, names_);
    OutlineTree outline = collectOutline(root.getKey("/Outlines"));
    rewriteDestinations(pages, outline, names);
    dropStructureParents(pages, copiedFromBytes);

    QPDFObjectHandle firstPage = pages_.append(bridge, pages);
    bookmarks_.push_back(laterInputBookmark(bridge, path, firstPage, outline, names_));

    addPlannedNames(bridge, names, names_);
    mergeLaterForm(bridge);
    mergeLayers(output_, bridge, root.getKey("/OCProperties"), platform::lastElement(path));
}

void DocumentJoin::finish() {
    pages_.write(output_);
    writeOutline(output_, bookmarks_);
    writeNameTrees(output_, names_);
}

std::vector<QPDFObjectHandle> DocumentJoin::destinationNameHolders() const {
    std::vector<QPDFObjectHandle> holders;
    QPDFObjectHandle root = output_.getRoot();
    std::vector<QPDFObjectHandle> pending{key(key(root, "/Names"), "/Dests")};
    while (!pending.empty()) {
        QPDFObjectHandle node = pending.back();
        pending.pop_back();
        if (!node.isDictionary()) {
            continue;
        }
        holders.push_back(node);
        QPDFObjectHandle kids = node.getKey("/Kids");
        if (kids.isArray()) {
            for (auto& kid : kids.aitems()) {
                pending.push_back(kid);
            }
        }
    }
    for (const auto& bookmark : bookmarks_) {
        holders.push_back(bookmark.item);
    }
    return holders;
}

}  // namespace folimo::pdf
