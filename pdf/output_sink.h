#pragma once
// The last pipeline of the writer: buffers the written bytes into an open
// FILE* and mends the few bytes that qpdf's writer does not let us choose:
// the binary comment on the fly, the identifier once the output is complete.
// Each mend keeps the length, so every offset stays valid.

#include <qpdf/Pipeline.hh>

#include <cstdio>
#include <string>
#include <vector>

namespace folimo::pdf {

class OutputSink final : public Pipeline {
  public:
    // `out` stays open and owned by the caller.
    explicit OutputSink(std::FILE* out);

    // Replaces the four bytes of the binary comment line after the header
    // (the line "%" plus four bytes) with `comment`.
    void setBinaryComment(std::string comment);
    // Replaces the last occurrence of `pattern` (same length as
    // `replacement`) in the output, when the output is finished. qpdf's
    // writer puts the trailer, or the cross-reference stream's dictionary,
    // after every other object, so the last occurrence is the document's
    // /ID; earlier ones are bytes of some input's content and stay as they
    // are. Replacing one that is no longer buffered seeks back in `out`.
    void setReplacement(std::string pattern, std::string replacement);

    void write(unsigned char const* data, size_t length) override;
    void finish() override;

    bool replaced() const { return replaced_; }
    // errno of the first write the file refused, 0 if none. After a refusal
    // every later byte is dropped. The sink never throws: qpdf's writer also
    // writes from destructors.
    int failure() const { return failure_; }

  private:
    void emit(const char* data, size_t length);
    void flushBuffer();
    void scan(const char* data, size_t length);
    void replaceLastMatch();
    // Writes `bytes` over the output from `offset`, in the buffer or in the file.
    bool overwrite(unsigned long long offset, const std::string& bytes);
    void fail();

    std::FILE* out_;
    std::string buffer_;
    std::string comment_;
    std::string pattern_;
    std::string replacement_;
    std::vector<size_t> fallback_;  // failure function of pattern_
    size_t matched_ = 0;
    bool matchSeen_ = false;
    unsigned long long lastMatch_ = 0;  // output offset of the last occurrence
    unsigned long long emitted_ = 0;    // output bytes so far, buffered or written
    bool replaced_ = false;
    unsigned long long replacedAt_ = 0;
    size_t headerSeen_ = 0;  // bytes passed so far, while still in the header lines
    int headerLineEnds_ = 0;
    int failure_ = 0;  // errno of the first failed write; later writes are dropped
};

}  // namespace folimo::pdf
