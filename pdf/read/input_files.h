#pragma once
// Opening an input: the file is opened and parsed, tolerantly (what qpdf can
// repair is repaired, silently), through blocks of it read as qpdf asks for
// them (file_input.h), never held whole. It stays open while its objects are used.

#include <qpdf/QPDF.hh>

#include <memory>
#include <string>
#include <vector>

#include "pdf/read/byte_index.h"
#include "pdf/read/file_input.h"

namespace folimo::pdf {

struct InputDocument {
    std::shared_ptr<FileInputSource> source;  // shared with `pdf`, which reads its objects through it
    std::unique_ptr<QPDF> pdf;
    std::vector<QPDFObjectHandle> pages;  // in order; the catalog's /Pages is one flat node over them
    std::shared_ptr<ByteIndex> index;     // where its objects are in the file; goes before `pdf`
};

// Opens the file at `path` and reads its structure; qpdf's messages are discarded. When the file cannot be
// read through its cross-reference data, or that data leads to fewer pages than the file holds, the file is
// read again with its cross-reference data rebuilt from a scan of the whole file, and the reading that finds
// more pages is kept. Throws MergeFailure when the file cannot be read or is empty, or when it holds pages
// but neither reading reaches any of them; qpdf's exceptions when it is no PDF that qpdf can repair, or
// when it is encrypted and `password` (user or owner; UTF-8 as given) does not open it.
InputDocument openInput(const std::string& path, const std::string& password = "");

// Whether qpdf (or our own second reading of an object) had to repair
// something while reading the document so far. A warning that repairs
// nothing (a dictionary that names a key twice, read as the last one, as by
// every reader) is no repair.
bool repairedWhileRead(QPDF& pdf);

// The document's version is its catalog's /Version when it has one, else its header's.
bool isPdf20(QPDF& pdf);

// Whether the last cross-reference section of the file is a classic table.
bool usesClassicXrefTable(const FileInputSource& source);

// Fails (MergeFailure naming the file) when the input's file is no longer
// the version that was opened: its bytes would mix two versions.
void checkInputUnchanged(const InputDocument& input);

}  // namespace folimo::pdf
