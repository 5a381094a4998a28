/*
 * Takes pages out of an input's tree and sets them under a new, flat one.
 */
#include "pdf/page_trees.h"

namespace folimo::pdf {

std::vector<QPDFObjectHandle> pagesWithOwnAttributes(QPDF& pdf) {
    pdf.pushInheritedAttributesToPage();
    return pdf.getAllPages();
}

void writePageTree(QPDF& output, std::vector<QPDFObjectHandle>& pages) {
    QPDFObjectHandle pageTree = output.makeIndirectObject(QPDFObjectHandle::newDictionary());
    pageTree.replaceKey("/Type", QPDFObjectHandle::newName("/Pages"));
    pageTree.replaceKey("/Kids", QPDFObjectHandle::newArray(pages));
    // With no nodes in between, the number of kids is also the number of leaf pages that /Count
    // must give.
    pageTree.replaceKey("/Count", QPDFObjectHandle::newInteger(static_cast<long long>(pages.size())));
    for (auto& page : pages) {
        page.replaceKey("/Parent", pageTree);
    }
    output.getRoot().replaceKey("/Pages", pageTree);
}

}  // namespace folimo::pdf
