#pragma once
// Where every internal link and bookmark of a document leads: the checker
// that compares inputs with the merged document, page by page.

#include <qpdf/QPDF.hh>
#include <qpdf/QPDFObjectHandle.hh>

#include <optional>
#include <string>
#include <vector>

namespace folimo::test {

// A page (index within the document) and the view written after it.
struct LinkTarget {
    int page = -1;
    std::string view;
    bool operator==(const LinkTarget&) const = default;
};

using Targets = std::vector<std::optional<LinkTarget>>;  // nullopt: leads nowhere

class LinkWalker {
  public:
    explicit LinkWalker(QPDF& pdf);

    // The targets of the internal links (a /Dest, or a GoTo action) of the
    // annotations of pages [from, to), in page and annotation order.
    Targets linkTargets(std::size_t from, std::size_t to);

    // The targets of the bookmarks below `parent` (an outline item or the
    // outline itself), depth first.
    Targets bookmarkTargets(QPDFObjectHandle parent);

    std::size_t pageCount() const { return pages_.size(); }

  private:
    std::optional<LinkTarget> resolve(QPDFObjectHandle dest, int depth = 0);
    bool isInternal(QPDFObjectHandle holder, QPDFObjectHandle& dest);

    QPDF& pdf_;
    std::vector<QPDFObjectHandle> pages_;
};

// How many of `before` that lead somewhere lead elsewhere in `after`, whose
// page indexes are shifted by `offset`.
int countLost(const Targets& before, const Targets& after, int offset);

}  // namespace folimo::test
