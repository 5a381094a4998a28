#pragma once
// The text of values as the output holds them: names, strings, numbers,
// references, and a whole value of qpdf's model with its references
// renumbered.

#include <qpdf/QPDFObjectHandle.hh>

#include <functional>
#include <string>

#include "pdf/write/output_encryption.h"

namespace folimo::pdf {

// How one object's values are written.
struct ValueContext {
    int number = 0;                                // the object's own: strings are encrypted with it
    const OutputEncryption* encryption = nullptr;  // none: strings are written plain
    bool hexStrings = false;
};

// The output number of an indirect object a value refers to; 0 writes null.
using ReferenceNumber = std::function<int(QPDFObjectHandle reference)>;

void putName(const std::string& name, std::string& out);
void putHex(const std::string& bytes, std::string& out);
void putReference(int number, std::string& out);
void putString(const std::string& value, std::string& out, const ValueContext& context);

// Appends `value` to `out`: direct null entries of dictionaries left out,
// what is nested deeper than kMaxNesting (and what cannot stand inside
// another object, a stream) as null. `depth` 0 is an object's own value,
// which is written out even when it is indirect.
void serialize(QPDFObjectHandle value, std::string& out, const ValueContext& context,
               const ReferenceNumber& referenceNumber, int depth);

}  // namespace folimo::pdf
