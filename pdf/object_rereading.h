#pragma once
// Reading an object again that qpdf read as null although the file holds it.
// qpdf gives up on a whole object when one integer in it does not fit in 64
// bits, where other readers take that number as a real one: a page with
// /X 99999999999999999999 is shown by them and lost by qpdf. Read again with
// such a number taken as a real, the object is whole again.

#include <qpdf/InputSource.hh>
#include <qpdf/QPDF.hh>
#include <qpdf/QPDFObjectHandle.hh>
#include <qpdf/QPDFXRefEntry.hh>

#include <map>
#include <memory>
#include <optional>

namespace folimo::pdf {

class ObjectRereader {
  public:
    // `file` is what `pdf` reads from.
    ObjectRereader(QPDF& pdf, std::shared_ptr<InputSource> file) : pdf_(pdf), file_(std::move(file)) {}

    // For an object that `pdf` reads as null: a null handle when null is
    // right (the cross-reference data lists no such object, or the file
    // holds null or a stream there), the object read again and put in place
    // of the null in `pdf`, or nothing when even a second reading fails.
    std::optional<QPDFObjectHandle> reread(QPDFObjGen object);

  private:
    std::optional<QPDFObjectHandle> parseAt(const std::shared_ptr<InputSource>& source, qpdf_offset_t offset,
                                            QPDFObjGen object, bool direct);

    QPDF& pdf_;
    std::shared_ptr<InputSource> file_;
    std::map<QPDFObjGen, QPDFXRefEntry> xref_;
    bool xrefLoaded_ = false;
};

}  // namespace folimo::pdf
