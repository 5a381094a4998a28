#pragma once
// The name trees of the merged document (destinations, embedded files,
// scripts and the rest) and the old-style /Dests dictionary. A later input's
// name that is taken already is renamed, by appending 0x01 until it is free,
// and kept; destination references in its pages and outline follow the
// rename (destinations.h).

#include <qpdf/QPDF.hh>
#include <qpdf/QPDFObjectHandle.hh>

#include <cstddef>
#include <map>
#include <string>
#include <unordered_map>
#include <unordered_set>
#include <utility>
#include <vector>

namespace folimo::pdf {

class InputBridge;

using NameEntries = std::map<std::string, QPDFObjectHandle>;
using NameList = std::vector<std::pair<std::string, QPDFObjectHandle>>;

// Names given so far in one namespace. Remembers how many 0x01 bytes each
// name has needed, so that a name shared by many inputs costs about one
// lookup per input instead of one per input before it.
class TakenNames {
  public:
    bool contains(const std::string& name) const { return taken_.count(name) != 0; }
    // `name` when it is free, else `name` with 0x01 appended until free; taken from now on.
    std::string claim(const std::string& name);

  private:
    std::unordered_set<std::string> taken_;
    std::unordered_map<std::string, std::size_t> appended_;
};

// The output's names: every kind of name tree, and the old-style /Dests.
struct OutputNames {
    std::map<std::string, NameEntries> trees;  // by kind, e.g. "/Dests"
    std::map<std::string, TakenNames> taken;   // by kind, what `trees` holds
    TakenNames oldStyleDests;                  // keys of the catalog's /Dests, with their slash

    // Adds an entry under a name that `claim` gave.
    void add(const std::string& kind, const std::string& name, QPDFObjectHandle value);
};

// Adds the first input's name trees and old-style destinations.
void addFirstInputNames(QPDFObjectHandle catalog, OutputNames& names);

// A later input's names, under the names they will have.
struct PlannedNames {
    std::vector<std::pair<std::string, NameList>> trees;  // by kind, in the input's order
    std::map<std::string, std::string> destRenames;       // name-tree destinations that changed
    std::map<std::string, std::string> oldStyleRenames;   // old-style destinations (with slash)
    QPDFObjectHandle oldStyleDests;                       // the input's /Dests under the new names
};

// Picks the names of a later input's entries before anything is copied, so
// that references can be rewritten in the input itself; claims them in
// `names`. The input's old-style /Dests is replaced by one under the new names.
PlannedNames planNames(QPDF& input, OutputNames& names);

// Adds a later input's names, as planNames gave them, to the output's: the
// entries of its name trees and of its old-style /Dests.
void addPlannedNames(InputBridge& bridge, const PlannedNames& planned, OutputNames& names);

// Replaces the catalog's /Names with trees built from `names`.
void writeNameTrees(QPDF& output, const OutputNames& names);

}  // namespace folimo::pdf
