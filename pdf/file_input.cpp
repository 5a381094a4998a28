/*
 * Answers qpdf's reads from an open file through a single window that is loaded again whenever a
 * read falls outside it. read and findAndSkipNextEOL advance the shared position, while bytesAt
 * leaves both position and window alone. Every byte comes through readAt, which blanks the chosen
 * range and turns a failed read into a thrown MergeFailure. Absolute seeks are also reported to an
 * observer, or kept until there is one.
 */
#include "pdf/file_input.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <stdexcept>

#include "pdf/merge_failure.h"

namespace folimo::pdf {

namespace {

// qpdf's reads are mostly a few bytes at a time, near the one before.
constexpr std::size_t kWindowBytes = 64 * 1024;

}  // namespace

FileInputSource::FileInputSource(std::string name, std::shared_ptr<const platform::InputFile> file)
    : name_(std::move(name)), file_(std::move(file)), window_(std::make_unique<char[]>(kWindowBytes)) {}

// Shares the open file but has a window and position of its own, starting at 0. The blank range of
// `other` is not taken over, nor are its kept seeks or observer.
FileInputSource::FileInputSource(const FileInputSource& other, std::uint64_t from, std::uint64_t to)
    : InputSource(),
      name_(other.name_),
      file_(other.file_),
      blankFrom_(from),
      blankTo_(to),
      window_(std::make_unique<char[]>(kWindowBytes)) {}

std::size_t FileInputSource::readAt(std::uint64_t offset, char* into, std::size_t length) const {
    Outcome<std::size_t> got = file_->readAt(offset, into, length);
    if (!got.ok()) {
        throw MergeFailure{*got.failure};
    }
    // With blanks from 100 to 110, a read of 20 bytes at 95 overwrites 10 bytes starting at into +
    // 5. Equal bounds, the default, mean that nothing is blanked.
    if (blankFrom_ < blankTo_ && offset < blankTo_ && offset + got.value > blankFrom_) {
        const std::uint64_t from = std::max(offset, blankFrom_);
        const std::uint64_t to = std::min(offset + got.value, blankTo_);
        std::memset(into + (from - offset), ' ', static_cast<std::size_t>(to - from));
    }
    return got.value;
}

// Makes the window start at `offset`; false at the end of the file.
bool FileInputSource::fill(std::uint64_t offset) {
    // Emptied first, so that a throwing read leaves no old bytes that pass for those at the new
    // offset.
    windowSize_ = 0;
    windowStart_ = offset;
    windowSize_ = readAt(offset, window_.get(), kWindowBytes);
    return windowSize_ > 0;
}

std::string FileInputSource::bytesAt(std::uint64_t offset, std::size_t length) const {
    std::string bytes(length, '\0');
    bytes.resize(readAt(offset, bytes.data(), length));
    return bytes;
}

// Gives the offset of the first line-end byte and moves past the whole run of them, blank lines
// included: for "ab\r\n\ncd" read from 0 it returns 2 and the position becomes 5.
qpdf_offset_t FileInputSource::findAndSkipNextEOL() {
    const auto end = static_cast<qpdf_offset_t>(size());
    if (position_ >= end) {
        last_offset = end;
        position_ = end;
        return end;
    }
    // The byte at `p`, through the window; -1 past the end.
    auto at = [this](qpdf_offset_t p) -> int {
        const auto offset = static_cast<std::uint64_t>(p);
        if (offset < windowStart_ || offset >= windowStart_ + windowSize_) {
            if (!fill(offset)) {
                return -1;
            }
        }
        // Unsigned, so that a 0xFF byte is 255 and not the -1 that marks the end.
        return static_cast<unsigned char>(window_[static_cast<std::size_t>(offset - windowStart_)]);
    };
    qpdf_offset_t p = position_;
    int c = at(p);
    while (c >= 0 && c != '\r' && c != '\n') {
        c = at(++p);
    }
    if (c < 0) {
        position_ = end;
        return end;
    }
    const qpdf_offset_t eol = p;
    while (c == '\r' || c == '\n') {
        c = at(++p);
    }
    position_ = p;
    return eol;
}

std::string const& FileInputSource::getName() const {
    return name_;
}

qpdf_offset_t FileInputSource::tell() {
    return position_;
}

void FileInputSource::seek(qpdf_offset_t offset, int whence) {
    qpdf_offset_t base = 0;
    if (whence == SEEK_END) {
        base = static_cast<qpdf_offset_t>(size());
    } else if (whence == SEEK_CUR) {
        base = position_;
    }
    // Damaged offsets can be anything; their sum must not overflow.
    qpdf_offset_t target = 0;
    // Checked before the sum is used, since signed overflow is undefined. A target past the end of
    // the file is accepted; reads there return 0 bytes.
    if (__builtin_add_overflow(base, offset, &target)) {
        throw std::runtime_error(name_ + ": seek beyond the largest offset");
    }
    if (target < 0) {
        throw std::runtime_error(name_ + ": seek before beginning of buffer");
    }
    position_ = target;
    // Only a target that passed the checks is reported, and relative seeks are not.
    if (whence == SEEK_SET) {
        if (seekObserver_) {
            seekObserver_(static_cast<std::uint64_t>(target));
        } else if (keepSeeks_) {
            seeksKept_.push_back(static_cast<std::uint64_t>(target));
        }
    }
}

void FileInputSource::observeSeeks(std::function<void(std::uint64_t)> observer) {
    seekObserver_ = std::move(observer);
    // An observer takes every seek before this flag is looked at; the flag matters once the
    // observer is empty, when seeks are neither reported nor kept.
    keepSeeks_ = static_cast<bool>(seekObserver_);
    if (seekObserver_) {
        for (std::uint64_t target : seeksKept_) {
            seekObserver_(target);
        }
    }
    seeksKept_.clear();
    seeksKept_.shrink_to_fit();
}

void FileInputSource::rewind() {
    position_ = 0;
}

size_t FileInputSource::read(char* destination, size_t length) {
    const auto end = static_cast<qpdf_offset_t>(size());
    if (position_ >= end) {
        last_offset = end;
        return 0;
    }
    last_offset = position_;
    const auto offset = static_cast<std::uint64_t>(position_);
    const std::uint64_t left = size() - offset;
    std::size_t count = left < length ? static_cast<std::size_t>(left) : length;
    if (count >= kWindowBytes) {
        count = readAt(offset, destination, count);  // stream data: no copy through the window
    } else {
        // A request that only partly lies in the window reloads it from the request's start: with
        // bytes 0 to 65535 held, 100 bytes at 65500 load a window beginning at 65500.
        if (offset < windowStart_ || offset + count > windowStart_ + windowSize_) {
            fill(offset);
        }
        // The load may have come up short, so only what the window really holds is copied and
        // counted.
        count = std::min(count, static_cast<std::size_t>(windowStart_ + windowSize_ - offset));
        std::memcpy(destination, window_.get() + (offset - windowStart_), count);
    }
    position_ += static_cast<qpdf_offset_t>(count);
    return count;
}

// The character can be ignored because the bytes of the file do not change; stepping back is
// enough.
void FileInputSource::unreadCh(char) {
    if (position_ > 0) {
        --position_;
    }
}

}  // namespace folimo::pdf
