// The pause between passes, seen from the time stamps of the points sent and from the
// collector's use of the processor.
#include <gtest/gtest.h>
#include <unistd.h>

#include <chrono>
#include <cstdint>
#include <fstream>
#include <iterator>
#include <limits>
#include <memory>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "end_to_end/collector_run.h"
#include "peers/scripted_modbus_server.h"
#include "peers/scripted_http_server.h"

namespace fieldpoll {
namespace {

using namespace std::chrono_literals;
using server = test::scripted_modbus_server;

// One device with one register, polled by a collector of its own.
struct polled_device {
  explicit polled_device(std::int64_t sample_rate)
      : device([](const server::request& r) { return test::normal_reply(r); }),
        fieldpoll(test::config_text(sample_rate, store.port(), {{"meter", device.port(), {{"a", 0}}}})) {}

  // The time stamps of the first `n` points, once that many have arrived within `limit`.
  std::vector<std::int64_t> times(std::size_t n, std::chrono::milliseconds limit) {
    std::vector<std::int64_t> stamps;
    if (!store.wait_for_requests(n, limit)) return stamps;
    const auto sent = store.requests();
    for (std::size_t i = 0; i < n; ++i) {
      const auto line = test::parse_sent_line(sent[i].Body);
      stamps.push_back(line ? line->TimeNs : 0);
    }
    return stamps;
  }

  test::scripted_http_server store;
  server device;
  test::collector_process fieldpoll;
};

TEST(EndToEndPause, SampleRate1PutsAboutASecondBetweenPasses) {
  polled_device polled(1);
  const auto stamps = polled.times(3, 10s);
  ASSERT_EQ(stamps.size(), 3u) << polled.fieldpoll.err();
  for (std::size_t i = 1; i < stamps.size(); ++i) {
    const double gap = static_cast<double>(stamps[i] - stamps[i - 1]) / 1e9;
    EXPECT_GE(gap, 0.99);
    EXPECT_LE(gap, 1.8);
  }
}

TEST(EndToEndPause, SampleRates0AndBelowRunThePassesBackToBack) {
  // Also periods too negative for a 64-bit count of nanoseconds.
  for (const std::int64_t rate : {std::int64_t{0}, std::int64_t{-1}, std::int64_t{-9'223'372'037},
                                  std::numeric_limits<std::int64_t>::min()}) {
    polled_device polled(rate);
    const auto stamps = polled.times(5, 5s);
    EXPECT_EQ(stamps.size(), 5u) << rate << ": " << polled.fieldpoll.err();
    if (stamps.size() == 5) {
      EXPECT_LT(static_cast<double>(stamps.back() - stamps.front()) / 1e9, 0.9) << rate;
    }
  }
}

TEST(EndToEndPause, APeriodTooLongForNanosecondsStillPauses) {
  // The largest period that fits a signed 64-bit count of nanoseconds, and two beyond it.
  const std::int64_t rates[] = {9'223'372'036, 9'223'372'037, std::numeric_limits<std::int64_t>::max()};
  std::vector<std::unique_ptr<polled_device>> polled;
  for (const std::int64_t rate : rates) polled.push_back(std::make_unique<polled_device>(rate));
  for (std::size_t i = 0; i < polled.size(); ++i) {
    EXPECT_EQ(polled[i]->times(1, 10s).size(), 1u) << rates[i] << ": " << polled[i]->fieldpoll.err();
  }
  std::this_thread::sleep_for(2s);
  for (std::size_t i = 0; i < polled.size(); ++i) {
    EXPECT_EQ(polled[i]->store.requests().size(), 1u) << rates[i];
    EXPECT_EQ(polled[i]->device.requests().size(), 1u) << rates[i];
    EXPECT_TRUE(polled[i]->fieldpoll.child().running()) << rates[i];
    EXPECT_EQ(polled[i]->fieldpoll.err(), "") << rates[i];
  }
}

// Processor time (user and system) the process has used so far.
std::chrono::milliseconds cpu_time(pid_t pid) {
  std::ifstream in("/proc/" + std::to_string(pid) + "/stat");
  std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  std::istringstream fields(text.substr(text.rfind(')') + 2));  // after the command name
  std::string field;
  long long ticks = 0;
  for (int n = 3; fields >> field; ++n) {
    if (n == 14 || n == 15) ticks += std::stoll(field);  // utime, stime
    if (n == 15) break;
  }
  return std::chrono::milliseconds(ticks * 1000 / ::sysconf(_SC_CLK_TCK));
}

TEST(EndToEndPause, WithoutDevicesTheCycleOnlySleepsOrSpinsSilently) {
  const std::string no_devices_pausing = test::config_text(1, 9, {});
  const std::string no_devices_spinning = test::config_text(0, 9, {});
  test::collector_process pausing(no_devices_pausing);
  test::collector_process spinning(no_devices_spinning);
  std::this_thread::sleep_for(1500ms);
  for (test::collector_process* c : {&pausing, &spinning}) {
    EXPECT_TRUE(c->child().running());
    EXPECT_EQ(c->err(), "");
    EXPECT_EQ(c->out(), "");
  }
  // Generous bounds: the spinning one has had at least a share of a processor.
  EXPECT_LT(cpu_time(pausing.child().pid()), 200ms);
  EXPECT_GT(cpu_time(spinning.child().pid()), 300ms);
}

}  // namespace
}  // namespace fieldpoll
