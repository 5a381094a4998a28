/*
 * Serves byte ranges of the file from a small set of aligned blocks. `from` finds or loads one
 * block through `blockAt`; `span` builds on it and joins pieces in `across_` when a range crosses
 * blocks, and `append` copies out of `span`. Large ranges bypass the blocks. Since a later call
 * may refill a block or `across_`, a caller must use or copy the bytes before calling again.
 */
#include "pdf/read/input_blocks.h"

#include <algorithm>

#include "pdf/base/merge_failure.h"

namespace folimo::pdf {

InputBlocks::InputBlocks(std::shared_ptr<const platform::InputFile> file) : file_(std::move(file)) {
    blocks_.reserve(kBlocksKept);
}

namespace {

// Reads up to `length` bytes at `offset`, fewer only where the file ends; the count read.
std::size_t readUpTo(const platform::InputFile& file, std::uint64_t offset, char* into, std::size_t length) {
    // One read may give less than asked for, so it goes on until a read gives nothing.
    std::size_t done = 0;
    while (done < length) {
        Outcome<std::size_t> got = file.readAt(offset + done, into + done, length - done);
        if (!got.ok()) {
            throw MergeFailure{*got.failure};
        }
        if (got.value == 0) {
            break;
        }
        done += got.value;
    }
    return done;
}

}  // namespace

bool InputBlocks::append(std::uint64_t offset, std::uint64_t length, std::string& into) {
    // The offset is checked first, so the subtraction cannot wrap, and a huge `length` is refused
    // without forming `offset + length`.
    if (offset > file_->size() || length > file_->size() - offset) {
        return false;
    }
    const auto count = static_cast<std::size_t>(length);
    if (count <= kBlockBytes) {
        const char* bytes = span(offset, count);
        if (bytes == nullptr) {
            return false;
        }
        into.append(bytes, count);
        return true;
    }
    const std::size_t start = into.size();
    into.resize(start + count);
    const std::size_t got = readUpTo(*file_, offset, into.data() + start, count);
    // When the file gives fewer bytes, those read stay in `into` although the result is false.
    into.resize(start + got);
    return got == count;
}

InputBlocks::Block& InputBlocks::blockAt(std::uint64_t start) {
    // `used` needs no update here: whatever sets `last_` also gives that block the newest count.
    if (last_ < blocks_.size() && blocks_[last_].start == start && !blocks_[last_].bytes.empty()) {
        return blocks_[last_];  // most reads are near the one before
    }
    for (std::size_t i = 0; i < blocks_.size(); ++i) {
        Block& kept = blocks_[i];
        if (kept.start == start && !kept.bytes.empty()) {
            kept.used = ++uses_;
            last_ = i;
            return kept;
        }
    }
    Block* block = nullptr;
    if (blocks_.size() < kBlocksKept) {
        block = &blocks_.emplace_back();
    } else {
        block = &*std::min_element(blocks_.begin(), blocks_.end(),
                                   [](const Block& a, const Block& b) { return a.used < b.used; });
    }
    last_ = static_cast<std::size_t>(block - blocks_.data());
    block->bytes.clear();
    block->start = start;
    block->used = ++uses_;
    // The file's last block is shorter: of 20000 bytes, the block at 16384 holds 3616. A start
    // past the end gives 0 rather than wrapping.
    const std::uint64_t left = file_->size() - std::min(file_->size(), start);
    block->bytes.resize(static_cast<std::size_t>(std::min<std::uint64_t>(kBlockBytes, left)));
    try {
        // A file shorter than it was: the reads that follow find its end.
        block->bytes.resize(readUpTo(*file_, start, block->bytes.data(), block->bytes.size()));
    } catch (...) {
        // An empty block matches no lookup, so a later call reads it again instead of finding
        // bytes that were never filled.
        block->bytes.clear();
        throw;
    }
    return *block;
}

std::string_view InputBlocks::from(std::uint64_t offset) {
    if (offset >= file_->size()) {
        return {};
    }
    // Rounds down to the block's start: offset 20000 gives 16384, and `within` is 3616.
    const std::uint64_t start = offset / kBlockBytes * kBlockBytes;
    const Block& block = blockAt(start);
    const auto within = static_cast<std::size_t>(offset - start);
    if (within >= block.bytes.size()) {
        return {};
    }
    return std::string_view(block.bytes).substr(within);
}

const char* InputBlocks::span(std::uint64_t offset, std::size_t length) {
    if (offset > file_->size() || length > file_->size() - offset) {
        return nullptr;
    }
    // Not nullptr, which would say that the file holds too little.
    if (length == 0) {
        return across_.data();
    }
    if (length > 2 * kBlockBytes) {  // large: not worth keeping
        across_.resize(length);
        return readUpTo(*file_, offset, across_.data(), length) == length ? across_.data() : nullptr;
    }
    std::string_view first = from(offset);
    if (first.size() >= length) {
        return first.data();
    }
    // Copied before `from` is called again, as that may replace the block `first` points into. Up
    // to 32 KiB can touch three blocks, hence the loop.
    across_.assign(first.data(), first.size());
    while (across_.size() < length) {
        const std::string_view more = from(offset + across_.size());
        if (more.empty()) {
            return nullptr;
        }
        across_.append(more.data(), std::min(more.size(), length - across_.size()));
    }
    return across_.data();
}

}  // namespace folimo::pdf
