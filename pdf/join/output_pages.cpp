/*
 * Collects the inputs' pages in one flat list; only write turns that list into the /Kids and
 * /Count of the shared node, so every append has to come before it.
 */
#include "pdf/join/output_pages.h"
#include "pdf/base/new_objects.h"

#include <utility>

#include "pdf/join/input_bridge.h"

namespace folimo::pdf {

OutputPages::OutputPages(QPDF& output, std::vector<QPDFObjectHandle> firstPages)
    : node_(makeIndirect(output, QPDFObjectHandle::newDictionary())), pages_(std::move(firstPages)) {}

QPDFObjectHandle OutputPages::append(InputBridge& bridge, const std::vector<QPDFObjectHandle>& pages) {
    const std::size_t first = pages_.size();
    QPDFObjectHandle parent = bridge.toInput(node_);
    for (auto page : pages) {
        page.replaceKey("/Parent", parent);
        pages_.push_back(bridge.toOutput(page));
    }
    // With 3 pages held and 2 added, `first` is 3, the first new one; with none added it equals
    // the size and would index past the end.
    return first < pages_.size() ? pages_[first] : QPDFObjectHandle::newNull();
}

void OutputPages::write(QPDF& output) {
    node_.replaceKey("/Type", QPDFObjectHandle::newName("/Pages"));
    node_.replaceKey("/Kids", QPDFObjectHandle::newArray(pages_));
    node_.replaceKey("/Count", QPDFObjectHandle::newInteger(static_cast<long long>(pages_.size())));
    for (auto& page : pages_) {
        if (page.isDictionary()) {  // not a stand-in for a later input's page
            page.replaceKey("/Parent", node_);
        }
    }
    output.getRoot().replaceKey("/Pages", node_);
}

}  // namespace folimo::pdf
