// Standard output and standard error closed or broken under the running collector. A
// closed stream silences its lines and polling goes on; a pipe whose reader has gone ends
// the process with SIGPIPE at its next line there, unless SIGPIPE was ignored at start.
#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <atomic>
#include <ostream>
#include <chrono>
#include <string>
#include <vector>

#include "peers/scripted_modbus_server.h"
#include "reliability/collector_harness.h"
#include "peers/scripted_http_server.h"

namespace fieldpoll::test {
namespace {

using namespace std::chrono_literals;
using server = scripted_modbus_server;

// Register 1 of device "noisy" answers late whenever `late` is set: a "failed to read"
// line on standard error, then a stale-answer warning on standard output.
struct noisy_devices {
  std::atomic<bool> late{false};
  server noisy{[this](const server::request& r) {
    auto answer = normal_reply(r);
    if (late && r.Read && r.Read->Address == 1) answer.Chunks[0].Delay = 1200ms;
    return answer;
  }};
  server quiet{[](const server::request& r) { return normal_reply(r); }};
  std::vector<device_spec> config() const {
    return {{"noisy", noisy.port(), {{"r1", 1}, {"r2", 2}}}, {"quiet", quiet.port(), {{"r5", 5}}}};
  }
};

// Every request a device got was a well-formed read: no diagnostic line went into its
// connection (as it would if the connection took the closed stream's descriptor).
void expect_clean_requests(const server& s) {
  for (const auto& r : s.requests()) {
    EXPECT_TRUE(r.Read.has_value()) << "not a read request: \""
                                    << std::string(r.Frame.begin(), r.Frame.end()) << "\"";
  }
}

struct closed_case {
  const char* Name;
  bool CloseStdout;
  bool CloseStderr;
};

void PrintTo(const closed_case& c, std::ostream* os) { *os << c.Name; }

class ClosedStream : public testing::TestWithParam<closed_case> {};

TEST_P(ClosedStream, SilencesItsLinesAndPollingGoesOn) {
  noisy_devices devices;
  devices.late = true;
  scripted_http_server store;
  collector_process::options o;
  o.Child.close_stdout = GetParam().CloseStdout;
  o.Child.close_stderr = GetParam().CloseStderr;
  collector_process c(config_text(0, store.port(), devices.config()), o);

  // Lines are due on both streams in every pass (about 1.2 s each).
  // The quiet device comes after the noisy one in each pass: wait for both.
  const bool stored = wait_until(
      [&] { return points_of(store, "noisy").size() >= 3 && points_of(store, "quiet").size() >= 3; }, 10s);
  EXPECT_TRUE(c.child().running());
  // A closed stream's descriptor must not be taken by a connection, or its lines go there.
  for (const int fd : {1, 2}) {
    if ((fd == 1 && GetParam().CloseStdout) || (fd == 2 && GetParam().CloseStderr)) {
      EXPECT_FALSE(descriptor_target(c.pid(), fd).starts_with("socket:"))
          << "descriptor " << fd << " is a connection now: " << descriptor_target(c.pid(), fd);
    }
  }
  expect_clean_requests(devices.noisy);
  expect_clean_requests(devices.quiet);
  ASSERT_TRUE(stored) << c.err() << c.out();
  for (const auto& p : points_of(store, "noisy")) EXPECT_EQ(p.Fields.size(), 1u);
  EXPECT_GE(points_of(store, "quiet").size(), 3u);
  for (const auto& r : store.requests()) EXPECT_TRUE(parse_sent_line(r.Body).has_value()) << r.Body;
  if (!GetParam().CloseStderr) {
    EXPECT_GE(c.count_messages("failed to read: request timed out"), 3u);
  }
  if (!GetParam().CloseStdout) {
    EXPECT_GE(count_lines_with(c.out(), "unexpected transaction id"), 3u);
  }
}

const closed_case closed_cases[] = {
    {"stderr", false, true},
    {"stdout", true, false},
    {"both", true, true},
};
INSTANTIATE_TEST_SUITE_P(OutputFault, ClosedStream, testing::ValuesIn(closed_cases),
                         [](const auto& param_info) { return std::string(param_info.param.Name); });

struct broken_case {
  const char* Name;
  bool OnStdout;      // else standard error
  bool IgnoreSigpipe;  // started with SIGPIPE ignored
};

void PrintTo(const broken_case& c, std::ostream* os) { *os << c.Name; }

class BrokenPipe : public testing::TestWithParam<broken_case> {};

TEST_P(BrokenPipe, EndsTheCollectorAtItsNextLineThereUnlessSigpipeIsIgnored) {
  const broken_case& bc = GetParam();
  int ends[2];
  ASSERT_EQ(::pipe2(ends, O_CLOEXEC), 0);
  noisy_devices devices;
  scripted_http_server store;
  collector_process::options o;
  (bc.OnStdout ? o.Child.stdout_fd : o.Child.stderr_fd) = ends[1];
  if (bc.IgnoreSigpipe) o.Prefix = {"/usr/bin/env", "--ignore-signal=PIPE"};
  collector_process c(config_text(0, store.port(), devices.config()), o);
  ::close(ends[1]);

  ASSERT_TRUE(wait_until([&] { return points_of(store, "quiet").size() >= 3; }, 10s));
  ::close(ends[0]);  // the reader goes away
  // Without a line to write, nothing happens to the collector.
  std::this_thread::sleep_for(300ms);
  ASSERT_TRUE(c.child().running());

  // Now a line is due on the broken stream: a stale answer for standard output, a
  // failed send for standard error.
  if (bc.OnStdout) {
    devices.late = true;
  } else {
    store.push(scripted_answer::with("500 Internal Server Error", {}, "boom"));
  }
  const auto ended = c.child().wait_for(5s);
  if (bc.IgnoreSigpipe) {
    EXPECT_FALSE(ended.has_value());
    const std::size_t stored = points_of(store, "quiet").size();
    EXPECT_TRUE(wait_until([&] { return points_of(store, "quiet").size() > stored + 2; }, 5s));
    return;
  }
  ASSERT_TRUE(ended.has_value()) << "still running";
  EXPECT_FALSE(ended->exited);
  EXPECT_EQ(ended->signal, SIGPIPE);
  if (bc.OnStdout) {
    // It died at the warning, right after the failed read was logged.
    EXPECT_EQ(c.messages(), std::vector<std::string>{"failed to read: request timed out"});
  }
}

const broken_case broken_cases[] = {
    {"stderr", false, false},
    {"stdout", true, false},
    {"stderrWithSigpipeIgnored", false, true},
    {"stdoutWithSigpipeIgnored", true, true},
};
INSTANTIATE_TEST_SUITE_P(OutputFault, BrokenPipe, testing::ValuesIn(broken_cases),
                         [](const auto& param_info) { return std::string(param_info.param.Name); });

}  // namespace
}  // namespace fieldpoll::test
