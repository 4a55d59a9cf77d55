/*
 * Builds message text and log lines purely from the arguments.
 */
#include "log/log_line.h"

#include <cstdio>

namespace fieldpoll {

std::string format_message(std::string_view format, const log_arg& arg) {
  std::string out;
  out.reserve(format.size() + arg.text().size());
  for (std::size_t i = 0; i < format.size(); ++i) {
    const char c = format[i];
    if (c == '%' && i + 1 < format.size()) {
      const char verb = format[i + 1];
      if (verb == 'v' || verb == 's' || verb == 'd') {
        out += arg.text();
        // Skips the verb as well. The inserted text is not scanned again, so a "%s" inside the
        // argument stays as it is; a '%' before any other character is copied unchanged.
        ++i;
        continue;
      }
    }
    out += c;
  }
  return out;
}

std::string make_log_line(const std::tm& local_time, std::string_view file, std::uint_least32_t line,
                          std::string_view message) {
  char clock[16];
  std::snprintf(clock, sizeof clock, "%02d:%02d:%02d ", local_time.tm_hour, local_time.tm_min,
                local_time.tm_sec);
  std::string out = clock;
  out.reserve(out.size() + file.size() + message.size() + 16);
  out += file;
  out += ':';
  out += std::to_string(line);
  out += ": ";
  out += message;
  // back() is valid even for an empty message, because the ": " is already there.
  if (out.back() != '\n') out += '\n';
  return out;
}

}  // namespace fieldpoll
