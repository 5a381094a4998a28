#pragma once
// A quick 64-bit hash of bytes. It only picks candidates: equal hashes are
// always confirmed by comparing the bytes themselves.

#include <cstddef>
#include <cstdint>
#include <cstring>

namespace folimo::pdf {

inline std::uint64_t hashBytes(const unsigned char* data, std::size_t size) {
    std::uint64_t h = 0x9e3779b97f4a7c15ULL ^ size;
    std::size_t i = 0;
    for (; i + 8 <= size; i += 8) {
        std::uint64_t w;
        std::memcpy(&w, data + i, 8);
        h = (h ^ w) * 0xff51afd7ed558ccdULL;
        h ^= h >> 29;
    }
    for (; i < size; ++i) {
        h = (h ^ data[i]) * 0xc4ceb9fe1a85ec53ULL;
    }
    return h ^ (h >> 32);
}

}  // namespace folimo::pdf
