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

// The outcome of an operation without a value: success, or the error that prevented it.
// Reads like result<T>: true means success.
class [[nodiscard]] status {
 public:
  status() = default;                                       // success
  status(error failure) : failure_(std::move(failure)) {}  // NOLINT(google-explicit-constructor)

  [[nodiscard]] bool ok() const { return !failure_.has_value(); }
  explicit operator bool() const { return ok(); }
  const error& failure() const { return *failure_; }  // only when not ok()

 private:
  std::optional<error> failure_;
};

// Either a value or the error that prevented it.
template <class T>
class [[nodiscard]] result {
 public:
  result(T value) : outcome_(std::move(value)) {}        // NOLINT(google-explicit-constructor)
  result(error failure) : outcome_(std::move(failure)) {}  // NOLINT(google-explicit-constructor)

  [[nodiscard]] bool ok() const { return outcome_.index() == 0; }
  explicit operator bool() const { return ok(); }
  T& value() { return std::get<0>(outcome_); }
  const T& value() const { return std::get<0>(outcome_); }
  const error& failure() const { return std::get<1>(outcome_); }

 private:
  std::variant<T, error> outcome_;
};

}  // namespace fieldpoll
