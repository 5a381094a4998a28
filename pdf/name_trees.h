#pragma once
// The name trees of the merged document (destinations, embedded files,
// scripts and the rest) and the old-style /Dests dictionary. A later input's
// name that is taken already is renamed, by appending 0x01 until it is free,
// and kept; destination references in its pages and outline follow the rename.

#include <qpdf/QPDF.hh>
#include <qpdf/QPDFObjectHandle.hh>

#include <map>
#include <string>
#include <utility>
#include <vector>

#include "pdf/document_walks.h"

namespace folimo::pdf {

using NameEntries = std::map<std::string, QPDFObjectHandle>;
using NameTrees = std::map<std::string, NameEntries>;  // by kind, e.g. "/Dests"
using NameList = std::vector<std::pair<std::string, QPDFObjectHandle>>;

// `name`, with 0x01 appended until `taken` has no such entry.
std::string uniqueName(const NameEntries& taken, std::string name);

// Adds the entries of the catalog's name trees (the first input's) to `trees`.
void addNameTrees(QPDFObjectHandle catalog, NameTrees& trees);

// A later input's name tree entries, under the names they will have.
struct PlannedNames {
    std::vector<std::pair<std::string, NameList>> trees;  // by kind, in the input's order
    std::map<std::string, std::string> destRenames;       // destination names that changed
};

// Picks the names of a later input's entries before anything is copied, so
// that references can be rewritten in the input itself. `trees` is not
// changed, except that every kind of the input gets an entry.
PlannedNames planNames(QPDFObjectHandle catalog, NameTrees& trees);

// Points the /Dest and GoTo /D references of the pages' annotations and of the
// outline items at the renamed destinations.
void rewriteDestinations(const std::vector<QPDFObjectHandle>& pages, const OutlineTree& outline,
                         const std::map<std::string, std::string>& renames);

// Adds the entries of a later input's old-style /Dests (copied already) to the output's.
void addOldStyleDests(QPDF& output, QPDFObjectHandle copiedDests);

// Replaces the catalog's /Names with trees built from `trees`.
void writeNameTrees(QPDF& output, const NameTrees& trees);

}  // namespace folimo::pdf
