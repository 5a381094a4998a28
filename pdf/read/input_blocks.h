#pragma once
// The parts of an input file held in memory. qpdf's reading (file_input.h)
// and the copying of objects from the bytes (byte_index.h) both jump about
// the file a few hundred bytes at a time, and come back to the same places
// (a page, its resources, the next page beside the first). A few aligned
// blocks are kept, the least recently used one replaced, so that each part
// of a small file is read from it about once, two places far apart do not
// read each other out, and a small object never costs more than a block's
// reading. One thread at a time uses it.

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "platform/input_file.h"

namespace folimo::pdf {

class InputBlocks {
  public:
    // One system call reads a block, with the small objects around a place.
    static constexpr std::size_t kBlockBytes = 16 * 1024;
    // 768 KiB for each reading of an input: enough for the places that qpdf
    // and the copying from bytes come back to while they read a page and its
    // resources, so that neither reads the other's out.
    static constexpr std::size_t kBlocksKept = 48;

    explicit InputBlocks(std::shared_ptr<const platform::InputFile> file);

    // The bytes from `offset` to the end of its block, fewer at the end of
    // the file, none past it; valid until the next call. A failed read
    // throws MergeFailure.
    std::string_view from(std::uint64_t offset);

    // `length` bytes at `offset`, valid until the next call; nullptr when
    // the file holds fewer. Throws as `from` does.
    const char* span(std::uint64_t offset, std::size_t length);

    // Appends `length` bytes at `offset` to `into`: small pieces through the
    // blocks, larger ones straight from the file. False when the file holds
    // fewer. Throws as `from` does.
    bool append(std::uint64_t offset, std::uint64_t length, std::string& into);

  private:
    struct Block {
        std::uint64_t start = 0;
        std::string bytes;  // empty: holds nothing
        std::uint64_t used = 0;
    };
    Block& blockAt(std::uint64_t start);

    std::shared_ptr<const platform::InputFile> file_;
    std::vector<Block> blocks_;
    std::uint64_t uses_ = 0;
    std::size_t last_ = 0;  // the block used last
    std::string across_;    // what lies across blocks
};

}  // namespace folimo::pdf
