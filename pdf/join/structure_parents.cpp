/*
 * Removes the keys that tie pages and their annotations to the structure tree's parent tree,
 * changing the objects in place.
 */
#include "pdf/join/structure_parents.h"

#include "pdf/base/object_access.h"

namespace folimo::pdf {

void dropStructureParents(const std::vector<QPDFObjectHandle>& pages, ByteIndex* copied) {
    for (auto page : pages) {
        page.removeKey("/StructParents");
        QPDFObjectHandle annots = key(page, "/Annots");
        if (!annots.isArray()) {
            continue;
        }
        for (auto& annot : annots.aitems()) {
            // A direct annotation has no object number to look up, and a null `copied` skips
            // nothing.
            if (copied != nullptr && annot.isIndirect() &&
                copied->lacksKey(annot.getObjGen(), "/StructParent")) {
                continue;  // resolving it would read it
            }
            if (annot.isDictionary()) {
                annot.removeKey("/StructParent");
            }
        }
    }
}

}  // namespace folimo::pdf
