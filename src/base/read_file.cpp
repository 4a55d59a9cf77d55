#include "base/read_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstring>

namespace fieldpoll {
namespace {

class descriptor {
 public:
  explicit descriptor(int fd) : fd_(fd) {}
  ~descriptor() {
    if (fd_ >= 0) ::close(fd_);
  }
  descriptor(const descriptor&) = delete;
  descriptor& operator=(const descriptor&) = delete;
  int get() const { return fd_; }

 private:
  int fd_;
};

error system_error() { return error(std::strerror(errno)); }

error too_large(std::size_t limit) { return error("larger than " + std::to_string(limit) + " bytes"); }

}  // namespace

result<std::string> read_whole_file(const std::string& path, std::size_t limit) {
  // Non-blocking, so that opening a FIFO does not wait for a writer to come.
  const descriptor fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK));
  if (fd.get() < 0) return system_error();
  struct stat st {};
  if (::fstat(fd.get(), &st) != 0) return system_error();
  if (S_ISDIR(st.st_mode)) return error(std::strerror(EISDIR));
  if (S_ISREG(st.st_mode) && static_cast<std::uintmax_t>(st.st_size) > limit) return too_large(limit);

  std::string text;
  if (S_ISREG(st.st_mode)) text.reserve(static_cast<std::size_t>(st.st_size));
  bool blocking = false;
  char chunk[65536];
  for (;;) {
    const ssize_t n = ::read(fd.get(), chunk, sizeof chunk);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0 && errno == EAGAIN && !blocking) {
      // A pipe or device with nothing to give yet, but a writer that may: wait for it.
      const int flags = ::fcntl(fd.get(), F_GETFL);
      if (flags < 0 || ::fcntl(fd.get(), F_SETFL, flags & ~O_NONBLOCK) != 0) return system_error();
      blocking = true;
      continue;
    }
    if (n < 0) return system_error();
    if (n == 0) {
      // A FIFO that ends before its first byte had no writer: nothing was ever going to come.
      if (S_ISFIFO(st.st_mode) && text.empty() && !blocking) return error("no writer on the FIFO");
      return text;
    }
    if (static_cast<std::size_t>(n) > limit - text.size()) return too_large(limit);
    text.append(chunk, static_cast<std::size_t>(n));
  }
}

}  // namespace fieldpoll
