// The collector with its wall clock past the ends of 32-bit time: 2038-01-19 (a signed
// 32-bit time_t) and 2106-02-07 (an unsigned one). Its clock alone is moved, by a library
// preloaded into it; the points must carry the moved time to the nanosecond, and the check
// against the build time must let them through.
#include <gtest/gtest.h>

#include <time.h>

#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <ostream>
#include <string>
#include <vector>

#include "peers/scripted_http_server.h"
#include "peers/scripted_modbus_server.h"
#include "support/child_process.h"
#include "support/collector_process.h"

namespace fieldpoll {
namespace {

using namespace std::chrono_literals;

constexpr std::int64_t ns_per_s = 1'000'000'000;

// The test's own wall clock, in nanoseconds since 1970.
std::int64_t now_ns() {
  struct timespec t {};
  EXPECT_EQ(::clock_gettime(CLOCK_REALTIME, &t), 0);
  return static_cast<std::int64_t>(t.tv_sec) * ns_per_s + t.tv_nsec;
}

// What the collector's environment needs for its clock to be `shift` seconds ahead. Under
// the emulator the library must reach the program's loader, not the emulator's own.
std::vector<std::string> shifted_clock(std::int64_t shift) {
  const std::string preload = FIELDPOLL_CLOCK_SHIFT_LIBRARY;
  std::string asan = ::getenv("ASAN_OPTIONS") != nullptr ? ::getenv("ASAN_OPTIONS") : "";
  return {"FIELDPOLL_CLOCK_SHIFT=" + std::to_string(shift),
          FIELDPOLL_COLLECTOR_EMULATED ? "QEMU_SET_ENV=LD_PRELOAD=" + preload : "LD_PRELOAD=" + preload,
          // A sanitized collector accepts a library loaded ahead of its runtime.
          "ASAN_OPTIONS=" + asan + (asan.empty() ? "" : ":") + "verify_asan_link_order=0"};
}

struct moved_clock_case {
  const char* what;
  std::int64_t to_s;  // the collector's time at its start, seconds since 1970
};

void PrintTo(const moved_clock_case& c, std::ostream* os) { *os << c.what; }

class AfterTheEndOf32BitTime : public ::testing::TestWithParam<moved_clock_case> {};

TEST_P(AfterTheEndOf32BitTime, PointsCarryTheMovedTimeToTheNanosecond) {
  const moved_clock_case& c = GetParam();
  test::scripted_http_server store;
  test::scripted_modbus_server device([](const auto& r) { return test::normal_reply(r); });
  const std::int64_t shift = c.to_s - now_ns() / ns_per_s;

  test::collector_process::options opts;
  opts.Child.env = shifted_clock(shift);
  const std::int64_t before = now_ns();
  test::collector_process fieldpoll(test::config_text(3600, store.port(), {{"meter", device.port(), {{"r", 0}}}}),
                                    opts);
  // The first point, or the first diagnostic line (a clock taken as unset says so at once).
  test::wait_until([&] { return !store.requests().empty() || !fieldpoll.err().empty(); }, 60s);
  ASSERT_FALSE(store.requests().empty()) << "no point; the collector wrote: " << fieldpoll.err();
  const std::int64_t after = now_ns();
  fieldpoll.child().stop();

  const auto line = test::parse_sent_line(store.requests()[0].Body);
  ASSERT_TRUE(line) << store.requests()[0].Body;
  EXPECT_EQ(line->FieldsText, "r=" + std::to_string(test::register_value(0)));
  // Read between the start and the store's answer, on a clock `shift` seconds ahead.
  EXPECT_GE(line->TimeNs, before + shift * ns_per_s) << line->TimeNs;
  EXPECT_LE(line->TimeNs, after + shift * ns_per_s) << line->TimeNs;
  // Nothing logged: above all not "clock is before the build time".
  EXPECT_EQ(fieldpoll.log_lines(), std::vector<std::string>{}) << fieldpoll.err();
}

INSTANTIATE_TEST_SUITE_P(Collector, AfterTheEndOf32BitTime,
                         ::testing::Values(moved_clock_case{"Past2038", 2177452800},   // 2039-01-01T00:00:00Z
                                           moved_clock_case{"Past2106", 4296844800}),  // 2106-03-01T00:00:00Z
                         [](const ::testing::TestParamInfo<moved_clock_case>& row) {
                           return std::string(row.param.what);
                         });

}  // namespace
}  // namespace fieldpoll
