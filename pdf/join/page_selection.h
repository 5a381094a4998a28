#pragma once
// The pages an input gives to the merged document when only some of them are
// asked for (base/page_ranges.h), and the interleaving of the inputs' pages.

#include <qpdf/QPDF.hh>
#include <qpdf/QPDFObjectHandle.hh>

#include <cstddef>
#include <cstdint>
#include <vector>

#include "pdf/base/page_ranges.h"
#include "platform/failure.h"

namespace folimo::pdf {

// The indexes (from 0) of the pages that `ranges` picks among `pageCount`,
// in order; a failure of kind Input naming the span that lies outside them.
Outcome<std::vector<std::size_t>> pickedPages(const PageRanges& ranges, std::size_t pageCount);

// The pages of `pdf` (`pages`, in order) that `ranges` picks; throws
// MergeFailure when a span lies outside them. A page picked again is a copy
// of its own, with copies of its annotations, since one annotation cannot
// lie on two pages (a widget copy joins its field's kids; a field that is its
// own widget gets a copy of its own, named apart). What would lead to a page left
// out no longer does: outline items and links lose that destination (an
// item keeps its title and children), named destinations to it are removed
// (links naming them lead nowhere, as to any missing name), widgets only on
// such pages leave the form with the fields left without any, the opening
// action goes; page labels, article threads and the structure tree, which
// the document holds for all its pages, go too.
std::vector<QPDFObjectHandle> selectPages(QPDF& pdf, const std::vector<QPDFObjectHandle>& pages,
                                          const PageRanges& ranges);

// `pages`, the inputs' pages one input after the other (`perInput` of each),
// interleaved: the first page of every input, then the second of every
// input, and so on.
std::vector<QPDFObjectHandle> collatePages(const std::vector<QPDFObjectHandle>& pages,
                                           const std::vector<std::int64_t>& perInput);

}  // namespace folimo::pdf
