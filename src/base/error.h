// Error values: every operation that can fail returns one of these instead of throwing.
#pragma once

#include <optional>
#include <string>
#include <utility>
#include <variant>

namespace fieldpoll {

// A failure, known to its callers only by its message text.
class error {
 public:
  explicit error(std::string text) : text_(std::move(text)) {}
  const std::string& text() const { return text_; }

 private:
  std::string text_;
};

// The outcome of an operation without a value: empty on success.
using status = std::optional<error>;

// Either a value or the error that prevented it.
template <class T>
class result {
 public:
  result(T value) : outcome_(std::move(value)) {}        // NOLINT(google-explicit-constructor)
  result(error failure) : outcome_(std::move(failure)) {}  // NOLINT(google-explicit-constructor)

  bool ok() const { return outcome_.index() == 0; }
  explicit operator bool() const { return ok(); }
  T& value() { return std::get<0>(outcome_); }
  const T& value() const { return std::get<0>(outcome_); }
  const error& failure() const { return std::get<1>(outcome_); }

 private:
  std::variant<T, error> outcome_;
};

}  // namespace fieldpoll
