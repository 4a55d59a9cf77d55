#include "log/logger.h"

#include <unistd.h>

#include <chrono>
#include <ctime>

#include "base/wall_clock.h"

namespace fieldpoll {

diag_logger logger(STDERR_FILENO);

diag_logger::diag_logger(int fd) : fd_(fd) {
  // localtime_r is not required to read TZ itself.
  tzset();
}

void diag_logger::print(const log_arg& message, call_site where) { emit(message.text(), where); }

void diag_logger::printf(std::string_view format, const log_arg& arg, call_site where) {
  emit(format_message(format, arg), where);
}

void diag_logger::emit(std::string_view message, call_site where) {
  const std::time_t now = std::chrono::system_clock::to_time_t(wall_clock_now());
  std::tm local{};
  localtime_r(&now, &local);
  const std::string line = make_log_line(local, where.File, where.Line, message);
  const std::lock_guard<std::mutex> hold(output_lock_);
  // One write per line; a failure is not ours to report. A broken pipe here ends the
  // process through the default SIGPIPE action, on purpose.
  [[maybe_unused]] const ssize_t written = ::write(fd_, line.data(), line.size());
}

}  // namespace fieldpoll
