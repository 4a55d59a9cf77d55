// The collector's one diagnostic logger: one line per message on standard error.
#pragma once

#include <mutex>
#include <source_location>
#include <string_view>

#include "log/log_line.h"

namespace fieldpoll {

class diag_logger {
 public:
  explicit diag_logger(int fd);

  // A plain message: a fixed text or an error's text.
  void print(const log_arg& message, std::source_location where = std::source_location::current());
  // A formatted message with one placeholder ("%v", "%s" or "%d").
  void printf(std::string_view format, const log_arg& arg,
              std::source_location where = std::source_location::current());

 private:
  void emit(std::string_view message, const std::source_location& where);

  int fd_;
  std::mutex output_lock_;
};

extern diag_logger logger;

}  // namespace fieldpoll
