#pragma once
// A qpdf input source over bytes held in memory. qpdf reads its input token
// by token; serving those reads from memory instead of the file is much
// faster, and the file can be closed as soon as it has been read.
// Once parsing is over the bytes can be let go: the few reads still to come
// (the data of large streams, when the output is written) go to the file.

#include <qpdf/InputSource.hh>

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/failure.h"
#include "platform/file_bytes.h"

namespace folimo::pdf {

// One block of a file read back after its bytes were let go, shared by all
// the sources of a merge, so that qpdf's small sequential reads of a stream
// open the file once per block; only one block is ever held.
struct ReadBackBlock {
    const void* reader = nullptr;  // the source whose bytes these are
    qpdf_offset_t offset = 0;
    std::string bytes;
};

// Owns the bytes. Streams copied out of the document keep a reference to
// this source and read their data from it when the output is written.
class MemoryInputSource final : public InputSource {
  public:
    // `name` is for qpdf's messages; `path` is where `bytes` were read from.
    MemoryInputSource(std::string name, std::string path, platform::FileBytes bytes);

    qpdf_offset_t findAndSkipNextEOL() override;
    std::string const& getName() const override;
    qpdf_offset_t tell() override;
    // A target before the start or beyond the largest offset throws.
    void seek(qpdf_offset_t offset, int whence) override;
    void rewind() override;
    size_t read(char* destination, size_t length) override;
    void unreadCh(char ch) override;

    // Frees the bytes; later reads open the file, read and close it again.
    // Such a read fails (throws, as qpdf expects of input sources) when the
    // file cannot be read or is no longer the version whose bytes these were
    // (replaced, or rewritten: its times differ, or the bytes read back differ
    // from a digest of each block taken now, for a rewrite so quick that the
    // file's times did not move); readFailure() keeps the
    // first of those failures, since qpdf turns them into mere warnings.
    // Returns the storage of the bytes for reuse. Reads go through `block`.
    platform::FileBytes releaseBytes(std::shared_ptr<ReadBackBlock> block);
    const Status& readFailure() const { return readFailure_; }

    // Null after releaseBytes().
    const char* data() const { return bytes_.data.get(); }
    std::size_t size() const { return size_; }

  private:
    qpdf_offset_t findAndSkipNextEOLInFile();
    // Whether `bytes`, read back from `from` (a block boundary), match the digests.
    bool sameAsRead(qpdf_offset_t from, const std::string& bytes) const;

    std::string name_;
    std::string path_;
    platform::FileBytes bytes_;
    std::size_t size_ = 0;
    platform::FileStamp stamp_;           // the version of the file the bytes were read from
    std::vector<std::uint64_t> digests_;  // of each read-back block, taken when the bytes are let go
    bool released_ = false;
    std::shared_ptr<ReadBackBlock> block_;
    Status readFailure_;
    qpdf_offset_t position_ = 0;
};

}  // namespace folimo::pdf
