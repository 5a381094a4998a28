#pragma once
// A qpdf input source over an input file that stays open while the
// document's objects are read. qpdf reads token by token; those reads are
// served from blocks of the file held in memory (input_blocks.h), which the
// copying from bytes shares, and large reads (stream data) go from the file
// straight into the reader's buffer. The file is never held whole.

#include <qpdf/InputSource.hh>

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "pdf/read/input_blocks.h"
#include "platform/input_file.h"

namespace folimo::pdf {

class FileInputSource final : public InputSource {
  public:
    // `name` is for qpdf's messages.
    FileInputSource(std::string name, std::shared_ptr<const platform::InputFile> file);

    // Another reading of the same file in which the bytes from `from` up to
    // `to` read as spaces.
    FileInputSource(const FileInputSource& other, std::uint64_t from, std::uint64_t to);

    qpdf_offset_t findAndSkipNextEOL() override;
    std::string const& getName() const override;
    qpdf_offset_t tell() override;
    // A target before the start or beyond the largest offset throws.
    void seek(qpdf_offset_t offset, int whence) override;
    void rewind() override;
    size_t read(char* destination, size_t length) override;
    void unreadCh(char ch) override;

    std::uint64_t size() const { return file_->size(); }
    const platform::InputFile& file() const { return *file_; }

    // The file's blocks held in memory, shared with whoever else reads the
    // document on the thread that reads it through qpdf. A reading with
    // blanked bytes has blocks of its own, holding the bytes as they are.
    InputBlocks& blocks() { return *blocks_; }

    // Up to `length` bytes at `offset` (fewer at the end); throws as reads do.
    std::string bytesAt(std::uint64_t offset, std::size_t length) const;

    // qpdf reads an object of the file only after seeking to its offset
    // (SEEK_SET), so the targets of those seeks tell which objects it may
    // have read. Until an observer is set they are kept, as spans of
    // offsets (first and last): a huge damaged file is scanned with a seek
    // every few hundred bytes, so when more than kSeekSpansKept are needed
    // the spans closest together are joined. A span may then cover offsets
    // never sought, never miss one that was. Setting an observer hands it
    // the spans kept and each later target as a span of one offset; an
    // empty observer stops keeping them.
    static constexpr std::size_t kSeekSpansKept = 4096;
    using SeekObserver = std::function<void(std::uint64_t first, std::uint64_t last)>;
    void observeSeeks(SeekObserver observer);

  private:
    std::size_t readAt(std::uint64_t offset, char* into, std::size_t length) const;
    void blank(std::uint64_t offset, char* into, std::size_t length) const;
    bool nextEndOfLine(std::uint64_t& offset);
    std::uint64_t pastEndsOfLine(std::uint64_t offset);
    void keepSeek(std::uint64_t target);
    void joinSeekSpans();

    std::string name_;
    std::shared_ptr<const platform::InputFile> file_;
    std::unique_ptr<InputBlocks> blocks_;
    std::uint64_t blankFrom_ = 0;
    std::uint64_t blankTo_ = 0;
    qpdf_offset_t position_ = 0;
    struct SeekSpan {
        std::uint64_t first = 0;
        std::uint64_t last = 0;
    };
    std::vector<SeekSpan> seeksKept_;
    SeekObserver seekObserver_;
    bool keepSeeks_ = true;
};

}  // namespace folimo::pdf
