#pragma once
// Packs written objects into an object stream: their numbers and offsets
// first, then their text, for the writer to deflate.

#include <cstddef>
#include <string>
#include <vector>

namespace folimo::pdf {

class ObjectStreamPacker {
  public:
    // A reader that needs one member decodes the whole stream, so streams
    // stay small; a hundred, as qpdf packs them, costs little in size.
    static constexpr std::size_t kMostObjects = 100;

    void add(int number, const std::string& text);
    bool full() const { return members_.size() >= kMostObjects; }
    bool empty() const { return members_.empty(); }

    struct Packed {
        std::vector<int> members;  // in the order of their index in the stream
        std::string dict;          // the stream's dictionary entries but /Length
        std::string data;          // to be deflated, as the dictionary says
    };
    // What was added since the last take, which leaves the packer empty.
    Packed take();

  private:
    std::string header_;
    std::string body_;
    std::vector<int> members_;
};

}  // namespace folimo::pdf
