#pragma once
// Opening an input: the file is read whole and parsed from memory,
// tolerantly (what qpdf can repair is repaired, silently).

#include <qpdf/QPDF.hh>

#include <memory>
#include <string>
#include <string_view>

#include "pdf/memory_input.h"
#include "platform/file_bytes.h"

namespace folimo::pdf {

struct InputDocument {
    std::shared_ptr<MemoryInputSource> source;  // shared with the streams copied out of `pdf`
    std::unique_ptr<QPDF> pdf;
};

// Reads the file at `path` (into the storage of `spare` when large enough)
// and opens it; qpdf's messages are discarded. Throws MergeFailure when the
// file cannot be read or is empty, and qpdf's exceptions when it is no PDF
// that qpdf can repair.
InputDocument openInput(const std::string& path, platform::FileBytes spare = {});

// The document's version is its catalog's /Version when it has one, else its header's.
bool isPdf20(QPDF& pdf);

// Whether the last cross-reference section of the file `bytes` is a classic table.
bool usesClassicXrefTable(std::string_view bytes);

}  // namespace folimo::pdf
