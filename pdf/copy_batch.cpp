#include "pdf/copy_batch.h"

namespace folimo::pdf {

void CopyBatch::addPages(const std::vector<QPDFObjectHandle>& pages) {
    pages_.insert(pages_.end(), pages.begin(), pages.end());
}

std::size_t CopyBatch::add(QPDFObjectHandle object) {
    others_.push_back(object.isInitialized() ? object : QPDFObjectHandle::newNull());
    return others_.size() - 1;
}

void CopyBatch::copy() {
    // qpdf's copier does not walk into objects typed /Page unless each is
    // copied by a call of its own, which is what cuts references. Untyped
    // for the one call, they are copied like any other object, with every
    // reference to them; the copies get their type back.
    QPDFObjectHandle all = QPDFObjectHandle::newArray();
    for (auto page : pages_) {
        page.removeKey("/Type");
        page.removeKey("/Parent");
        all.appendItem(page);
    }
    for (const auto& object : others_) {
        all.appendItem(object);
    }
    QPDFObjectHandle copied = output_.copyForeignObject(input_.makeIndirectObject(all));
    std::vector<QPDFObjectHandle> items = copied.getArrayAsVector();
    const QPDFObjectHandle pageType = QPDFObjectHandle::newName("/Page");
    for (auto page : pages_) {
        page.replaceKey("/Type", pageType);
    }
    copiedPages_.assign(items.begin(), items.begin() + static_cast<long>(pages_.size()));
    for (auto& page : copiedPages_) {
        page.replaceKey("/Type", pageType);
    }
    copies_.assign(items.begin() + static_cast<long>(pages_.size()), items.end());
}

}  // namespace folimo::pdf
