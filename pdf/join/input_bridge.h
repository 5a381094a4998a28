#pragma once
// The links between a later input and the output document while that input
// is merged. The two stay separate qpdf documents (each later input is
// written from its own objects and let go); where one must refer to the
// other, it holds a stand-in that the writer writes as a reference.

#include <qpdf/QPDF.hh>
#include <qpdf/QPDFObjectHandle.hh>

#include <map>

#include "pdf/write/object_writer.h"

namespace folimo::pdf {

class InputBridge {
  public:
    InputBridge(ObjectWriter& writer, QPDF& output, QPDF& input)
        : writer_(writer), output_(output), input_(input) {}

    QPDF& output() const { return output_; }
    QPDF& input() const { return input_; }

    // What the output can hold in place of the input's `value`: a stand-in
    // for an indirect object (the same one each time), a copy of a direct
    // value whose references are stand-ins.
    QPDFObjectHandle toOutput(QPDFObjectHandle value);

    // A copy of the input's dictionary or array that the output can read and
    // change, `levels` deep (indirect ones included); below that, toOutput.
    QPDFObjectHandle readableCopy(QPDFObjectHandle value, int levels);

    // A reference that the input can hold to an object of the output.
    QPDFObjectHandle toInput(QPDFObjectHandle outputObject);

  private:
    QPDFObjectHandle copyDirect(QPDFObjectHandle value, int levels, int depth);

    ObjectWriter& writer_;
    QPDF& output_;
    QPDF& input_;
    std::map<QPDFObjGen, QPDFObjectHandle> inOutput_;
    std::map<QPDFObjGen, QPDFObjectHandle> inInput_;
};

}  // namespace folimo::pdf
