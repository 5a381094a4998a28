/*
 * Gives qpdf access to an open file, through blocks for small reads and straight into the caller's
 * buffer for large ones. Reading, seeking and line-end scanning share one position, while `readAt`
 * and `bytesAt` take an offset and leave the position alone. A second view of the same file can
 * make one range read as spaces; every way of reading applies this, so offsets stay those of the
 * file.
 */
#include "pdf/file_input.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <stdexcept>

#include "pdf/merge_failure.h"

namespace folimo::pdf {

namespace {

// Larger reads (stream data) go from the file straight into the reader's buffer.
constexpr std::size_t kDirectBytes = 2 * InputBlocks::kBlockBytes;

}  // namespace

// The pointer is copied into `file_` and then moved into the blocks, so `file_` has to be declared
// before `blocks_`: members are set in declaration order.
FileInputSource::FileInputSource(std::string name, std::shared_ptr<const platform::InputFile> file)
    : name_(std::move(name)), file_(file), blocks_(std::make_unique<InputBlocks>(std::move(file))) {}

// Shares the open file with `other` but has its own blocks; position and seek observer are not
// taken over. The range is half open: the byte at `to` reads as it is.
FileInputSource::FileInputSource(const FileInputSource& other, std::uint64_t from, std::uint64_t to)
    : InputSource(),
      name_(other.name_),
      file_(other.file_),
      blocks_(std::make_unique<InputBlocks>(other.file_)),
      blankFrom_(from),
      blankTo_(to) {}

// Overwrites the part of a finished read that overlaps the blanked range. With the range 100 to
// 110, a read of 20 bytes at 95 has 10 bytes blanked from index 5 on.
void FileInputSource::blank(std::uint64_t offset, char* into, std::size_t length) const {
    if (blankFrom_ < blankTo_ && offset < blankTo_ && offset + length > blankFrom_) {
        const std::uint64_t from = std::max(offset, blankFrom_);
        const std::uint64_t to = std::min(offset + length, blankTo_);
        std::memset(into + (from - offset), ' ', static_cast<std::size_t>(to - from));
    }
}

std::size_t FileInputSource::readAt(std::uint64_t offset, char* into, std::size_t length) const {
    Outcome<std::size_t> got = file_->readAt(offset, into, length);
    if (!got.ok()) {
        throw MergeFailure{*got.failure};
    }
    blank(offset, into, got.value);
    return got.value;
}

std::string FileInputSource::bytesAt(std::uint64_t offset, std::size_t length) const {
    std::string bytes(length, '\0');
    bytes.resize(readAt(offset, bytes.data(), length));
    return bytes;
}

// Returns the offset of the first line-end byte and leaves the position after the whole run of
// them. In "ab\r\n\ncd", read from 0, it returns 2 and moves to 5. Without a line end both are the
// end of the file.
qpdf_offset_t FileInputSource::findAndSkipNextEOL() {
    const auto end = static_cast<qpdf_offset_t>(size());
    if (position_ >= end) {
        last_offset = end;
        position_ = end;
        return end;
    }
    // The byte at `p`, through the blocks; -1 past the end.
    std::string_view chunk;
    std::uint64_t chunkAt = 0;
    auto at = [&](qpdf_offset_t p) -> int {
        const auto offset = static_cast<std::uint64_t>(p);
        if (offset < chunkAt || offset - chunkAt >= chunk.size()) {
            chunk = blocks_->from(offset);
            chunkAt = offset;
            if (chunk.empty()) {
                return -1;
            }
        }
        if (offset >= blankFrom_ && offset < blankTo_) {
            return ' ';
        }
        // Without the cast a byte above 127 could come out negative and pass for the end.
        return static_cast<unsigned char>(chunk[static_cast<std::size_t>(offset - chunkAt)]);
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
    if (__builtin_add_overflow(base, offset, &target)) {
        throw std::runtime_error(name_ + ": seek beyond the largest offset");
    }
    if (target < 0) {
        throw std::runtime_error(name_ + ": seek before beginning of buffer");
    }
    position_ = target;
    // Only absolute seeks are reported; those made before an observer is set are kept for
    // `observeSeeks` to replay.
    if (whence == SEEK_SET) {
        if (seekObserver_) {
            seekObserver_(static_cast<std::uint64_t>(target));
        } else if (keepSeeks_) {
            seeksKept_.push_back(static_cast<std::uint64_t>(target));
        }
    }
}

// Hands the kept seeks to the new observer in their order, then frees them. An empty observer ends
// the keeping.
void FileInputSource::observeSeeks(std::function<void(std::uint64_t)> observer) {
    seekObserver_ = std::move(observer);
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
    if (count >= kDirectBytes) {
        count = readAt(offset, destination, count);
    } else {
        std::size_t done = 0;
        while (done < count) {
            const std::string_view part = blocks_->from(offset + done);
            if (part.empty()) {
                break;  // the file is shorter than it was
            }
            const std::size_t n = std::min(part.size(), count - done);
            std::memcpy(destination + done, part.data(), n);
            done += n;
        }
        // `readAt` blanks by itself; bytes copied from the blocks still need it.
        blank(offset, destination, done);
        count = done;
    }
    position_ += static_cast<qpdf_offset_t>(count);
    return count;
}

void FileInputSource::unreadCh(char) {
    if (position_ > 0) {
        --position_;
    }
}

}  // namespace folimo::pdf
