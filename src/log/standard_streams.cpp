#include "log/standard_streams.h"

#include <fcntl.h>
#include <unistd.h>

namespace fieldpoll {

void keep_standard_streams_open() {
  for (int fd = STDIN_FILENO; fd <= STDERR_FILENO; ++fd) {
    if (::fcntl(fd, F_GETFD) != -1) continue;
    // open() returns the lowest free number, which is this one.
    const int null = ::open("/dev/null", fd == STDIN_FILENO ? O_RDONLY : O_WRONLY);
    if (null != -1 && null != fd) ::close(null);
  }
}

}  // namespace fieldpoll
