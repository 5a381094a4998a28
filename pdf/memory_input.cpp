#include "pdf/memory_input.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <stdexcept>

#include "pdf/byte_hash.h"

namespace folimo::pdf {

namespace {

constexpr size_t kReadBackBlock = 256 * 1024;

}  // namespace

MemoryInputSource::MemoryInputSource(std::string name, std::string path, platform::FileBytes bytes)
    : name_(std::move(name)),
      path_(std::move(path)),
      bytes_(std::move(bytes)),
      size_(bytes_.size),
      stamp_(bytes_.stamp) {}

qpdf_offset_t MemoryInputSource::findAndSkipNextEOL() {
    if (released_) {
        return findAndSkipNextEOLInFile();
    }
    const auto end = static_cast<qpdf_offset_t>(size_);
    if (position_ >= end) {
        last_offset = end;
        position_ = end;
        return end;
    }
    const char* data = bytes_.data.get();
    qpdf_offset_t p = position_;
    while (p < end && data[p] != '\r' && data[p] != '\n') {
        ++p;
    }
    if (p >= end) {
        position_ = end;
        return end;
    }
    const qpdf_offset_t eol = p;
    while (p < end && (data[p] == '\r' || data[p] == '\n')) {
        ++p;
    }
    position_ = p;
    return eol;
}

qpdf_offset_t MemoryInputSource::findAndSkipNextEOLInFile() {
    const auto end = static_cast<qpdf_offset_t>(size_);
    char chunk[4096];
    qpdf_offset_t eol = -1;
    for (;;) {
        const qpdf_offset_t at = position_;
        const size_t got = read(chunk, sizeof chunk);
        if (got == 0) {
            position_ = end;
            return eol >= 0 ? eol : end;
        }
        for (size_t i = 0; i < got; ++i) {
            const bool isEol = chunk[i] == '\r' || chunk[i] == '\n';
            if (eol < 0 && isEol) {
                eol = at + static_cast<qpdf_offset_t>(i);
            } else if (eol >= 0 && !isEol) {
                position_ = at + static_cast<qpdf_offset_t>(i);
                return eol;
            }
        }
    }
}

platform::FileBytes MemoryInputSource::releaseBytes(std::shared_ptr<ReadBackBlock> block) {
    const auto* bytes = reinterpret_cast<const unsigned char*>(bytes_.data.get());
    digests_.clear();
    for (std::size_t at = 0; at < size_; at += kReadBackBlock) {
        digests_.push_back(hashBytes(bytes + at, std::min(kReadBackBlock, size_ - at)));
    }
    released_ = true;
    block_ = block ? std::move(block) : std::make_shared<ReadBackBlock>();
    platform::FileBytes storage = std::move(bytes_);
    bytes_ = platform::FileBytes{};
    return storage;
}

bool MemoryInputSource::sameAsRead(qpdf_offset_t from, const std::string& bytes) const {
    const auto* data = reinterpret_cast<const unsigned char*>(bytes.data());
    std::size_t index = static_cast<std::size_t>(from) / kReadBackBlock;
    for (std::size_t at = 0; at < bytes.size(); at += kReadBackBlock, ++index) {
        if (index >= digests_.size() ||
            hashBytes(data + at, std::min(kReadBackBlock, bytes.size() - at)) != digests_[index]) {
            return false;
        }
    }
    return true;
}

std::string const& MemoryInputSource::getName() const {
    return name_;
}

qpdf_offset_t MemoryInputSource::tell() {
    return position_;
}

void MemoryInputSource::seek(qpdf_offset_t offset, int whence) {
    qpdf_offset_t base = 0;
    if (whence == SEEK_END) {
        base = static_cast<qpdf_offset_t>(size_);
    } else if (whence == SEEK_CUR) {
        base = position_;
    }
    // Damaged offsets can be anything; their sum must not overflow.
    qpdf_offset_t target = 0;
    if (__builtin_add_overflow(base, offset, &target)) {
        throw std::runtime_error(name_ + ": seek beyond the largest offset");
    }
    if (target < 0) {
        throw std::runtime_error(name_ + ": seek before beginning of buffer");
    }
    position_ = target;
}

void MemoryInputSource::rewind() {
    position_ = 0;
}

size_t MemoryInputSource::read(char* destination, size_t length) {
    const auto end = static_cast<qpdf_offset_t>(size_);
    if (position_ >= end) {
        last_offset = end;
        return 0;
    }
    last_offset = position_;
    const size_t count = std::min(static_cast<size_t>(end - position_), length);
    if (released_) {
        ReadBackBlock& block = *block_;
        const auto held = static_cast<qpdf_offset_t>(block.bytes.size());
        if (block.reader != this || position_ < block.offset ||
            position_ + static_cast<qpdf_offset_t>(count) > block.offset + held) {
            // Whole blocks, so that each can be checked against its digest.
            const auto blockSize = static_cast<qpdf_offset_t>(kReadBackBlock);
            const qpdf_offset_t from = position_ / blockSize * blockSize;
            const qpdf_offset_t to = std::min(
                end, (position_ + static_cast<qpdf_offset_t>(count) + blockSize - 1) / blockSize * blockSize);
            block.reader = nullptr;
            block.bytes.resize(static_cast<size_t>(to - from));
            Status failure = platform::readFileRange(path_, static_cast<std::uint64_t>(from),
                                                     block.bytes.data(), block.bytes.size(), stamp_);
            if (!failure && !sameAsRead(from, block.bytes)) {
                failure = platform::fileChangedFailure(path_);
            }
            if (failure) {
                if (!readFailure_) {
                    readFailure_ = failure;
                }
                throw std::runtime_error(failure->text());
            }
            block.reader = this;
            block.offset = from;
        }
        std::memcpy(destination, block.bytes.data() + (position_ - block.offset), count);
    } else {
        std::memcpy(destination, bytes_.data.get() + position_, count);
    }
    position_ += static_cast<qpdf_offset_t>(count);
    return count;
}

void MemoryInputSource::unreadCh(char) {
    if (position_ > 0) {
        --position_;
    }
}

}  // namespace folimo::pdf
