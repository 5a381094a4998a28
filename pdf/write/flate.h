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

}  // namespace folimo::pdf
