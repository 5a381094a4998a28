#include "pdf/base/new_objects.h"

#include <limits>
#include <mutex>
#include <stdexcept>
#include <unordered_map>

namespace folimo::pdf {

namespace {

// A generation no object in use may have: a file's reference to a missing
// object (which reads as null) never leads to one of ours, as it would if we
// took the numbers above its cross-reference data with generation 0.
constexpr int kAddedGeneration = 65535;

struct Numbers {
    int first = 0;  // the first number added
    int next = 0;
};

// By QPDF::getUniqueId: a document read on a reading thread is changed on
// the merge's thread.
std::mutex numbersMutex;
std::unordered_map<unsigned long long, Numbers>& numbersByDocument() {
    static std::unordered_map<unsigned long long, Numbers> numbers;
    return numbers;
}

// The next number for `pdf`, 0 when it has none of its own.
int takeNumber(QPDF& pdf) {
    std::lock_guard<std::mutex> lock(numbersMutex);
    auto it = numbersByDocument().find(pdf.getUniqueId());
    if (it == numbersByDocument().end()) {
        return 0;
    }
    if (it->second.next == std::numeric_limits<int>::max()) {
        throw std::range_error("max object id is too high to create new objects");
    }
    return it->second.next++;
}

}  // namespace

NewObjectNumbers::NewObjectNumbers(QPDF& pdf, int highest) : documentId_(pdf.getUniqueId()) {
    if (highest < 0 || highest == std::numeric_limits<int>::max()) {
        return;  // no room above: qpdf's own way
    }
    std::lock_guard<std::mutex> lock(numbersMutex);
    numbersByDocument()[documentId_] = Numbers{highest + 1, highest + 1};
}

NewObjectNumbers::~NewObjectNumbers() {
    std::lock_guard<std::mutex> lock(numbersMutex);
    numbersByDocument().erase(documentId_);
}

QPDFObjectHandle makeIndirect(QPDF& pdf, QPDFObjectHandle value) {
    const int number = takeNumber(pdf);
    if (number == 0) {
        return pdf.makeIndirectObject(value);
    }
    // The number is in no cross-reference data, so nothing of the file is read for it.
    pdf.replaceObject(QPDFObjGen(number, kAddedGeneration), value);
    return pdf.getObject(number, kAddedGeneration);
}

QPDFObjectHandle makePlaceholder(QPDF& pdf) {
    const int number = takeNumber(pdf);
    if (number == 0) {
        return QPDFObjectHandle::newReserved(&pdf);
    }
    pdf.replaceObject(QPDFObjGen(number, kAddedGeneration), QPDFObjectHandle::newOperator("placeholder"));
    return pdf.getObject(number, kAddedGeneration);
}

bool isAddedObject(QPDF& pdf, QPDFObjGen object) {
    std::lock_guard<std::mutex> lock(numbersMutex);
    auto it = numbersByDocument().find(pdf.getUniqueId());
    return it != numbersByDocument().end() && object.getGen() == kAddedGeneration &&
           object.getObj() >= it->second.first && object.getObj() < it->second.next;
}

}  // namespace folimo::pdf
