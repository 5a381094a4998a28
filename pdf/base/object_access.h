#pragma once
// Reading objects of a document that may be damaged. qpdf treats a
// dictionary access on another type as an error (and, for objects of no
// document, throws); damaged files have such objects anywhere, nest values
// without end and link objects in cycles.

#include <qpdf/QPDFObjGen.hh>
#include <qpdf/QPDFObjectHandle.hh>

#include <cstddef>
#include <functional>
#include <map>
#include <string>

namespace folimo::pdf {

// How deep every walk of the engine goes into nested values or linked items
// before it stops; qpdf's parser nests direct values far less deeply.
inline constexpr int kMaxNesting = 1000;

// For sets of the objects a walk has seen.
struct ObjGenHash {
    std::size_t operator()(const QPDFObjGen& og) const {
        // Unsigned: damaged files give qpdf negative object numbers, which a signed shift would not take.
        const auto number = static_cast<unsigned long long>(static_cast<long long>(og.getObj()));
        const auto generation = static_cast<unsigned long long>(static_cast<long long>(og.getGen()));
        return std::hash<unsigned long long>()((number << 16) ^ generation);
    }
};

// The entry, or null when `dict` is no dictionary.
inline QPDFObjectHandle key(QPDFObjectHandle dict, const char* name) {
    return dict.isDictionary() ? dict.getKey(name) : QPDFObjectHandle::newNull();
}

// The entries, or none when `dict` is no dictionary.
inline std::map<std::string, QPDFObjectHandle> entriesOf(QPDFObjectHandle dict) {
    return dict.isDictionary() ? dict.getDictAsMap() : std::map<std::string, QPDFObjectHandle>{};
}

// A page, a page-tree node or the catalog: objects that a bookmark or a form
// field must never be, since making it one would link it into the page tree.
inline bool isDocumentStructure(QPDFObjectHandle object) {
    if (!object.isDictionary()) {
        return false;
    }
    QPDFObjectHandle type = object.getKey("/Type");
    return type.isNameAndEquals("/Page") || type.isNameAndEquals("/Pages") ||
           type.isNameAndEquals("/Catalog");
}

}  // namespace folimo::pdf
