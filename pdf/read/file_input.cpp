/*
 * Gives qpdf one read position over the file and notes the absolute offsets it seeks to. Reads and
 * searches for line ends start at `position_` and fetch the file's raw bytes, small amounts
 * through the blocks and large ones straight from the file. The blanked range is applied only to
 * what is handed out or searched, so the blocks keep the bytes as they are. A SEEK_SET target goes
 * to the observer when there is one, and is otherwise kept as a span; a new observer is first
 * handed the spans kept until then.
 */
#include "pdf/read/file_input.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <stdexcept>

#include "pdf/base/merge_failure.h"

namespace folimo::pdf {

namespace {

// Larger reads (stream data) go from the file straight into the reader's buffer.
constexpr std::size_t kDirectBytes = 2 * InputBlocks::kBlockBytes;

}  // namespace

// `file_` copies the pointer before `blocks_` moves it away, since members are initialised in the
// order the class declares them.
FileInputSource::FileInputSource(std::string name, std::shared_ptr<const platform::InputFile> file)
    : name_(std::move(name)), file_(file), blocks_(std::make_unique<InputBlocks>(std::move(file))) {}

// Starts at offset 0 with empty blocks, and takes over neither the seeks kept by `other` nor its
// observer.
FileInputSource::FileInputSource(const FileInputSource& other, std::uint64_t from, std::uint64_t to)
    : InputSource(),
      name_(other.name_),
      file_(other.file_),
      blocks_(std::make_unique<InputBlocks>(other.file_)),
      blankFrom_(from),
      blankTo_(to) {}

// The range is half-open, and equal bounds blank nothing. With 120 to 130 blanked, 50 bytes read
// at 100 get spaces in `into[20]` to `into[29]`.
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
    // Only the bytes really read are blanked; there may be fewer than `length`.
    blank(offset, into, got.value);
    return got.value;
}

std::string FileInputSource::bytesAt(std::uint64_t offset, std::size_t length) const {
    std::string bytes(length, '\0');
    bytes.resize(readAt(offset, bytes.data(), length));
    return bytes;
}

// Moves `offset` to the first \r or \n from it on (a blanked byte is a
// space); false when the bytes end first.
bool FileInputSource::nextEndOfLine(std::uint64_t& offset) {
    for (;;) {
        // The whole range counts as spaces, so it holds no line end and is jumped over.
        if (offset >= blankFrom_ && offset < blankTo_) {
            offset = blankTo_;
        }
        std::string_view chunk = blocks_->from(offset);
        if (chunk.empty()) {
            return false;
        }
        // The block holds the raw bytes, so the chunk is cut where the blanked range starts, lest
        // a line end inside it be found; the next pass jumps over the range.
        if (offset < blankFrom_ && blankFrom_ < blankTo_ && blankFrom_ - offset < chunk.size()) {
            chunk = chunk.substr(0, static_cast<std::size_t>(blankFrom_ - offset));
        }
        // Lines may be gigabytes long in a damaged file: searched for a block at a time.
        const void* newline = std::memchr(chunk.data(), '\n', chunk.size());
        const std::size_t before =
            newline != nullptr ? static_cast<std::size_t>(static_cast<const char*>(newline) - chunk.data())
                               : chunk.size();
        // Only the bytes before the \n are searched, so that the earlier of the two wins: in
        // "ab\rc\n" the \n is at 4, and the \r at 2 is taken.
        const void* ret = std::memchr(chunk.data(), '\r', before);
        const std::size_t at =
            ret != nullptr ? static_cast<std::size_t>(static_cast<const char*>(ret) - chunk.data()) : before;
        if (at < chunk.size()) {
            offset += at;
            return true;
        }
        offset += chunk.size();
    }
}

// The first offset from `offset` on that holds no \r or \n, or where the bytes end.
std::uint64_t FileInputSource::pastEndsOfLine(std::uint64_t offset) {
    // A run of line ends may go on into the next block; a blanked byte ends it, as a space would.
    for (;;) {
        if (offset >= blankFrom_ && offset < blankTo_) {
            return offset;
        }
        const std::string_view chunk = blocks_->from(offset);
        std::size_t i = 0;
        while (i < chunk.size() && (chunk[i] == '\r' || chunk[i] == '\n') &&
               !(offset + i >= blankFrom_ && offset + i < blankTo_)) {
            ++i;
        }
        if (i < chunk.size() || chunk.empty()) {
            return offset + i;
        }
        offset += i;
    }
}

// Returns where the line ends and moves past the whole run of \r and \n, empty lines included:
// from 10, "ab\r\n\nc" returns 12 and leaves the position at 15. With no line end left, both are
// the file's end.
qpdf_offset_t FileInputSource::findAndSkipNextEOL() {
    const auto end = static_cast<qpdf_offset_t>(size());
    if (position_ >= end) {
        last_offset = end;
        position_ = end;
        return end;
    }
    auto eol = static_cast<std::uint64_t>(position_);
    if (!nextEndOfLine(eol)) {
        position_ = end;
        return end;
    }
    position_ = static_cast<qpdf_offset_t>(pastEndsOfLine(eol));
    return static_cast<qpdf_offset_t>(eol);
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
    // Set only after both checks, so a seek that throws leaves the position where it was.
    position_ = target;
    if (whence == SEEK_SET) {
        if (seekObserver_) {
            seekObserver_(static_cast<std::uint64_t>(target), static_cast<std::uint64_t>(target));
        } else if (keepSeeks_) {
            keepSeek(static_cast<std::uint64_t>(target));
        }
    }
}

