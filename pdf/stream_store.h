#pragma once
// Holds the encoded data of streams copied from inputs that are gone.
//
// qpdf's copied streams read their data lazily from the input they came
// from, which would keep every input's bytes in memory until the output is
// written. Small streams (most of them) get their own copy of their data
// instead, so an input's bytes can go as soon as it has been copied; large
// ones are read from the input file again when the output is written.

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
    // `lastObject` of `pdf` whose data is shorter than kLargeStream bytes its
    // own copy of that data, with the same filters and parameters, so the
    // written bytes stay the same. Identical data is held once. Streams whose
    // data cannot be read are left as they are.
    void takeOver(QPDF& pdf, int firstObject, int lastObject);

    static constexpr std::size_t kLargeStream = 64 * 1024;

  private:
    std::shared_ptr<Buffer> shared(std::shared_ptr<Buffer> data);

    std::unordered_map<std::uint64_t, std::vector<std::shared_ptr<Buffer>>> byHash_;
};

}  // namespace folimo::pdf
