#pragma once
// Optional content (layers) of the merged document. The first input's
// settings stay; every later input's groups are registered beside them with
// their default states, so that content hidden by default stays hidden.

#include <qpdf/QPDF.hh>
#include <qpdf/QPDFObjectHandle.hh>

#include <string>

namespace folimo::pdf {

class InputBridge;

// Adds the groups of a later input's /OCProperties to the
// output's, creating it when the output has none: the groups go into /OCGs;
// those off by default into the default configuration's /OFF (or, when the
// output's base state is off, those on into its /ON); the input's /Order
// becomes one sub-list of the output's, headed by `label`; radio-button
// groups and locked groups are carried over.
void mergeLayers(QPDF& output, InputBridge& bridge, QPDFObjectHandle laterProperties,
                 const std::string& label);

}  // namespace folimo::pdf
