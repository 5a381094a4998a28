#pragma once
// Buffers for stream data, kept from one stream for the next, so that a
// merge of many small fonts and images allocates little.

#include <cstddef>
#include <string>
#include <vector>

namespace folimo::pdf {

class SpareBuffers {
  public:
    // An empty buffer, with the room of one given back before if any.
    std::string take() {
        if (spare_.empty()) {
            return std::string();
        }
        std::string buffer = std::move(spare_.back());
        spare_.pop_back();
        buffer.clear();
        return buffer;
    }

    void giveBack(std::string& buffer) {
        // A huge image's buffer is not worth keeping: it would stay for the rest of the merge.
        constexpr std::size_t kKeepUpTo = 16u << 20;
        // In use at one time: the data of the object being prepared and a piece read back or
        // copied by range, twice over when a font is met while another object's data is held.
        constexpr std::size_t kKeepAtMost = 4;
        if (spare_.size() < kKeepAtMost && buffer.capacity() <= kKeepUpTo) {
            spare_.push_back(std::move(buffer));
        }
        buffer = std::string();
    }

  private:
    std::vector<std::string> spare_;
};

}  // namespace folimo::pdf
