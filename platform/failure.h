#pragma once
// Failure values: every operation that can fail returns, besides its result,
// either nothing or one failure. A failure carries the text shown to the
// user, a kind that callers decide on (never the text), and, where it
// concerns one input file, that input's 0-based index.

#include <cstddef>
#include <optional>
#include <string>
#include <utility>

namespace folimo {

enum class FailureKind {
    Cancelled,        // the user ended a dialog (cancel button, Esc, close box)
    ChooseAgain,      // the user asked to choose the files again
    CancelOperation,  // the user gave up the operation
    Input,            // an input file could not be read or merged
    Output,           // the output file could not be created or written (for its owner, pdf/merge.cpp)
    Memory,           // there was not enough memory
    Password,         // an input opens only with a password, and none given (or the empty one) opened it
    Other,
};

class Failure {
  public:
    explicit Failure(std::string text, FailureKind kind = FailureKind::Other,
                     std::optional<std::size_t> inputIndex = std::nullopt)
        : text_(std::move(text)), kind_(kind), inputIndex_(inputIndex) {}

    const std::string& text() const { return text_; }
    FailureKind kind() const { return kind_; }
    bool is(FailureKind kind) const { return kind_ == kind; }
    // The input concerned, when there is one.
    const std::optional<std::size_t>& inputIndex() const { return inputIndex_; }
    // For a caller that names the input itself: what went wrong in words
    // that do not name it, where the failure has such words; else the text.
    const std::string& textWithoutInput() const { return withoutInput_ ? *withoutInput_ : text_; }
    Failure withTextWithoutInput(std::string text) && {
        withoutInput_ = std::move(text);
        return std::move(*this);
    }

    bool operator==(const Failure& other) const {
        return text_ == other.text_ && kind_ == other.kind_ && inputIndex_ == other.inputIndex_;
    }
    bool operator!=(const Failure& other) const { return !(*this == other); }

  private:
    std::string text_;
    FailureKind kind_;
    std::optional<std::size_t> inputIndex_;
    std::optional<std::string> withoutInput_;
};

// No failure (std::nullopt) or one failure. A Status converts to true when
// something failed; name variables after the failure (`mergeFailure`), or
// use failed(), so that each test reads forwards.
using Status = std::optional<Failure>;

inline bool failed(const Status& status) {
    return status.has_value();
}

// Whether `status` is a failure of this kind.
inline bool failedWith(const Status& status, FailureKind kind) {
    return status && status->is(kind);
}

// A result together with its failure value. When `failure` is set, `value`
// holds the operation's "no result" value (empty text, empty list, ...).
template <class T>
struct Outcome {
    T value{};
    Status failure;

    bool ok() const { return !failure.has_value(); }
};

// Puts context in front of an underlying failure's text; kind and input stay.
inline Failure wrapFailure(const std::string& context, const Failure& cause) {
    return Failure(context + cause.text(), cause.kind(), cause.inputIndex());
}

// The same failure, as one about input `index`.
inline Failure aboutInput(const Failure& cause, std::size_t index) {
    return Failure(cause.text(), FailureKind::Input, index);
}

}  // namespace folimo
