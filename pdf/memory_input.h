#pragma once
// A qpdf input source over bytes held in memory. qpdf reads its input token
// by token; serving those reads from memory instead of the file is much
// faster, and the file can be closed as soon as it has been read.

#include <qpdf/InputSource.hh>

#include <string>

#include "platform/file_bytes.h"

namespace folimo::pdf {

// Owns the bytes. Streams copied out of the document keep a reference to
// this source and read their data from it when the output is written.
class MemoryInputSource final : public InputSource {
  public:
    // `name` is for qpdf's messages.
    MemoryInputSource(std::string name, platform::FileBytes bytes);

    qpdf_offset_t findAndSkipNextEOL() override;
    std::string const& getName() const override;
    qpdf_offset_t tell() override;
    // A target before the start or beyond the largest offset throws.
    void seek(qpdf_offset_t offset, int whence) override;
    void rewind() override;
    size_t read(char* destination, size_t length) override;
    void unreadCh(char ch) override;

    const char* data() const { return bytes_.data.get(); }
    std::size_t size() const { return bytes_.size; }

  private:
    std::string name_;
    platform::FileBytes bytes_;
    qpdf_offset_t position_ = 0;
};

}  // namespace folimo::pdf
