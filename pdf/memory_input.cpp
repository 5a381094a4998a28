/*
 * Answers qpdf's reads from a buffer through a single position that reading, seeking and line
 * skipping all move. The position may lie beyond the end after a seek; reads then return nothing.
 * `last_offset`, inherited from qpdf's class, records where the latest read began.
 */
#include "pdf/memory_input.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <stdexcept>

namespace folimo::pdf {

MemoryInputSource::MemoryInputSource(std::string name, platform::FileBytes bytes)
    : name_(std::move(name)), bytes_(std::move(bytes)) {}

// Returns the offset of the first line-end character and moves past the whole run of them: from 0
// in "ab\r\n\ncd" it returns 2 and leaves the position at 5.
qpdf_offset_t MemoryInputSource::findAndSkipNextEOL() {
    const auto end = static_cast<qpdf_offset_t>(bytes_.size);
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

std::string const& MemoryInputSource::getName() const {
    return name_;
}

qpdf_offset_t MemoryInputSource::tell() {
    return position_;
}

// An offset with any other `whence` counts from the start of the buffer.
void MemoryInputSource::seek(qpdf_offset_t offset, int whence) {
    qpdf_offset_t base = 0;
    if (whence == SEEK_END) {
        base = static_cast<qpdf_offset_t>(bytes_.size);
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
    const auto end = static_cast<qpdf_offset_t>(bytes_.size);
    // Also keeps the subtraction below from going negative, which the cast to size_t would turn
    // into a huge count.
    if (position_ >= end) {
        last_offset = end;
        return 0;
    }
    last_offset = position_;
    const size_t count = std::min(static_cast<size_t>(end - position_), length);
    std::memcpy(destination, bytes_.data.get() + position_, count);
    position_ += static_cast<qpdf_offset_t>(count);
    return count;
}

// The character is ignored because the buffer still holds it; stepping back is enough, and at the
// start nothing happens.
void MemoryInputSource::unreadCh(char) {
    if (position_ > 0) {
        --position_;
    }
}

}  // namespace folimo::pdf
