/*
 * Both functions return a whole zlib stream as a string: one through qpdf's pipeline, the other in
 * a single zlib call that falls back on the first.
 */
#include "pdf/write/flate.h"

#include <zlib.h>
#include <qpdf/Pl_Flate.hh>
#include <qpdf/Pl_String.hh>

#include <limits>
#include <new>

namespace folimo::pdf {

namespace {
constexpr int kHarderLevel = 8;  // see deflateHarder
}  // namespace

std::string deflate(const unsigned char* data, std::size_t size) {
    std::string out;
    Pl_String sink("deflated", nullptr, out);
    Pl_Flate flate("deflate", &sink, Pl_Flate::a_deflate);
    flate.write(data, size);
    flate.finish();
    return out;
}

std::string deflateHarder(const std::string& data) {
    // Half the range leaves compressBound room to add its margin without overflowing.
    if (data.size() > std::numeric_limits<uLong>::max() / 2) {
        return deflate(data);  // zlib's sizes are 32 bits on Windows
    }
    // The worst case, so the output fits; compress2 then sets `size` to the bytes really written,
    // to which `out` is cut.
    uLongf size = compressBound(static_cast<uLong>(data.size()));
    std::string out(size, '\0');
    const int result =
        compress2(reinterpret_cast<Bytef*>(out.data()), &size, reinterpret_cast<const Bytef*>(data.data()),
                  static_cast<uLong>(data.size()), kHarderLevel);
    if (result == Z_MEM_ERROR) {
        throw std::bad_alloc();
    }
    if (result != Z_OK) {
        return deflate(data);
    }
    out.resize(size);
    return out;
}

}  // namespace folimo::pdf
