/*
 * Loops over write until the descriptor has taken the last byte; an empty text succeeds without a
 * call.
 */
#include "base/write_all.h"

#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace fieldpoll {

status write_all(int fd, std::string_view text) {
  while (!text.empty()) {
    const ssize_t n = ::write(fd, text.data(), text.size());
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return error(std::strerror(errno));
    // Without this exit, a descriptor that keeps taking nothing would loop forever.
    if (n == 0) return error("wrote nothing");
    text.remove_prefix(static_cast<std::size_t>(n));
  }
  return {};
}

void write_to_stderr(std::string_view text) { (void)write_all(STDERR_FILENO, text); }

}  // namespace fieldpoll
