#pragma once
// Hostile and damaged PDF files, written in code. Each gives the bytes of a
// whole file and says how many pages a careful reader finds in it.

#include <string>

namespace folimo::test {

// One page below a chain of `levels` page-tree nodes.
std::string deepPageTree(int levels);

// One page whose resources lead through a chain of `links` indirect arrays.
std::string objectChain(int links);

// A page tree whose root is its own kid, beside one page.
std::string pageTreeCycle();

// One page that refers to an object stream holding an array of about
// `decoded` bytes, compressed to a few kilobytes.
std::string objectStreamBomb(std::size_t decoded);

// One page whose content is `decoded` zero bytes under two Flate filters.
std::string doubleFlateBomb(std::size_t decoded);

// A page tree whose root names one node `fanOut` times, which names one page
// `fanOut` times: fanOut² pages from a few kilobytes.
std::string kidsNamingOnePage(int fanOut);

// One page, its cross-reference stream claiming `rows` rows.
std::string xrefStreamClaimingRows(long long rows);

// One page, its cross-reference stream's predictor with `columns` columns.
std::string xrefPredictorColumns(long long columns);

// One page, and a /Kids entry that is not a page: `badKid` ("null", "7",
// "5 0 R" for a stream, "99 0 R" for nothing).
std::string badKid(const std::string& badKid);

// One page; the page-tree root (or the page) is also a bookmark or a field:
// `catalogExtra` is added to the catalog, e.g. "/AcroForm << /Fields [2 0 R] >>".
std::string pageTreeSharedWith(const std::string& catalogExtra);

// `pages` pages whose cross-reference offsets are all zero.
std::string zeroedXref(int pages);

// `pages` pages; the offset of the page-tree root is wrong.
std::string pagesOffsetWrong(int pages);

// One page drawing a form XObject whose own (direct) resources name the form
// itself: a loop that only the form's identity reveals.
std::string formNamingItself();

// One page whose content stream is `size` bytes of `fill`: large enough to be
// read from the file again when the output is written.
std::string largeContent(std::size_t size, char fill);

// `pages` pages under one node; page `damaged` (from 1) has `entries`
// instead of /Parent 2 0 R, e.g. "/Parent 9223372036854775808": a number
// beyond 64 bits, for which qpdf drops the whole page.
std::string pageWithEntries(int pages, int damaged, const std::string& entries);

// Two pages under an inner node holding `entries`, beside one more page.
std::string innerNodeWithEntries(const std::string& entries);

// One page with `entries`, itself and the page tree in an object stream.
std::string pageInObjectStreamWithEntries(const std::string& entries);

// Two pages showing text, both in an object stream beside their page tree,
// and a cross-reference stream numbered 13 after them. With `damaged` the
// byte before `13 0 obj` is gone, so that startxref points at the `3 0 obj`
// inside it: qpdf then takes page 3 for the cross-reference stream.
std::string xrefStreamNumbered13(bool damaged);

// One page showing text, and two incremental updates; the newest trailer
// names /Voot instead of /Root, and the first table lists the page under
// generation 1000 where the file holds it under 0.
std::string updatesWithoutRootAndPageUnderGeneration1000();

// `pdf` with its first /Length rewritten as 0 (offsets after it then miss by
// as many bytes as the number had digits, less one).
std::string firstLengthZeroed(const std::string& pdf);

// The same with the /Length of its last object stream.
std::string lastObjectStreamLengthZeroed(const std::string& pdf);

// `pdf` with its first /Length written with two leading zeros (offsets
// after it then miss by two bytes, so qpdf rebuilds its table), and an
// update appended whose new catalog names a page tree that is missing.
std::string updateNamingAMissingPageTree(const std::string& pdf);

// One page, in an object stream, that names /Tabs twice (as the pages of
// some real documents name an entry of theirs).
std::string duplicatedKeyInAnObjectStream();

// One page in an object stream, holding an array of about `decoded` bytes,
// compressed to a few kilobytes.
std::string pageInObjectStreamBomb(std::size_t decoded);

}  // namespace folimo::test
