// The text of one diagnostic line and of a formatted message, without any I/O.
#pragma once

#include <cstdint>
#include <ctime>
#include <string>
#include <string_view>
#include <type_traits>

#include "base/error.h"

namespace fieldpoll {

// The one argument of a formatted message, already turned into its text.
class log_arg {
 public:
  log_arg(const error& e) : text_(e.text()) {}          // NOLINT(google-explicit-constructor)
  log_arg(std::string_view s) : text_(s) {}             // NOLINT(google-explicit-constructor)
  log_arg(const std::string& s) : text_(s) {}           // NOLINT(google-explicit-constructor)
  log_arg(const char* s) : text_(s) {}                  // NOLINT(google-explicit-constructor)
  template <class I, std::enable_if_t<std::is_integral_v<I> && !std::is_same_v<I, bool>, int> = 0>
  log_arg(I n) : text_(std::to_string(n)) {}            // NOLINT(google-explicit-constructor)

  const std::string& text() const { return text_; }

 private:
  std::string text_;
};

// Replaces each "%v", "%s" and "%d" of `format` with the argument's text.
std::string format_message(std::string_view format, const log_arg& arg);

// "HH:MM:SS file:line: message", ended by exactly one newline unless the message has its own.
std::string make_log_line(const std::tm& local_time, std::string_view file, std::uint_least32_t line,
                          std::string_view message);

}  // namespace fieldpoll
