// The collector's diagnostic lines as another program sees them on its standard error.
#include <gtest/gtest.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <ctime>
#include <fstream>
#include <string>
#include <thread>

#include "support/child_process.h"
#include "support/log_text.h"
#include "support/temp_dir.h"

namespace fieldpoll {
namespace {

using namespace std::chrono_literals;

const std::string bin = FIELDPOLL_BIN;

// A configuration that is reported at start-up and then leaves the collector idle.
class ReportedConfig : public ::testing::Test {
 protected:
  test::temp_dir dir_{"log"};
  const std::string path_ = dir_.write("config.json", R"({"sample_rate":3600,"influxdb_port":"not a number"})");
};

std::string clock_text(std::time_t seconds_of_day) {
  char text[16];
  std::snprintf(text, sizeof text, "%02d:%02d:%02d", static_cast<int>(seconds_of_day / 3600),
                static_cast<int>(seconds_of_day / 60 % 60), static_cast<int>(seconds_of_day % 60));
  return text;
}

// The time of day on the collector's first line, under the zone `tz`.
std::string logged_clock(const std::string& path, const std::string& tz, std::time_t& before, std::time_t& after) {
  test::child_process::options o;
  o.env = {"TZ=" + tz};
  before = std::time(nullptr);
  test::child_process child({bin, "-c", path}, o);
  test::wait_until([&] { return child.stderr_text().find('\n') != std::string::npos; }, 10s);
  after = std::time(nullptr);
  return child.stderr_text().substr(0, 8);
}

TEST_F(ReportedConfig, TimeOfDayFollowsTheLocalZone) {
  struct zone {
    std::string tz;
    std::time_t offset;  // east of UTC, in seconds
  };
  for (const zone& z : {zone{"UTC", 0}, zone{"IST-5:30", 19800}, zone{"XYZ+9:45", -35100}}) {
    std::time_t before = 0;
    std::time_t after = 0;
    const std::string logged = logged_clock(path_, z.tz, before, after);
    bool matched = false;
    std::string expected;
    for (std::time_t t = before - 1; t <= after + 1; ++t) {
      expected = clock_text(((t + z.offset) % 86400 + 86400) % 86400);
      matched = matched || logged == expected;
    }
    EXPECT_TRUE(matched) << "TZ=" << z.tz << ": logged " << logged << ", expected about " << expected;
  }
}

// Runs the collector with its standard error on a pipe whose reading end is already gone.
pid_t start_with_broken_stderr(const std::string& path, void (*disposition)(int)) {
  int ends[2];
  if (::pipe(ends) != 0) return -1;
  ::close(ends[0]);
  const pid_t pid = ::fork();
  if (pid == 0) {
    ::signal(SIGPIPE, disposition);
    ::dup2(ends[1], STDERR_FILENO);
    ::close(ends[1]);
    ::execl(bin.c_str(), bin.c_str(), "-c", path.c_str(), static_cast<char*>(nullptr));
    ::_exit(127);
  }
  ::close(ends[1]);
  return pid;
}

// Waits up to `limit` for `pid` to end; its raw status, or nothing if it still runs.
std::optional<int> wait_for(pid_t pid, std::chrono::milliseconds limit) {
  const auto end = std::chrono::steady_clock::now() + limit;
  int raw = 0;
  while (std::chrono::steady_clock::now() < end) {
    if (::waitpid(pid, &raw, WNOHANG) == pid) return raw;
    std::this_thread::sleep_for(10ms);
  }
  return std::nullopt;
}

void stop(pid_t pid) {
  ::kill(pid, SIGKILL);
  ::waitpid(pid, nullptr, 0);
}

// Whether SIGPIPE is in the ignored set of a running process.
bool ignores_sigpipe(pid_t pid) {
  std::ifstream status("/proc/" + std::to_string(pid) + "/status");
  std::string line;
  while (std::getline(status, line)) {
    if (line.rfind("SigIgn:", 0) == 0) return (std::stoull(line.substr(7), nullptr, 16) >> (SIGPIPE - 1)) & 1;
  }
  ADD_FAILURE() << "no SigIgn line for " << pid;
  return false;
}

TEST_F(ReportedConfig, ABrokenStderrPipeEndsTheCollectorBySigpipe) {
  const pid_t pid = start_with_broken_stderr(path_, SIG_DFL);
  ASSERT_GT(pid, 0);
  const auto raw = wait_for(pid, 10s);
  if (!raw) stop(pid);
  ASSERT_TRUE(raw.has_value()) << "still running with a broken standard error";
  ASSERT_TRUE(WIFSIGNALED(*raw));
  EXPECT_EQ(WTERMSIG(*raw), SIGPIPE);
}

TEST_F(ReportedConfig, ABrokenStderrPipeIsSurvivedWhenStartedWithSigpipeIgnored) {
  const pid_t pid = start_with_broken_stderr(path_, SIG_IGN);
  ASSERT_GT(pid, 0);
  const auto raw = wait_for(pid, 1s);
  EXPECT_FALSE(raw.has_value()) << "ended although SIGPIPE was ignored";
  if (!raw) {
    EXPECT_TRUE(ignores_sigpipe(pid));
    stop(pid);
  }
}

TEST_F(ReportedConfig, TheCollectorLeavesSigpipeAtItsDefault) {
  test::child_process child({bin, "-c", path_});
  ASSERT_TRUE(test::wait_until([&] { return child.stderr_text().find('\n') != std::string::npos; }, 10s));
  std::this_thread::sleep_for(200ms);  // past the writer's and devices' set-up
  ASSERT_TRUE(child.running());
  EXPECT_FALSE(ignores_sigpipe(child.pid()));
}

}  // namespace
}  // namespace fieldpoll
