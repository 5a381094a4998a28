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

// A hash of the same kind over bytes that arrive in pieces; the pieces'
// sizes do not change it.
class ByteHasher {
  public:
    void add(const unsigned char* data, std::size_t size) {
        size_ += size;
        while (size > 0) {
            if (carried_ == 0) {
                for (; size >= 8; data += 8, size -= 8) {
                    std::uint64_t w;
                    std::memcpy(&w, data, 8);
                    mix(w);
                }
                if (size == 0) {
                    break;
                }
            }
            const std::size_t take = size < 8 - carried_ ? size : 8 - carried_;
            std::memcpy(carry_ + carried_, data, take);
            carried_ += take;
            data += take;
            size -= take;
            if (carried_ == 8) {
                std::uint64_t w;
                std::memcpy(&w, carry_, 8);
                mix(w);
                carried_ = 0;
            }
        }
    }
    std::uint64_t size() const { return size_; }
    std::uint64_t value() const {
        std::uint64_t h = h_ ^ size_;
        for (std::size_t i = 0; i < carried_; ++i) {
            h = (h ^ carry_[i]) * 0xc4ceb9fe1a85ec53ULL;
        }
        return h ^ (h >> 32);
    }

  private:
    void mix(std::uint64_t w) {
        h_ = (h_ ^ w) * 0xff51afd7ed558ccdULL;
        h_ ^= h_ >> 29;
    }

    std::uint64_t h_ = 0x9e3779b97f4a7c15ULL;
    std::uint64_t size_ = 0;
    unsigned char carry_[8] = {};
    std::size_t carried_ = 0;
};

}  // namespace folimo::pdf
