/*
 * Buffers the bytes qpdf's writer sends, in order, to a FILE* and changes two spots of equal
 * length on the way. Each write passes through scan, which emits the bytes and then carries a
 * search for the pattern across calls, so that only the offset of its last occurrence has to be
 * remembered. finish puts the replacement there, in the buffer or by seeking back in the file, and
 * then flushes. The first failure is kept in failure_, and later calls to write and finish return
 * at once.
 */
#include "pdf/output_sink.h"

#include <cerrno>
#include <climits>
#include <cstring>

namespace folimo::pdf {

namespace {
constexpr size_t kBufferSize = 1 << 18;
}

OutputSink::OutputSink(std::FILE* out) : Pipeline("output", nullptr), out_(out) {
    buffer_.reserve(kBufferSize);
}

// Used only when it is exactly four bytes long, and only if set before the second line is written.
void OutputSink::setBinaryComment(std::string comment) {
    comment_ = std::move(comment);
}

// To be called before the first write: matched_ is an index into the pattern and is not reset
// here.
void OutputSink::setReplacement(std::string pattern, std::string replacement) {
    pattern_ = std::move(pattern);
    replacement_ = std::move(replacement);
    fallback_.assign(pattern_.size(), 0);
    // fallback_[i] is the length of the longest proper prefix of the pattern that also ends at i:
    // "abab" gives 0, 0, 1, 2.
    for (size_t i = 1, k = 0; i < pattern_.size(); ++i) {
        while (k > 0 && pattern_[i] != pattern_[k]) {
            k = fallback_[k - 1];
        }
        if (pattern_[i] == pattern_[k]) {
            ++k;
        }
        fallback_[i] = k;
    }
}

void OutputSink::write(unsigned char const* data, size_t length) {
    if (failure_ != 0) {
        return;
    }
    const char* bytes = reinterpret_cast<const char*>(data);
    // Header: "%PDF-x.y\n%" followed by the four bytes of the binary comment.
    while (length > 0 && headerLineEnds_ < 2) {
        char c = *bytes;
        if (headerLineEnds_ == 1 && comment_.size() == 4) {
            size_t inLine = headerSeen_;  // counted from the start of the second line
            if (inLine >= 1 && inLine <= 4) {
                c = comment_[inLine - 1];
            }
        }
        // Decided on the incoming byte, not the substituted one: a line feed within comment_ must
        // not end the line early.
        if (*bytes == '\n') {
            ++headerLineEnds_;
            headerSeen_ = 0;
        } else {
            ++headerSeen_;
        }
        scan(&c, 1);
        ++bytes;
        --length;
    }
    if (length > 0) {
        scan(bytes, length);
    }
}

void OutputSink::scan(const char* data, size_t length) {
    emit(data, length);
    if (pattern_.empty()) {
        return;
    }
    const unsigned long long start = emitted_ - length;  // output offset of data[0]
    const char first = pattern_[0];
    size_t i = 0;
    while (i < length) {
        if (matched_ == 0) {
            const void* hit = std::memchr(data + i, first, length - i);
            if (hit == nullptr) {
                return;
            }
            i = static_cast<size_t>(static_cast<const char*>(hit) - data);
        }
        const char c = data[i];
        // matched_ survives from one call to the next, so an occurrence split over two writes is
        // found too.
        while (matched_ > 0 && pattern_[matched_] != c) {
            matched_ = fallback_[matched_ - 1];
        }
        if (pattern_[matched_] == c) {
            ++matched_;
        }
        if (matched_ == pattern_.size()) {
            matchSeen_ = true;
            // With a pattern of 4 bytes and start 100, a match ending at i = 9 began at 100 + 9 +
            // 1 - 4 = 106.
            lastMatch_ = start + i + 1 - pattern_.size();
            matched_ = fallback_[matched_ - 1];
        }
        ++i;
    }
}

void OutputSink::replaceLastMatch() {
    if (!matchSeen_ || failure_ != 0 || (replaced_ && replacedAt_ == lastMatch_)) {
        return;
    }
    // qpdf's writer finishes this sink more than once; an occurrence mended
    // at an earlier finish has turned out not to be the last one.
    if (replaced_) {
        // Restored before the new place is overwritten: the two may overlap, and the other order
        // would damage the replacement.
        overwrite(replacedAt_, pattern_);
        replaced_ = false;
    }
    if (overwrite(lastMatch_, replacement_)) {
        replaced_ = true;
        replacedAt_ = lastMatch_;
    }
}

bool OutputSink::overwrite(unsigned long long offset, const std::string& bytes) {
    const unsigned long long buffered = emitted_ - buffer_.size();
    if (offset >= buffered) {
        buffer_.replace(static_cast<size_t>(offset - buffered), bytes.size(), bytes);
        return true;
    }
    // The place may begin in the file and end in the buffer; after the flush all of it is in the
    // file.
    flushBuffer();
    if (failure_ != 0) {
        return false;
    }
    const unsigned long long back = emitted_ - offset;
    errno = 0;
    if (back > static_cast<unsigned long long>(LONG_MAX)) {
        errno = EOVERFLOW;
        fail();
        return false;
    }
    // Relative seeks, as `out` need not have started at position 0. With 1000 bytes emitted,
    // offset 900 and 32 bytes: back 100, write 32, forward 68, to the end again.
    if (std::fseek(out_, -static_cast<long>(back), SEEK_CUR) != 0 ||
        std::fwrite(bytes.data(), 1, bytes.size(), out_) != bytes.size() ||
        std::fseek(out_, static_cast<long>(back - bytes.size()), SEEK_CUR) != 0) {
        fail();
        return false;
    }
    return true;
}

void OutputSink::emit(const char* data, size_t length) {
    if (length == 0 || failure_ != 0) {
        return;
    }
    emitted_ += length;
    if (buffer_.size() + length > kBufferSize) {
        flushBuffer();
        if (length >= kBufferSize) {
            errno = 0;
            if (std::fwrite(data, 1, length, out_) != length) {
                fail();
            }
            return;
        }
    }
    buffer_.append(data, length);
}

void OutputSink::flushBuffer() {
    if (buffer_.empty()) {
        return;
    }
    errno = 0;
    if (std::fwrite(buffer_.data(), 1, buffer_.size(), out_) != buffer_.size()) {
        fail();
    }
    buffer_.clear();
}

void OutputSink::fail() {
    // Callers clear errno before the call that may fail, so no older error is reported; EIO serves
    // where the library set none.
    failure_ = errno != 0 ? errno : EIO;
    buffer_.clear();
}

void OutputSink::finish() {
    if (failure_ != 0) {
        return;
    }
    // Before the flush, so that an occurrence still buffered is changed in memory without a seek.
    replaceLastMatch();
    flushBuffer();
    errno = 0;
    if (std::fflush(out_) != 0) {
        fail();
    }
}

}  // namespace folimo::pdf
