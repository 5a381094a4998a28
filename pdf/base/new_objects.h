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

// While it lives, objects added to a document get numbers above `highest`
// (the largest object number of its cross-reference data, or of its
// trailer's /Size when that is larger); without one, qpdf's own way is used.
// The numbers are found by the document's QPDF::getUniqueId, as merge code
// holds only the document; the one who indexed the document owns this.
class NewObjectNumbers {
  public:
    NewObjectNumbers(QPDF& pdf, int highest);
    ~NewObjectNumbers();  // the document may be gone already
    NewObjectNumbers(const NewObjectNumbers&) = delete;
    NewObjectNumbers& operator=(const NewObjectNumbers&) = delete;

  private:
    unsigned long long documentId_;
};

// `value` (direct) as a new indirect object of `pdf`.
QPDFObjectHandle makeIndirect(QPDF& pdf, QPDFObjectHandle value);

// A new object of `pdf` that holds nothing (a place for a reference):
// neither null nor a dictionary, so that no walk reads it as either.
QPDFObjectHandle makePlaceholder(QPDF& pdf);

// Whether `object` is one that makeIndirect or makePlaceholder added to `pdf`.
bool isAddedObject(QPDF& pdf, QPDFObjGen object);

}  // namespace folimo::pdf
