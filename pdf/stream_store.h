#pragma once
// Holds the encoded data of streams copied from inputs that are gone.
//
// qpdf's copied streams read their data lazily from the document they came
// from, which keeps that input's bytes alive until the output is written.
// Taking the data over once an input has been copied lets the input go at
// once, so that only the output, the stream data and one input are in memory.

#include <qpdf/Buffer.hh>
#include <qpdf/QPDF.hh>

#include <cstdint>
#include <memory>
#include <unordered_map>
#include <vector>

namespace folimo::pdf {

class StreamStore {
  public:
    // Gives every stream among the objects numbered `firstObject` to
    // `lastObject` of `pdf` its own copy of its encoded data, with the same
    // filters and parameters, so the written bytes stay the same. Identical
    // data is held once. Returns false when the data of some stream could
    // not be read: that stream still reads from its origin, which must then
    // stay alive until the output is written.
    bool takeOver(QPDF& pdf, int firstObject, int lastObject);

  private:
    std::shared_ptr<Buffer> shared(std::shared_ptr<Buffer> data);

    std::unordered_map<std::uint64_t, std::vector<std::shared_ptr<Buffer>>> byHash_;
};

}  // namespace folimo::pdf
