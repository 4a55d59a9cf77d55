/*
 * Exercises read_whole_file on regular files, pipes, a FIFO, a directory and devices, checking the
 * bytes it returns and the exact texts of its failures. The tests share no state: each makes its
 * inputs itself, in a temporary directory or through a pipe.
 */
#include "base/read_file.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <pthread.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <string>
#include <thread>

#include "support/temp_dir.h"

namespace fieldpoll {
namespace {

using namespace std::chrono_literals;

TEST(ReadWholeFile, GivesEveryByteOfAFile) {
  const test::temp_dir dir("read-file");
  // The explicit length of 13 keeps the NUL and what follows it; built from the literal alone, the
  // string would end after "first".
  const std::string text = std::string("first\0second\n", 13) + std::string(200000, 'x');  // past one chunk
  const result<std::string> got = read_whole_file(dir.write("f", text));
  ASSERT_TRUE(got.ok()) << got.failure().text();
  EXPECT_EQ(got.value(), text);
}

TEST(ReadWholeFile, ReadsUpToTheLimitAndRefusesMore) {
  const test::temp_dir dir("read-file");
  // The limit is inclusive: "{}" passes a limit of 2, while the trailing space of "{} " makes a
  // third byte and is refused, not cut off.
  const struct {
    std::string text;
    std::size_t limit;
    bool read;
  } cases[] = {
      {"", 0, true},
      {"{}", 2, true},
      {"{} ", 2, false},
      {std::string(100000, 'x'), 100000, true},
      {std::string(100001, 'x'), 100000, false},
  };
  for (const auto& c : cases) {
    const result<std::string> got = read_whole_file(dir.write("f", c.text), c.limit);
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
TEST(ReadWholeFile, WaitsForAPipeWriterThatIsThere) {
  const struct {
    const char* what;
    std::string text;
    std::size_t limit;
    bool read;
  } cases[] = {
      {"a text written late", "{\"sample_rate\": 5}", whole_file_limit, true},
      {"a writer that closes without writing", "", whole_file_limit, true},
      {"more than the limit, in pieces", std::string(200000, 'x'), 150000, false},
  };
  for (const auto& c : cases) {
    int ends[2];
    ASSERT_EQ(::pipe(ends), 0);
    std::thread writer([&] {
      // A write after the reader gave up fails with EPIPE instead of ending the test.
      sigset_t pipe_signal;
      sigemptyset(&pipe_signal);
      sigaddset(&pipe_signal, SIGPIPE);
      pthread_sigmask(SIG_BLOCK, &pipe_signal, nullptr);
      // The pause lets the read start on a pipe that is empty but still has a writer, the state
      // under test.
      std::this_thread::sleep_for(100ms);
      // One write may take only part of the text, so the loop goes on from the first byte not yet
      // taken.
      for (std::size_t at = 0; at < c.text.size();) {
        const ssize_t n = ::write(ends[1], c.text.data() + at, c.text.size() - at);
        if (n <= 0) break;
        at += static_cast<std::size_t>(n);
      }
      ::close(ends[1]);
    });
    const result<std::string> got = read_whole_file("/dev/fd/" + std::to_string(ends[0]), c.limit);
    ::close(ends[0]);
    // The read end has to be closed before this join. After a refusal at 150000 bytes the writer
    // may still be blocked on a full pipe, and only the loss of its last reader makes the write
    // fail and lets the thread end.
    writer.join();
    EXPECT_EQ(got.ok(), c.read) << c.what << ": " << (got.ok() ? "" : got.failure().text());
    if (got.ok()) {
      EXPECT_EQ(got.value(), c.text) << c.what;
    }
  }
}

TEST(ReadWholeFile, FailsWithItsReasonInsteadOfThrowingOrWaiting) {
  const test::temp_dir dir("read-file");
  const std::string fifo = dir.file("fifo");
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  // /dev/zero has no end, so only the limit of 1000 bytes can stop that read.
  const struct {
    std::string path;
    std::string text;
  } cases[] = {
      {"/", "Is a directory"},
      {"/nonexistent/fieldpoll-no-such-file", "No such file or directory"},
      {fifo, "no writer on the FIFO"},
      {"/dev/zero", "larger than 1000 bytes"},
  };
  for (const auto& c : cases) {
    const result<std::string> got = read_whole_file(c.path, 1000);
    ASSERT_FALSE(got.ok()) << c.path;
    EXPECT_EQ(got.failure().text(), c.text) << c.path;
  }
  const result<std::string> empty = read_whole_file("/dev/null");
  ASSERT_TRUE(empty.ok()) << empty.failure().text();
  EXPECT_EQ(empty.value(), "");
}

}  // namespace
}  // namespace fieldpoll
