#pragma once
// Failure values: every operation that can fail returns, besides its result,
// either nothing or one failure carrying a message text.

#include <optional>
#include <string>
#include <utility>

namespace folimo {

class Failure {
  public:
    explicit Failure(std::string text) : text_(std::move(text)) {}
    const std::string& text() const { return text_; }
    bool operator==(const Failure&) const = default;

  private:
    std::string text_;
};

// No failure (std::nullopt) or one failure.
using Status = std::optional<Failure>;

// A result together with its failure value. When `failure` is set, `value`
// holds the operation's "no result" value (empty text, empty list, ...).
template <class T>
struct Outcome {
    T value{};
    Status failure;

    bool ok() const { return !failure.has_value(); }
};

// Puts context in front of an underlying failure's text.
inline Failure wrapFailure(const std::string& context, const Failure& cause) {
    return Failure(context + cause.text());
}

}  // namespace folimo
