/*
 * Checks diag_logger from the far side of the descriptor it writes to. One group of tests uses a
 * packet socket, which shows how many writes were made and where each one ended. The other forks a
 * child whose standard output or error is a pipe without a reader, and judges the logger by how
 * that child ends.
 */
#include "log/logger.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <memory>
#include <string>
#include <vector>

#include "support/log_text.h"
#include "support/child_process.h"

namespace fieldpoll {
namespace {

// A logger on one end of a packet socket: each write(2) arrives as one packet.
class PacketLogger : public ::testing::Test {
 protected:
  void SetUp() override {
    // SOCK_SEQPACKET keeps message boundaries. On a stream socket or a pipe, a line written in two
    // pieces would look the same as one written at once.
    ASSERT_EQ(::socketpair(AF_UNIX, SOCK_SEQPACKET, 0, ends_), 0);
    log_ = std::make_unique<diag_logger>(ends_[0]);
  }
  void TearDown() override {
    log_.reset();
    ::close(ends_[0]);
    ::close(ends_[1]);
  }
  // Drains what has already arrived: MSG_DONTWAIT makes recv fail once the queue is empty, and
  // that ends the loop. A line must therefore be in the socket by the time the logging call
  // returns.
  std::vector<std::string> packets() {
    std::vector<std::string> out;
    char buffer[65536];
    for (;;) {
      const ssize_t n = ::recv(ends_[1], buffer, sizeof buffer, MSG_DONTWAIT);
      if (n < 0) break;
      out.emplace_back(buffer, static_cast<std::size_t>(n));
    }
    return out;
  }

  int ends_[2] = {-1, -1};
  std::unique_ptr<diag_logger> log_;
};

TEST_F(PacketLogger, CapturesTheFullPathAndLineOfTheStatement) {
  // The statement under test must stay directly below its __LINE__ + 1; a line put between them
  // would shift the expected number.
  const int line = __LINE__ + 1;
  log_->print("plain");
  const int formatted_line = __LINE__ + 1;
  log_->printf("Unable to read %s", "x.json");
  const auto got = packets();
  ASSERT_EQ(got.size(), 2u);
  const std::string file = std::string(FIELDPOLL_SOURCE_DIR) + "/tests/log/logger_test.cpp";
  ASSERT_EQ(file, __FILE__);  // the path as the build saw it is the full one
  EXPECT_EQ(test::without_clock(got[0]), file + ":" + std::to_string(line) + ": plain\n");
  EXPECT_EQ(test::without_clock(got[1]), file + ":" + std::to_string(formatted_line) + ": Unable to read x.json\n");
}

TEST_F(PacketLogger, WritesEachLineAtOnceEvenWithInnerNewlines) {
  // The error text brings its own final newline and an inner one, yet it has to arrive as a single
  // packet.
  log_->print(error("first\nsecond\n"));
  log_->printf("failed to read: %v\n", error(""));
  const auto got = packets();
  ASSERT_EQ(got.size(), 2u);
  EXPECT_NE(got[0].find(": first\nsecond\n"), std::string::npos);
  EXPECT_EQ(got[0].back(), '\n');
  const std::string tail = ": failed to read: \n";
  ASSERT_GE(got[1].size(), tail.size());
  EXPECT_EQ(got[1].substr(got[1].size() - tail.size()), tail);
}

// Logs one line on `fd` in a child whose `fd` is a pipe without a reader.
test::exit_status log_into_broken_pipe(int fd, void (*disposition)(int)) {
  int ends[2];
  if (::pipe(ends) != 0) return {};
  ::close(ends[0]);
  // The read end is closed before the fork, so neither process holds a reader and the child's
  // write raises SIGPIPE or fails with EPIPE.
  const pid_t pid = ::fork();
  if (pid == 0) {
    ::signal(SIGPIPE, disposition);
    ::dup2(ends[1], fd);
    diag_logger broken(fd);
    broken.print("into the void");
    ::_exit(0);
  }
  ::close(ends[1]);
  // The raw wait status is split so that one outcome excludes the other: a child killed by a
  // signal gets code -1, one that exited gets signal 0.
  int raw = 0;
  ::waitpid(pid, &raw, 0);
  test::exit_status s;
  s.exited = WIFEXITED(raw);
  s.code = s.exited ? WEXITSTATUS(raw) : -1;
  s.signal = WIFSIGNALED(raw) ? WTERMSIG(raw) : 0;
  return s;
}

TEST(BrokenPipe, EndsTheProcessOnStandardOutputAndError) {
  for (const int fd : {STDOUT_FILENO, STDERR_FILENO}) {
    const test::exit_status s = log_into_broken_pipe(fd, SIG_DFL);
    EXPECT_FALSE(s.exited) << "fd " << fd;
    EXPECT_EQ(s.signal, SIGPIPE) << "fd " << fd;
  }
}

// With SIGPIPE ignored the write only returns an error. The logger has to drop it, so the child
// reaches its own exit with code 0.
TEST(BrokenPipe, IsIgnoredWhenTheSignalIs) {
  for (const int fd : {STDOUT_FILENO, STDERR_FILENO}) {
    const test::exit_status s = log_into_broken_pipe(fd, SIG_IGN);
    EXPECT_TRUE(s.exited) << "fd " << fd;
    EXPECT_EQ(s.code, 0) << "fd " << fd;
  }
}

}  // namespace
}  // namespace fieldpoll
