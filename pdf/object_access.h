#pragma once
// Reading dictionaries that may be something else. qpdf treats a dictionary
// access on another type as an error (and, for objects of no document,
// throws); damaged files have such objects anywhere.

#include <qpdf/QPDFObjectHandle.hh>

#include <map>
#include <string>

namespace folimo::pdf {

// The entry, or null when `dict` is no dictionary.
inline QPDFObjectHandle key(QPDFObjectHandle dict, const char* name) {
    return dict.isDictionary() ? dict.getKey(name) : QPDFObjectHandle::newNull();
}

// The entries, or none when `dict` is no dictionary.
inline std::map<std::string, QPDFObjectHandle> entriesOf(QPDFObjectHandle dict) {
    return dict.isDictionary() ? dict.getDictAsMap() : std::map<std::string, QPDFObjectHandle>{};
}

}  // namespace folimo::pdf
