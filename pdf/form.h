#pragma once
// The interactive form of the merged document: the first input's form, with
// the fields of every later input under a new top-level field named by the
// number of top-level fields before it.

#include <qpdf/QPDF.hh>
#include <qpdf/QPDFObjectHandle.hh>

#include <vector>

namespace folimo::pdf {

// The fields of the form's /Fields that are dictionaries; none when `form` is
// no form.
std::vector<QPDFObjectHandle> topLevelFields(QPDFObjectHandle form);

// Adds a later input's fields, already copied into `output`, to the output's
// form. `laterForm` is the input's own form (for its defaults), `copiedForm`,
// `copiedCo` and `copiedDr` the copies of it and of its /CO and /DR. When the
// output has no fields yet, the copied form becomes the output's.
void mergeForm(QPDF& output, QPDFObjectHandle laterForm, const std::vector<QPDFObjectHandle>& copiedFields,
               QPDFObjectHandle copiedForm, QPDFObjectHandle copiedCo, QPDFObjectHandle copiedDr);

}  // namespace folimo::pdf
