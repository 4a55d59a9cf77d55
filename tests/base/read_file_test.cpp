#include "base/read_file.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <pthread.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <fstream>
#include <string>
#include <thread>

namespace fieldpoll {
namespace {

using namespace std::chrono_literals;

class read_whole_file_test : public ::testing::Test {
 protected:
  void SetUp() override {
    char templ[] = "/tmp/fieldpoll-whole-file-XXXXXX";
    dir_ = ::mkdtemp(templ);
  }
  void TearDown() override { std::system(("rm -rf '" + dir_ + "'").c_str()); }
  std::string write(const std::string& text) {
    const std::string path = dir_ + "/f";
    std::ofstream(path, std::ios::binary) << text;
    return path;
  }
  std::string dir_;
};

TEST_F(read_whole_file_test, reads_up_to_the_limit_and_refuses_more) {
  struct limit_case {
    std::string text;
    std::size_t limit;
    bool read;
  };
  const limit_case cases[] = {
      {"", 0, true}, {"{}", 2, true}, {"{} ", 2, false}, {std::string(100000, 'x'), 100000, true},
      {std::string(100001, 'x'), 100000, false},
  };
  for (const limit_case& c : cases) {
    const auto got = read_whole_file(write(c.text), c.limit);
    EXPECT_EQ(got.ok(), c.read) << c.text.size() << " bytes, limit " << c.limit;
    if (got.ok()) {
      EXPECT_EQ(got.value(), c.text);
    } else {
      EXPECT_EQ(got.failure().text(), "larger than " + std::to_string(c.limit) + " bytes");
    }
  }
}

// A pipe whose writer is there but has not written yet, as a generator behind -c <(...)
// may be: the read waits for its text and its end.
TEST_F(read_whole_file_test, waits_for_a_pipe_writer_that_is_there) {
  struct pipe_case {
    const char* what;
    std::string text;
    std::size_t limit;
    bool read;
  };
  const pipe_case cases[] = {
      {"a text written late", "{\"sample_rate\": 5}", whole_file_limit, true},
      {"a writer that closes without writing", "", whole_file_limit, true},
      {"more than the limit, in pieces", std::string(200000, 'x'), 150000, false},
  };
  for (const pipe_case& c : cases) {
    int ends[2];
    ASSERT_EQ(::pipe(ends), 0);
    std::thread writer([&] {
      // A write after the reader gave up fails with EPIPE instead of ending the test.
      sigset_t pipe_signal;
      sigemptyset(&pipe_signal);
      sigaddset(&pipe_signal, SIGPIPE);
      pthread_sigmask(SIG_BLOCK, &pipe_signal, nullptr);
      std::this_thread::sleep_for(100ms);
      for (std::size_t at = 0; at < c.text.size();) {
        const ssize_t n = ::write(ends[1], c.text.data() + at, c.text.size() - at);
        if (n <= 0) break;
        at += static_cast<std::size_t>(n);
      }
      ::close(ends[1]);
    });
    const auto got = read_whole_file("/dev/fd/" + std::to_string(ends[0]), c.limit);
    ::close(ends[0]);
    writer.join();
    EXPECT_EQ(got.ok(), c.read) << c.what << ": " << (got.ok() ? "" : got.failure().text());
    if (got.ok()) {
      EXPECT_EQ(got.value(), c.text) << c.what;
    }
  }
}

TEST_F(read_whole_file_test, refuses_what_is_no_file_to_read) {
  const std::string fifo = dir_ + "/fifo";
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  struct refusal_case {
    std::string path;
    std::string reason;
  };
  const refusal_case cases[] = {
      {dir_ + "/missing", "No such file or directory"},
      {dir_, "Is a directory"},
      {fifo, "no writer on the FIFO"},
      {"/dev/zero", "larger than 1000 bytes"},
  };
  for (const refusal_case& c : cases) {
    const auto got = read_whole_file(c.path, 1000);
    ASSERT_FALSE(got.ok()) << c.path;
    EXPECT_EQ(got.failure().text(), c.reason) << c.path;
  }
  const auto empty = read_whole_file("/dev/null");
  ASSERT_TRUE(empty.ok()) << empty.failure().text();
  EXPECT_EQ(empty.value(), "");
}

}  // namespace
}  // namespace fieldpoll
