#pragma once
// The output file as bytes: buffered writes, where each object is (in the
// file or in an object stream), and the cross-reference data and the end of
// the file, as a classic table or as a cross-reference stream.

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

namespace folimo::pdf {

enum class XrefKind : std::uint8_t { Free = 0, InFile = 1, InObjectStream = 2 };

// One row of the cross-reference data, in one word: a dense document has
// millions of rows, held until the end. The kind is in the top two bits,
// below it an offset in the file, or an object stream's number (31 bits) and
// the index in it (31 bits).
class XrefEntry {
  public:
    XrefEntry() = default;
    static XrefEntry inFile(std::uint64_t offset) { return XrefEntry(XrefKind::InFile, offset & kLow); }
    static XrefEntry inObjectStream(int stream, std::uint32_t index) {
        return XrefEntry(
            XrefKind::InObjectStream,
            (static_cast<std::uint64_t>(static_cast<std::uint32_t>(stream) & kHalf) << 31) | (index & kHalf));
    }

    XrefKind kind() const { return static_cast<XrefKind>(word_ >> 62); }
    // The offset in the file, or the number of the object stream.
    std::uint64_t where() const {
        return kind() == XrefKind::InObjectStream ? (word_ & kLow) >> 31 : word_ & kLow;
    }
    // The index in the object stream; 0 for the other kinds.
    std::uint32_t index() const {
        return kind() == XrefKind::InObjectStream ? static_cast<std::uint32_t>(word_ & kHalf) : 0;
    }

  private:
    static constexpr std::uint64_t kLow = (std::uint64_t{1} << 62) - 1;
    static constexpr std::uint64_t kHalf = (std::uint64_t{1} << 31) - 1;
    XrefEntry(XrefKind kind, std::uint64_t low) : word_((static_cast<std::uint64_t>(kind) << 62) | low) {}

    std::uint64_t word_ = 0;
};
static_assert(sizeof(XrefEntry) == 8);

class FileOutput {
  public:
    // `out` stays open and owned by the caller.
    explicit FileOutput(std::FILE* out);

    void put(const char* data, std::size_t size);
    void put(const std::string& text) { put(text.data(), text.size()); }

    // `text` is the object; `dict` a stream's dictionary entries but /Length.
    // writeStream gives where the data begins in the file.
    void writeObject(int number, const std::string& text);
    std::uint64_t writeStream(int number, const std::string& dict, const unsigned char* data,
                              std::size_t size);
    // A stream whose data follows piece by piece through put(), ended by
    // endStream(); its length is the object `lengthNumber`, written after it.
    // Gives where the data begins in the file.
    std::uint64_t beginStream(int number, const std::string& dict, int lengthNumber);
    void endStream();
    void recordInObjectStream(int number, int stream, std::uint32_t index);

    // The cross-reference data, the trailer entries `entries` and the end of
    // the file; then everything is handed to the file. `number` is the
    // cross-reference stream's own.
    void finishWithTable(const std::string& entries);
    void finishWithXrefStream(int number, const std::string& entries);

    // errno of the first write the file refused, 0 if none. Later writes are dropped.
    int failure() const { return failure_; }

    // Whether what was written can be read again (not so from a pipe or a device).
    bool canReadBack();
    // Reads `size` bytes written at `at`; false when they cannot be read.
    bool readBack(std::uint64_t at, char* into, std::size_t size);

    // The bytes written so far, handed to the file or not.
    std::uint64_t here() const { return offset_ + buffer_.size(); }

  private:
    void record(int number, XrefEntry entry);
    void flushBuffer();
    void startWritingToDisk();
    void flushFile();

    std::FILE* out_;
    std::string buffer_;
    std::uint64_t offset_ = 0;      // of the buffer's start
    std::uint64_t onDiskFrom_ = 0;  // what the system was asked to write out ends here
    int failure_ = 0;
    std::vector<XrefEntry> xref_;
};

}  // namespace folimo::pdf
