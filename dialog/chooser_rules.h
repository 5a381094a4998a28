#pragma once
// Rules of the file choosers that do not need a toolkit, shared by every
// backend: how an initial file name is offered, the default extension, and
// case-blind patterns.

#include <string>

namespace folimo::dialog {

// Where a chooser opens and what name it proposes, from an initial file
// name (a UTF-8 path, possibly empty).
struct InitialName {
    std::string folder;  // empty: the toolkit picks the folder
    std::string name;    // empty: no name proposed
};

// An existing folder opens that folder with no name. Otherwise the path is
// split at its last separator (either one): the name after it is proposed,
// and the part before it is the folder if that folder exists ("/" or "C:\\"
// when nothing or only a drive comes before the separator). A name without a
// separator is proposed whole.
InitialName splitInitialName(const std::string& initialFileName);

// The text after the last full stop of a proposed name, when at least one
// character follows it; otherwise empty.
std::string defaultExtension(const std::string& proposedName);

// The path with "." and the extension appended when its last element has no
// full stop and the extension is not empty; otherwise the path unchanged.
std::string withDefaultExtension(const std::string& path, const std::string& extension);

// Whether the output can be written at `path` as the merge writes it: its
// folder takes a new file (a temporary file is made there and removed again
// at once) and an existing file there opens for writing (unchanged). A save
// chooser refuses a path where this fails, before anything is merged.
bool outputCanBeWrittenAt(const std::string& path);
// What the chooser tells the user then.
std::string cannotCreateInFolderText(const std::string& folder);

// For toolkits whose patterns heed letter case: a glob pattern that matches
// regardless of ASCII letter case ("*.pdf" ->
// "*.[pP][dD][fF]"); bracket expressions already in the pattern are kept.
std::string caseBlindPattern(const std::string& pattern);

}  // namespace folimo::dialog
