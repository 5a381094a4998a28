#include "pdf/write/file_output.h"

#include <algorithm>
#include <cerrno>

#include "pdf/write/flate.h"
#include "platform/output_file.h"

namespace folimo::pdf {

namespace {

// What is gathered before it is handed to the system: few calls, and little memory held.
constexpr std::size_t kBufferBytes = 1 << 20;
// The system is asked to write out what was written each time this much
// more was: the disk works while the merge goes on, and making the file
// durable at the end waits for little more than the last of it.
constexpr std::uint64_t kWritingToDiskBytes = 1u << 20;

}  // namespace

FileOutput::FileOutput(std::FILE* out) : out_(out), xref_(1) {
    buffer_.reserve(kBufferBytes + 4096);
}

void FileOutput::put(const char* data, std::size_t size) {
    if (size >= kBufferBytes) {
        flushBuffer();
        if (failure_ == 0 && std::fwrite(data, 1, size, out_) != size) {
            failure_ = errno != 0 ? errno : EIO;
        }
        offset_ += size;
        startWritingToDisk();
        return;
    }
    buffer_.append(data, size);
    if (buffer_.size() >= kBufferBytes) {
        flushBuffer();
    }
}

void FileOutput::flushBuffer() {
    if (failure_ == 0 && !buffer_.empty() &&
        std::fwrite(buffer_.data(), 1, buffer_.size(), out_) != buffer_.size()) {
        failure_ = errno != 0 ? errno : EIO;
    }
    offset_ += buffer_.size();
    buffer_.clear();
    startWritingToDisk();
}

void FileOutput::startWritingToDisk() {
    if (failure_ != 0 || offset_ - onDiskFrom_ < kWritingToDiskBytes) {
        return;
    }
    if (std::fflush(out_) != 0) {
        failure_ = errno != 0 ? errno : EIO;
        return;
    }
    platform::startWritingToDisk(out_, onDiskFrom_, offset_);
    onDiskFrom_ = offset_;
}

void FileOutput::flushFile() {
    flushBuffer();
    if (failure_ == 0 && std::fflush(out_) != 0) {
        failure_ = errno != 0 ? errno : EIO;
    }
}

void FileOutput::record(int number, XrefEntry entry) {
    const auto at = static_cast<std::size_t>(number);
    if (at >= xref_.size()) {
        xref_.resize(at + 1);
    }
    xref_[at] = entry;
}

void FileOutput::writeObject(int number, const std::string& text) {
    record(number, XrefEntry::inFile(here()));
    buffer_ += std::to_string(number);
    buffer_ += " 0 obj\n";
    buffer_ += text;
    buffer_ += "\nendobj\n";
    if (buffer_.size() >= kBufferBytes) {
        flushBuffer();
    }
}

std::uint64_t FileOutput::writeStream(int number, const std::string& dict, const unsigned char* data,
                                      std::size_t size) {
    record(number, XrefEntry::inFile(here()));
    put(std::to_string(number) + " 0 obj\n<<" + dict + "/Length " + std::to_string(size) + ">>\nstream\n");
    const std::uint64_t dataAt = here();
    if (size > 0) {
        put(reinterpret_cast<const char*>(data), size);
    }
    endStream();
    return dataAt;
}

std::uint64_t FileOutput::beginStream(int number, const std::string& dict, int lengthNumber) {
    record(number, XrefEntry::inFile(here()));
    put(std::to_string(number) + " 0 obj\n<<" + dict + "/Length " + std::to_string(lengthNumber) +
        " 0 R>>\nstream\n");
    return here();
}

void FileOutput::endStream() {
    put("\nendstream\nendobj\n");
}

bool FileOutput::canReadBack() {
    flushFile();
    char start[4] = {};
    return failure_ == 0 && platform::readBack(out_, 0, start, 4) && std::string(start, 4) == "%PDF";
}

bool FileOutput::readBack(std::uint64_t at, char* into, std::size_t size) {
    flushFile();
    return failure_ == 0 && platform::readBack(out_, at, into, size);
}

void FileOutput::recordInObjectStream(int number, int stream, std::uint32_t index) {
    record(number, XrefEntry::inObjectStream(stream, index));
}

void FileOutput::finishWithTable(const std::string& entries) {
    const std::uint64_t xrefAt = here();
    const std::size_t size = xref_.size();
    put("xref\n0 " + std::to_string(size) + "\n");
    char line[32];
    for (std::size_t i = 0; i < size; ++i) {
        if (xref_[i].kind() == XrefKind::InFile) {
            std::snprintf(line, sizeof line, "%010llu 00000 n \n",
                          static_cast<unsigned long long>(xref_[i].where()));
        } else {
            std::snprintf(line, sizeof line, "0000000000 65535 f \n");
        }
        put(line, 20);
    }
    put("trailer\n<</Size " + std::to_string(size) + entries + ">>\nstartxref\n" + std::to_string(xrefAt) +
        "\n%%EOF\n");
    flushFile();
}

void FileOutput::finishWithXrefStream(int number, const std::string& entries) {
    const std::uint64_t xrefAt = here();
    record(number, XrefEntry::inFile(xrefAt));
    std::uint64_t largest = 0;
    for (const auto& entry : xref_) {
        largest = std::max(largest, entry.where());
    }
    int width = 1;
    while (width < 8 && (largest >> (8 * width)) != 0) {
        ++width;
    }
    // Each row is written as its difference from the row before (the PNG "Up"
    // predictor, a tag byte of 2 in front): offsets grow slowly and kinds
    // repeat, so the rows are mostly zeros, and compress fast and small.
    const std::size_t columns = static_cast<std::size_t>(3 + width);
    std::string rows;
    rows.reserve(xref_.size() * (columns + 1));
    std::string row(columns, '\0');
    std::string previous(columns, '\0');
    for (std::size_t i = 0; i < xref_.size(); ++i) {
        const XrefEntry& entry = xref_[i];
        const std::uint32_t third = i == 0 ? 65535 : entry.index();
        std::size_t c = 0;
        row[c++] = static_cast<char>(entry.kind());
        for (int b = width - 1; b >= 0; --b) {
            row[c++] = static_cast<char>((entry.where() >> (8 * b)) & 0xff);
        }
        row[c++] = static_cast<char>((third >> 8) & 0xff);
        row[c++] = static_cast<char>(third & 0xff);
        rows += '\2';
        for (std::size_t k = 0; k < columns; ++k) {
            rows += static_cast<char>(static_cast<unsigned char>(row[k]) -
                                      static_cast<unsigned char>(previous[k]));
        }
        std::swap(row, previous);
    }
    // Deflated harder than stream data: a table of 16,000 pages' objects is
    // 10 KB smaller for 60 ms, one of a million small objects 8.5 KB for 15 ms.
    const std::string packed = deflateHarder(rows);
    put(std::to_string(number) + " 0 obj\n<</Type/XRef/Size " + std::to_string(xref_.size()) + "/W[1 " +
        std::to_string(width) + " 2]" + entries + "/Filter/FlateDecode/DecodeParms<</Columns " +
        std::to_string(columns) + "/Predictor 12>>/Length " + std::to_string(packed.size()) + ">>\nstream\n");
    put(packed);
    put("\nendstream\nendobj\nstartxref\n" + std::to_string(xrefAt) + "\n%%EOF\n");
    flushFile();
}

}  // namespace folimo::pdf
