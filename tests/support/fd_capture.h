// Captures what the process writes to a file descriptor (1 or 2) while it lives.
#pragma once

#include <sys/mman.h>
#include <unistd.h>

#include <cstdio>
#include <string>

namespace fieldpoll::test {

class fd_capture {
 public:
  explicit fd_capture(int fd) : fd_(fd) {
    std::fflush(nullptr);
    saved_ = dup(fd_);
    file_ = memfd_create("capture", MFD_CLOEXEC);
    dup2(file_, fd_);
  }
  ~fd_capture() {
    std::fflush(nullptr);
    dup2(saved_, fd_);
    close(saved_);
    close(file_);
  }
  fd_capture(const fd_capture&) = delete;
  fd_capture& operator=(const fd_capture&) = delete;

  // Everything written so far.
  std::string text() const {
    std::string out;
    char buf[4096];
    for (off_t at = 0;;) {
      const ssize_t n = pread(file_, buf, sizeof buf, at);
      if (n <= 0) break;
      out.append(buf, static_cast<std::size_t>(n));
      at += n;
    }
    return out;
  }

 private:
  int fd_;
  int saved_ = -1;
  int file_ = -1;
};

}  // namespace fieldpoll::test
