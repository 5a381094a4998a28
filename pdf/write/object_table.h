#pragma once
// What the writer knows of each object of a document, by its number: most
// objects have generation 0 and numbers from 1 up to about their count, so
// those sit in an array (a few bytes each, where a hash map takes tens for
// every one of a dense document's millions). Other generations, and numbers
// far beyond those met so far (a hostile document's 2,000,000,000, the
// numbers of objects the merge adds), go to a map, so that the array never
// grows with a number alone.

#include <qpdf/QPDFObjGen.hh>

#include <algorithm>
#include <cstddef>
#include <stdexcept>
#include <unordered_map>
#include <vector>

#include "pdf/base/object_access.h"

namespace folimo::pdf {

template <class T>
class ObjectTable {
  public:
    T* find(QPDFObjGen id) {
        const std::size_t at = denseIndex(id);
        if (at < present_.size()) {
            if (present_[at]) {
                return &dense_[at];
            }
        }
        if (sparse_.empty()) {
            return nullptr;
        }
        auto it = sparse_.find(id);
        return it == sparse_.end() ? nullptr : &it->second;
    }
    const T* find(QPDFObjGen id) const { return const_cast<ObjectTable*>(this)->find(id); }
    bool contains(QPDFObjGen id) const { return find(id) != nullptr; }

    T& at(QPDFObjGen id) {
        T* found = find(id);
        if (found == nullptr) {
            throw std::out_of_range("no such object in the table");
        }
        return *found;
    }

    // Numbers up to `highest` are kept in the array, which is made that large
    // now: a document's cross-reference data says how many it lists.
    void holdUpTo(std::size_t highest) {
        if (highest >= present_.size()) {
            dense_.resize(highest + 1);
            present_.resize(highest + 1, false);
        }
    }

    // Adds `value` unless the table holds `id` already; false then.
    bool add(QPDFObjGen id, const T& value) {
        if (find(id) != nullptr) {
            return false;
        }
        const std::size_t at = denseIndex(id);
        if (id.getGen() == 0 && at < present_.size() + kGrowthSlack + present_.size() / 2) {
            if (at >= present_.size()) {
                const std::size_t size = std::max(at + 1, present_.size() + present_.size() / 2);
                dense_.resize(size);
                present_.resize(size, false);
            }
            dense_[at] = value;
            present_[at] = true;
            return true;
        }
        sparse_.emplace(id, value);
        return true;
    }

  private:
    // How far past the array's end a number may lie and still grow it: objects
    // are met out of order, but not by more than a document holds.
    static constexpr std::size_t kGrowthSlack = 4096;

    static std::size_t denseIndex(QPDFObjGen id) {
        return id.getGen() == 0 && id.getObj() > 0 ? static_cast<std::size_t>(id.getObj())
                                                   : static_cast<std::size_t>(-1);
    }

    std::vector<T> dense_;
    std::vector<bool> present_;
    std::unordered_map<QPDFObjGen, T, ObjGenHash> sparse_;
};

}  // namespace folimo::pdf
