// Error values: every operation that can fail returns one of these instead of throwing.
#pragma once

#include <optional>
#include <string>
#include <utility>
#include <variant>

namespace fieldpoll {

// What went wrong, set where the failure arises, so that a decision (retry or give up,
// keep a point or drop it, name a device as failing) is made from it and never from the
// text. The text goes to the log unchanged.
enum class error_kind {
  other,          // none of the below, or not yet classified
  timed_out,      // a deadline passed: connect, exchange, lookup or whole request
  end_of_stream,  // the peer closed the connection
  reset,          // connection reset by peer
  broken_pipe,    // written to a connection the peer had closed
  refused,        // connection refused
  unreachable,    // no route: network or host unreachable, address not available
  name_not_found, // the name has no address
  http_status,    // the store answered with a status outside 200 to 299; code() holds it
  protocol,       // the peer's answer broke the protocol (a malformed frame, a wrong id)
  exception,      // a Modbus exception answer; code() holds the exception code
  refused_point,  // the point itself cannot be written (an encoding refusal)
  configuration,  // a setting makes the operation impossible (an invalid URL)
};

// A failure: a message text for the log, and its kind for decisions.
class error {
 public:
  explicit error(std::string text, error_kind kind = error_kind::other, int code = 0)
      : text_(std::move(text)), kind_(kind), code_(code) {}
  const std::string& text() const { return text_; }
  error_kind kind() const { return kind_; }
  // The HTTP status of http_status, the exception code of exception; 0 otherwise.
  int code() const { return code_; }

 private:
  std::string text_;
  error_kind kind_;
  int code_;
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
