#pragma once
// Deflating for the output: compressed stream data, object streams and the
// cross-reference stream.

#include <cstddef>
#include <string>

namespace folimo::pdf {

std::string deflate(const unsigned char* data, std::size_t size);

inline std::string deflate(const std::string& data) {
    return deflate(reinterpret_cast<const unsigned char*>(data.data()), data.size());
}

// Deflated harder than the usual level: zlib's level 8, within a few bytes
// of its smallest at half the time of level 9, and about twice the usual
// time. For data the process waits for at its end and every reader reads.
std::string deflateHarder(const std::string& data);

}  // namespace folimo::pdf
