#pragma once
// Indirect objects that the merge adds to a document. qpdf's own way
// (QPDF::makeIndirectObject) first reads every object of the file to find a
// free number; a document whose objects are to be read only as they are
// needed, or copied from the file's bytes, gets its new objects here, with
// numbers above every one its cross-reference data lists and a generation no
// object in use has, so that no reference of the file leads to them.

#include <qpdf/QPDF.hh>
#include <qpdf/QPDFObjGen.hh>
#include <qpdf/QPDFObjectHandle.hh>

namespace folimo::pdf {

// From now on, objects added to `pdf` get numbers above `highest` (the
// largest object number of its cross-reference data, or of its trailer's
// /Size when that is larger). Without this call, qpdf's own way is used.
void numberNewObjectsAbove(QPDF& pdf, int highest);

// Forgets what numberNewObjectsAbove set for the document of this
// QPDF::getUniqueId, which may be gone already.
void forgetNewObjectNumbers(unsigned long long documentId);

// `value` (direct) as a new indirect object of `pdf`.
QPDFObjectHandle makeIndirect(QPDF& pdf, QPDFObjectHandle value);

// A new object of `pdf` that holds nothing (a place for a reference):
// neither null nor a dictionary, so that no walk reads it as either.
QPDFObjectHandle makePlaceholder(QPDF& pdf);

// Whether `object` is one that makeIndirect or makePlaceholder added to `pdf`.
bool isAddedObject(QPDF& pdf, QPDFObjGen object);

}  // namespace folimo::pdf
