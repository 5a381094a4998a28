#pragma once
// Stores identical fonts and images once: fonts with equal dictionaries and
// images with equal dictionaries and equal encoded data, wherever in the
// document they come from.

#include <qpdf/QPDF.hh>
#include <qpdf/QPDFObjectHandle.hh>

#include <vector>

namespace folimo::pdf {

// Looks at the resources of `pages` (and of the form XObjects and Type 3
// fonts they use) and points every reference to a font or image at one
// representative of its kind. Objects are compared in full before they are
// shared; hashes only pick the candidates. Unreadable stream data is never
// shared. Returns how many references were redirected.
long long shareIdenticalResources(const std::vector<QPDFObjectHandle>& pages);

}  // namespace folimo::pdf
