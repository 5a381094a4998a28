#pragma once
// Fonts and images equal to ones written before: the fonts' and images'
// parts written so far, and the comparison of a new one with them. Parts are
// first told apart by their text and the size of their data, which costs
// nothing; only parts alike in both have their data compared with the
// earlier one's, read back from the output: byte for byte when the data is
// held, else by digest. Scans, whose images differ in size, are never read
// twice.

#include <qpdf/QPDFCryptoImpl.hh>

#include <cstdint>
#include <memory>
#include <string>
#include <unordered_map>
#include <vector>

#include "pdf/write/file_output.h"
#include "pdf/write/input_object.h"
#include "pdf/write/spare_buffers.h"

namespace folimo::pdf {

class SharedParts {
  public:
    SharedParts(FileOutput& file, SpareBuffers& spare);

    // Whether written data can be read back from the output to be compared
    // (the output is a file and is not encrypted); else every part's data
    // is digested when it is written.
    void readBackWritten(bool readBack) { readBack_ = readBack; }

    // A part written before, that later ones alike in text and size are compared with.
    struct Written {
        int number = 0;
        std::uint64_t dataAt = 0;  // where its data is in the output
        std::uint64_t size = 0;
        std::string digest;  // of its data; empty when it could not be read
        bool digested = false;
    };
    using Alike = std::vector<Written>;

    // The number of a part written before that equals `object` as
    // `prepared`, 0 when there is none; `alike` is then where to remember
    // it once written.
    int equalWrittenBefore(const InputObject& object, const PreparedObject& prepared, Alike*& alike);

    // What to remember of a part about to be written: its data digested now
    // when it cannot be read back later.
    Written beforeWriting(const InputObject& object, const PreparedObject& prepared, int number);
    // Remembers a part written with its data at `dataAt`, `size` bytes.
    void remember(Alike* alike, Written written, std::uint64_t dataAt, std::uint64_t size);

  private:
    bool endsAgree(const Written& candidate, const InputObject& object, std::uint64_t size);
    const std::string& writtenDigest(Written& candidate);
    bool writtenEquals(const Written& candidate, const unsigned char* data);

    FileOutput& file_;
    SpareBuffers& spare_;
    std::shared_ptr<QPDFCryptoImpl> crypto_;
    bool readBack_ = false;
    std::unordered_map<std::string, Alike> byKey_;  // by digest of text and size
};

}  // namespace folimo::pdf
