#include "pdf/copy_batch.h"

#include <set>
#include <string>

#include "pdf/merge_failure.h"

namespace folimo::pdf {

namespace {

const char* const kTooDeepText = "The file's objects are nested too deeply to be merged.";

// How deep qpdf's copier would recurse from `root`: it walks arrays in order
// and dictionaries by sorted key, once into each indirect object, one level
// of its own stack per container. Counted here without recursion, with
// nothing skipped (so never less than qpdf's depth); stops once beyond `limit`.
bool copyNestsDeeperThan(QPDFObjectHandle root, std::size_t limit) {
    struct Frame {
        QPDFObjectHandle object;
        std::vector<QPDFObjectHandle> children;
        std::size_t next = 0;
    };
    std::set<QPDFObjGen> visited;
    std::vector<Frame> stack;
    auto enter = [&](QPDFObjectHandle object) {
        if (object.isIndirect() && !visited.insert(object.getObjGen()).second) {
            return;
        }
        Frame frame{object, {}, 0};
        if (object.isArray()) {
            frame.children = object.getArrayAsVector();
        } else if (object.isDictionary() || object.isStream()) {
            QPDFObjectHandle dict = object.isStream() ? object.getDict() : object;
            for (const auto& key : dict.getKeys()) {
                frame.children.push_back(dict.getKey(key));
            }
        } else {
            return;
        }
        stack.push_back(std::move(frame));
    };
    enter(root);
    while (!stack.empty()) {
        if (stack.size() > limit) {
            return true;
        }
        Frame& frame = stack.back();
        if (frame.next == frame.children.size()) {
            stack.pop_back();
            continue;
        }
        enter(frame.children[frame.next++]);
    }
    return false;
}

}  // namespace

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
    QPDFObjectHandle batch = input_.makeIndirectObject(all);
    if (copyNestsDeeperThan(batch, kMaxCopyDepth)) {
        throw MergeFailure{Failure(kTooDeepText)};
    }
    QPDFObjectHandle copied = output_.copyForeignObject(batch);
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
