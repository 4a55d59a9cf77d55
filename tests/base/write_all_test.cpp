/*
 * Drives write_all over real pipes: a text larger than the pipe's buffer must arrive whole, and a
 * failure must carry the system's error text. Writing nothing succeeds even on descriptor -1.
 */
#include "base/write_all.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <csignal>
#include <string>

namespace fieldpoll {
namespace {

// Both ends of a pipe, closed at the end of the test.
struct pipe_ends {
  // -1 means not open. A test that closes an end by hand sets it back to -1, or the destructor
  // would close that number a second time.
  int read_end = -1;
  int write_end = -1;
  pipe_ends() {
    int fds[2];
    if (::pipe2(fds, O_CLOEXEC) == 0) read_end = fds[0], write_end = fds[1];
  }
  ~pipe_ends() {
    if (read_end >= 0) ::close(read_end);
    if (write_end >= 0) ::close(write_end);
  }
};

TEST(WriteAll, WritesMoreThanOnePipeBufferHolds) {
  pipe_ends p;
  ASSERT_GE(p.write_end, 0);
  // With a buffer of 4096 bytes, the 65536 bytes cannot fit without the reader draining them.
  ASSERT_GT(::fcntl(p.write_end, F_SETPIPE_SZ, 4096), 0);
  const std::string text(64 * 1024, 'q');
  std::string got;
  // The reader drains the pipe in a child, so that the writer must resume after short writes.
  const pid_t reader = ::fork();
  ASSERT_GE(reader, 0);
  // The child first closes its own copy of the write end; while that is open, its read would never
  // report the end.
  if (reader == 0) {
    ::close(p.write_end);
    std::string seen;
    char buf[1024];
    for (ssize_t n; (n = ::read(p.read_end, buf, sizeof buf)) > 0;) seen.append(buf, static_cast<std::size_t>(n));
    ::_exit(seen == text ? 0 : 1);
  }
  ::close(p.read_end);
  p.read_end = -1;
  EXPECT_TRUE(write_all(p.write_end, text).ok());
  ::close(p.write_end);
  p.write_end = -1;
  int raw = 0;
  ASSERT_EQ(::waitpid(reader, &raw, 0), reader);
  EXPECT_TRUE(WIFEXITED(raw) && WEXITSTATUS(raw) == 0) << "the reader saw other bytes";
}

TEST(WriteAll, FailsWithThePlatformsText) {
  EXPECT_EQ(write_all(-1, "x").failure().text(), "Bad file descriptor");
  pipe_ends p;
  ASSERT_GE(p.read_end, 0);
  ::close(p.read_end);
  p.read_end = -1;
  // Without this, SIGPIPE would end the test process before write_all could return its error.
  const auto previous = std::signal(SIGPIPE, SIG_IGN);
  const status written = write_all(p.write_end, "x");
  std::signal(SIGPIPE, previous);
  ASSERT_FALSE(written.ok());
  EXPECT_EQ(written.failure().text(), "Broken pipe");
}

TEST(WriteAll, NothingToWriteIsSuccess) { EXPECT_TRUE(write_all(-1, "").ok()); }

}  // namespace
}  // namespace fieldpoll
