// The collector's one diagnostic logger: one line per message on standard error.
#pragma once

#include <cstdint>
#include <mutex>
#include <string_view>

#include "log/log_line.h"

namespace fieldpoll {

// The source file and line of a logging statement, taken where the call is written.
// (std::source_location would do, but clang 14 with libstdc++ 12 lacks it; the
// builtins behind it work in both compilers.)
struct call_site {
  const char* File;
  std::uint_least32_t Line;
  static constexpr call_site here(const char* file = __builtin_FILE(),
                                  std::uint_least32_t line = __builtin_LINE()) {
    return {file, line};
  }
};

class diag_logger {
 public:
  explicit diag_logger(int fd);

  // A plain message: a fixed text or an error's text.
  void print(const log_arg& message, call_site where = call_site::here());
  // A formatted message with one placeholder ("%v", "%s" or "%d").
  void printf(std::string_view format, const log_arg& arg,
              call_site where = call_site::here());

 private:
  void emit(std::string_view message, call_site where);

  int fd_;
  std::mutex output_lock_;
};

extern diag_logger logger;

}  // namespace fieldpoll
