#pragma once
// Destination references of a later input that follow its renamed
// destinations: a link or bookmark that named a destination the output had
// taken already names the new one.

#include <qpdf/QPDFObjectHandle.hh>

#include <string>
#include <unordered_set>
#include <vector>

#include "pdf/base/object_access.h"

#include "pdf/join/name_trees.h"
#include "pdf/join/outline.h"

namespace folimo::pdf {

// An entry of a link, bookmark or action that names a destination.
struct DestinationReference {
    QPDFObjectHandle holder;
    const char* entry;  // "/Dest" or "/D"
    std::string name;   // with its slash when `isName`
    bool isName;        // an old-style destination's name, else a name-tree string
};

// The destination references of the pages' annotations and of the outline
// items (/Dest, and /D of GoTo actions with their /Next chains), each object
// looked at once, also when shared. All are found before any is renamed: a
// holder met twice (a direct link in an annotation array two pages share)
// would otherwise be renamed again, to the new name's own new name.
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

std::vector<DestinationReference> findDestinationReferences(const std::vector<QPDFObjectHandle>& pages,
                                                            const OutlineTree& outline);

// Points the references at the renamed destinations: strings at renamed
// name-tree entries, names at renamed old-style ones.
void rewriteDestinations(const std::vector<DestinationReference>& references, const PlannedNames& planned);

// Both of the above at once.
void rewriteDestinations(const std::vector<QPDFObjectHandle>& pages, const OutlineTree& outline,
                         const PlannedNames& planned);

}  // namespace folimo::pdf
