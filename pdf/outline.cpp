/*
 * Builds one bookmark per input and then joins them into the output's outline. makeBookmark
 * settles a bookmark's title, destination and signed count, and takes over the input's own outline
 * tree. writeOutline turns these into dictionaries, chains them as siblings and hangs the result
 * on the catalog. The destination name and count pass between the two in InputBookmark, where an
 * empty name or a zero count means the key is not written.
 */
#include "pdf/outline.h"

#include <qpdf/QUtil.hh>

#include <algorithm>

#include "platform/paths.h"

namespace folimo::pdf {

InputBookmark makeBookmark(const std::string& path, QPDFObjectHandle firstPage, OutlineTree children,
                           bool first, QPDFObjectHandle outlineCount, OutputNames& names) {
    InputBookmark bookmark;
    bookmark.title = platform::lastElement(path);
    if (!firstPage.isNull()) {
        bookmark.destName = names.taken["/Dests"].claim(bookmark.title);
        QPDFObjectHandle target = QPDFObjectHandle::newArray();
        target.appendItem(firstPage);
        target.appendItem(QPDFObjectHandle::newName("/Fit"));
        names.add("/Dests", bookmark.destName, target);
    }
    const long long topLevel = static_cast<long long>(children.nodes.front().children.size());
    if (topLevel > 0) {
        if (first) {
            long long own = outlineCount.isInteger() ? outlineCount.getIntValue() : 0;
            // The bound keeps the negation below from overflowing, since the lowest long long has
            // no positive counterpart.
            own = std::clamp(own, -(1LL << 40), 1LL << 40);
            // Negative means closed: an own count of 5 or -5 gives -5, while 0 or a missing one
            // with 3 top-level items gives -3.
            bookmark.count = -(own != 0 ? (own < 0 ? -own : own) : topLevel);
        } else {
            bookmark.count = openCount(children, 0);
        }
    }
    // Moved last, because the counts above still read the tree.
    bookmark.children = std::move(children);
    return bookmark;
}

void writeOutline(QPDF& output, std::vector<InputBookmark>& bookmarks) {
    QPDFObjectHandle outline = output.makeIndirectObject(QPDFObjectHandle::newDictionary());
    outline.replaceKey("/Type", QPDFObjectHandle::newName("/Outlines"));
    std::vector<QPDFObjectHandle> items;
    items.reserve(bookmarks.size());
    long long total = 0;
    for (auto& bookmark : bookmarks) {
        QPDFObjectHandle item = bookmark.item.isDictionary()
                                    ? bookmark.item
                                    : output.makeIndirectObject(QPDFObjectHandle::newDictionary());
        // QUtil's conversion starts with the byte order mark FE FF.
        item.replaceKey("/Title", QPDFObjectHandle::newString(QUtil::utf8_to_utf16(bookmark.title)));
        if (!bookmark.destName.empty()) {
            item.replaceKey("/Dest", QPDFObjectHandle::newString(bookmark.destName));
        }
        if (!bookmark.childrenLinked) {
            bookmark.children.nodes.front().item = item;
            relinkOutline(output, bookmark.children);
        }
        if (bookmark.count != 0) {
            item.replaceKey("/Count", QPDFObjectHandle::newInteger(bookmark.count));
        }
        // A bookmark adds itself and, if open, its visible descendants: counts of -7 and then 4
        // give 1 + 5 = 6.
        total += 1 + (items.empty() ? 0 : std::max(0LL, bookmark.count));
        items.push_back(item);
    }
    // A second pass, because /Next needs the following item to exist already.
    for (std::size_t i = 0; i < items.size(); ++i) {
        items[i].replaceKey("/Parent", outline);
        if (i > 0) {
            items[i].replaceKey("/Prev", items[i - 1]);
        }
        if (i + 1 < items.size()) {
            items[i].replaceKey("/Next", items[i + 1]);
        }
    }
    outline.replaceKey("/First", items.front());
    outline.replaceKey("/Last", items.back());
    outline.replaceKey("/Count", QPDFObjectHandle::newInteger(total));
    output.getRoot().replaceKey("/Outlines", outline);
}

}  // namespace folimo::pdf
