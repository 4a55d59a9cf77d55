#include "probe/config_read_failure.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace fieldpoll::probe {

std::optional<std::string> config_read_failure(const std::string& path) {
  const int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) return "open: " + std::string(std::strerror(errno));
  char first[512];
  ssize_t n = 0;
  do {
    n = ::read(fd, first, sizeof first);
  } while (n < 0 && errno == EINTR);
  const int read_errno = errno;
  ::close(fd);
  // A pipe whose writer has not written yet is no failure of the file.
  if (n < 0 && read_errno != EAGAIN) return "read: " + std::string(std::strerror(read_errno));
  return std::nullopt;
}

}  // namespace fieldpoll::probe
