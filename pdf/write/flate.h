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

// Deflated as small as zlib makes it, at about twice the time: for data
// written once and read by every reader, where a few bytes count.
std::string deflateSmallest(const std::string& data);

}  // namespace folimo::pdf
