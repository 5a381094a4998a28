#pragma once
// The interactive form of the merged document: the first input's form, with
// the fields of every later input under a new top-level field named by the
// number of top-level fields before it.

#include <qpdf/QPDF.hh>
#include <qpdf/QPDFObjectHandle.hh>

#include <map>
#include <string>

namespace folimo::pdf {

class InputBridge;

// Adds a later input's form (its catalog's /AcroForm) to the output's. Its
// top-level fields are those of its /Fields that are dictionaries and no
// document structure (a field that is a page or the page tree is broken and
// left out), each once; a listed kid of a field stands for the field at the
// top of its hierarchy. An input without such fields adds nothing. When the
// output has no fields yet, a copy of the input's form becomes the output's.
// Resources of the input's /DR whose names the output's /DR gives to other
// objects are renamed, and the input's field appearances (/DA) follow the new
// font names. Every field keeps the default appearance and alignment (/DA,
// /Q) it took from its own form.
void mergeLaterForm(InputBridge& bridge);

// `da` with every font name that `renames` holds (names with their slash) replaced.
std::string renameFontsInAppearance(const std::string& da, const std::map<std::string, std::string>& renames);

}  // namespace folimo::pdf