void FileInputSource::keepSeek(std::uint64_t target) {
    // Only the newest span is compared, which keeps a repeated seek cheap; other duplicates stay
    // until the spans are joined.
    if (!seeksKept_.empty() && target >= seeksKept_.back().first && target <= seeksKept_.back().last) {
        return;
    }
    seeksKept_.push_back({target, target});
    // Joining leaves at most half of the room, so the next sort comes only after at least 2048
    // further spans.
    if (seeksKept_.size() >= kSeekSpansKept) {
        joinSeekSpans();
    }
}

// Sorts the spans, joins those that overlap, then those with the smallest
// gaps between them until half of the room is left.
void FileInputSource::joinSeekSpans() {
    std::sort(seeksKept_.begin(), seeksKept_.end(),
              [](const SeekSpan& a, const SeekSpan& b) { return a.first < b.first; });
    // `kept` is the last span of the joined list, built in place at the front. As the spans are
    // sorted by start, only that one can overlap the next.
    std::size_t kept = 0;
    for (std::size_t i = 1; i < seeksKept_.size(); ++i) {
        SeekSpan& last = seeksKept_[kept];
        if (seeksKept_[i].first <= last.last) {
            last.last = std::max(last.last, seeksKept_[i].last);
        } else {
            seeksKept_[++kept] = seeksKept_[i];
        }
    }
    seeksKept_.resize(kept + 1);
    const std::size_t room = kSeekSpansKept / 2;
    if (seeksKept_.size() <= room) {
        return;
    }
    // `gaps[i - 1]` lies between spans i - 1 and i, and is at least 1 now that the overlaps are
    // gone.
    std::vector<std::uint64_t> gaps;
    gaps.reserve(seeksKept_.size() - 1);
    for (std::size_t i = 1; i < seeksKept_.size(); ++i) {
        gaps.push_back(seeksKept_[i].first - seeksKept_[i - 1].last);
    }
    // Joining the `joins` smallest gaps leaves `room` spans; gaps as small as the largest of those are joined
    // while joins are left, so that equal gaps are joined from the start.
    std::size_t joins = seeksKept_.size() - room;
    // `nth_element` reorders its input, and `gaps` must stay in the order of the spans, hence the
    // copy.
    std::vector<std::uint64_t> sorted = gaps;
    std::nth_element(sorted.begin(), sorted.begin() + static_cast<std::ptrdiff_t>(joins - 1), sorted.end());
    const std::uint64_t widest = sorted[joins - 1];
    // How many gaps of exactly `widest` may still be joined. For 3 joins and gaps 2, 1, 2, 2,
    // `widest` is 2 and one gap is smaller, so 2 are left: the first three gaps are joined and the
    // last stays.
    std::size_t equal = joins;
    for (std::uint64_t gap : gaps) {
        equal -= gap < widest ? 1 : 0;
    }
    kept = 0;
    for (std::size_t i = 1; i < seeksKept_.size(); ++i) {
        const std::uint64_t gap = gaps[i - 1];
        const bool join = gap < widest || (gap == widest && equal > 0);
        if (gap == widest && join) {
            --equal;
        }
        if (join) {
            // The spans are sorted and apart, so the later one ends last; the offsets between them
            // now count as sought too.
            seeksKept_[kept].last = seeksKept_[i].last;
        } else {
            seeksKept_[++kept] = seeksKept_[i];
        }
    }
    seeksKept_.resize(kept + 1);
}

void FileInputSource::observeSeeks(SeekObserver observer) {
    seekObserver_ = std::move(observer);
    keepSeeks_ = static_cast<bool>(seekObserver_);
    if (seekObserver_) {
        for (const SeekSpan& span : seeksKept_) {
            seekObserver_(span.first, span.last);
        }
    }
    // From here on `seek` either calls the observer or, after an empty one, drops its targets, so
    // the list is not needed again.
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
    // `readAt` blanks what it reads; the other branch copies raw bytes from the blocks and has to
    // blank them itself.
    if (count >= kDirectBytes) {
        count = readAt(offset, destination, count);
    } else {
        std::size_t done = 0;
        while (done < count) {
            const std::string_view part = blocks_->from(offset + done);
            if (part.empty()) {
                break;  // the file is shorter than it was
            }
            // A part ends with its block: 10 bytes at 16380 come as 4 from the first block and 6
            // from the second.
            const std::size_t n = std::min(part.size(), count - done);
            std::memcpy(destination + done, part.data(), n);
            done += n;
        }
        blank(offset, destination, done);
        count = done;
    }
    position_ += static_cast<qpdf_offset_t>(count);
    return count;
}

// The character is ignored, since the next read fetches it from the file again.
void FileInputSource::unreadCh(char) {
    if (position_ > 0) {
        --position_;
    }
}

}  // namespace folimo::pdf
