// The store away for a while, with buffer_points set: every pass's point still reaches
// it, exactly once, at its own time stamp. Against victoria-metrics, which keeps a
// duplicate as a second sample, and against InfluxDB's engine, where the shim in front
// of it shows each write as sent.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <iostream>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "peers/scripted_modbus_server.h"
#include "peers/tcp_relay.h"
#include "reliability/collector_harness.h"
#include "reliability/store_fault_support.h"
#include "support/influxdb_engine.h"
#include "support/skip.h"
#include "support/victoria_metrics.h"

// The slow build of this file has a longer outage and a suite name of its own.
#ifdef FIELDPOLL_STORE_OUTAGE_S
#define STORE_BUFFER_SUITE StoreBufferLongOutage
#else
#define FIELDPOLL_STORE_OUTAGE_S 3
#define STORE_BUFFER_SUITE StoreBuffer
#endif

namespace fieldpoll::test {
namespace {

using namespace std::chrono_literals;
constexpr auto outage = std::chrono::seconds(FIELDPOLL_STORE_OUTAGE_S);

// Devices "a" and "b" that answer until told to stop; then each read gets an exception,
// so that a pass makes no point and the count of passes with a point is final.
struct stoppable_devices {
  std::atomic<bool> answering{true};
  std::atomic<std::size_t> answered{0};  // reads of "a" answered
  scripted_modbus_server a{[this](const auto& r) {
    if (!answering) return exception_reply(r, 2);
    ++answered;
    return normal_reply(r);
  }};
  scripted_modbus_server b{[this](const auto& r) { return answering ? normal_reply(r) : exception_reply(r, 2); }};

  std::string config(int store_port) const {
    std::string text = config_text(1, store_port, {{"a", a.port(), {{"r0", 0}}}, {"b", b.port(), {{"r5", 5}}}});
    text.insert(text.find('{') + 1, "\"buffer_points\": 1000, ");
    return text;
  }
  // Waits for the next pass to read "b", its last device, and for its write to be done:
  // the next pass is most of a second away.
  bool between_passes() const {
    if (!b.wait_for_requests(b.requests().size() + 1, 3s)) return false;
    std::this_thread::sleep_for(300ms);
    return true;
  }
};

// Time stamps of the points of device "a" the store holds, in ms, sorted.
using stored_reader = std::function<std::vector<std::int64_t>()>;

// Runs the collector through one outage of the store behind `relay` and checks what the
// store then holds against the passes the collector made.
void outage_through(tcp_relay& relay, const stored_reader& stored, const char* store_name) {
  stoppable_devices devices;
  std::int64_t down = 0;
  std::int64_t up = 0;
  std::int64_t caught_up = 0;
  std::size_t failures = 0;
  std::size_t passes = 0;
  {
    collector_process c(devices.config(relay.port()));
    ASSERT_TRUE(wait_until([&] { return stored().size() >= 2; }, 10s)) << c.err();
    // The store goes between two passes: a write cut off in flight may have been taken
    // and is sent again, which InfluxDB would not show and victoria-metrics would keep twice.
    ASSERT_TRUE(devices.between_passes()) << c.err();
    relay.set_mode(tcp_relay::mode::down);
    down = now_ms();
    std::this_thread::sleep_for(outage);
    relay.set_mode(tcp_relay::mode::forward);
    up = now_ms();
    const auto in_outage = [&] {
      const auto t = stored();
      return static_cast<std::size_t>(
          std::count_if(t.begin(), t.end(), [&](std::int64_t ms) { return ms >= down && ms < up; }));
    };
    const auto outage_passes = static_cast<std::size_t>(outage / 1s) - 1;
    ASSERT_TRUE(wait_until([&] { return in_outage() >= outage_passes; }, outage + 10s)) << c.err();
    caught_up = now_ms();
    ASSERT_TRUE(devices.between_passes()) << c.err();
    devices.answering = false;
    passes = devices.answered;
    failures = c.count_messages(send_failure_prefix(relay.port()));
    const auto messages = c.messages();
    for (std::size_t i = 0; i < failures && i < messages.size(); ++i) {
      EXPECT_TRUE(messages[i].starts_with(send_failure_prefix(relay.port()))) << messages[i];
    }
    std::this_thread::sleep_for(1500ms);
  }
  const auto times = stored();
  std::size_t in_outage = 0;
  for (const auto t : times) in_outage += t >= down && t < up ? 1 : 0;
  std::cout << "-- " << store_name << ", store away " << (up - down) << " ms: " << passes << " passes, " << times.size()
            << " points stored, " << in_outage << " of them stamped while it was away, " << failures
            << " failed writes logged, all in by " << (caught_up - up)
            << " ms after it came back (as seen through the store's query)\n";
  // One point per pass, none twice, each at its own pass's time.
  EXPECT_EQ(times.size(), passes);
  EXPECT_EQ(std::set<std::int64_t>(times.begin(), times.end()).size(), times.size());
  EXPECT_GE(in_outage, static_cast<std::size_t>(outage / 1s) - 1);
  for (std::size_t i = 1; i < times.size(); ++i) EXPECT_GE(times[i] - times[i - 1], 500) << i;
  EXPECT_GE(failures, 2u);
}

TEST(STORE_BUFFER_SUITE, OutageOfVictoriaMetricsLosesNoPointAndDoublesNone) {
  victoria_metrics vm;
  ASSERT_TRUE(vm.ready()) << vm.log();
  tcp_relay relay(vm.port());
  outage_through(
      relay, [&] { return stored_times(vm, "a_r0"); }, "victoria-metrics");
}

// The rows of "SELECT r0 FROM a": their time stamps in ms.
std::vector<std::int64_t> engine_times(const influxdb_engine& engine) {
  std::vector<std::int64_t> out;
  const auto body = engine.query("SELECT r0 FROM a");
  if (!body) return out;
  for (const stored_series& s : parse_query_answer(*body)) {
    for (const auto& row : s.Rows) out.push_back(std::stoll(row.at(0)) / 1000000);
  }
  std::sort(out.begin(), out.end());
  return out;
}

TEST(STORE_BUFFER_SUITE, OutageOfInfluxdbEngineLosesNoPointAndSendsNoneTwice) {
  if (!influxdb_engine::installed()) {
    FIELDPOLL_SKIP_UNLESS_REQUIRED(std::string(influxd_path) + " is missing (Debian package influxdb)");
  }
  influxdb_engine engine;
  ASSERT_TRUE(engine.ready()) << engine.log();
  influxdb_v2_shim shim(engine.port());
  tcp_relay relay(shim.port());
  outage_through(
      relay, [&] { return engine_times(engine); }, "InfluxDB engine");
  // The engine would hide a second write of a point under the first: the shim shows
  // each line was sent once.
  shim.stop();
  std::multiset<std::string> lines;
  for (const shim_write& w : shim.writes()) {
    EXPECT_EQ(w.Status, 204) << w.Body;
    for (std::size_t at = 0; at < w.Body.size();) {
      const std::size_t end = w.Body.find('\n', at);
      lines.insert(w.Body.substr(at, end - at));
      at = end == std::string::npos ? w.Body.size() : end + 1;
    }
  }
  for (const auto& l : lines) EXPECT_EQ(lines.count(l), 1u) << l;
}

}  // namespace
}  // namespace fieldpoll::test
