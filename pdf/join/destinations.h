#pragma once
// Destination references of a later input that follow its renamed
// destinations: a link or bookmark that named a destination the output had
// taken already names the new one.

#include <qpdf/QPDFObjectHandle.hh>

#include <vector>

#include "pdf/join/name_trees.h"
#include "pdf/join/outline.h"

namespace folimo::pdf {

// Points the destination references of the pages' annotations and of the
// outline items (/Dest, and /D of GoTo actions with their /Next chains) at
// the renamed destinations: strings at renamed name-tree entries, names at
// renamed old-style ones. Each object is looked at once, also when shared,
// and every reference is found before any is renamed: a holder met twice (a
// direct link in an annotation array two pages share) would otherwise be
// renamed again, to the new name's own new name.
void rewriteDestinations(const std::vector<QPDFObjectHandle>& pages, const OutlineTree& outline,
                         const PlannedNames& planned);

}  // namespace folimo::pdf
