// The collector between real peers: pymodbus and fieldpoll-sim as devices, victoria-metrics
// as the store, and the scripted HTTP server to see the exact line that is sent.
#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <memory>
#include <string>
#include <vector>

#include "end_to_end/collector_run.h"
#include "end_to_end/decoding_table.h"
#include "peers/pymodbus_device.h"
#include "peers/scripted_http_server.h"
#include "support/victoria_metrics.h"

namespace fieldpoll {
namespace {

using namespace std::chrono_literals;

using test::decoded;
using test::decoding_table;

// Checks the collector's first pass over two devices, pymodbus and the simulator, both at the HTTP
// request it sends and at what victoria-metrics gives back. Register list, served words and
// expected results come from the shared decoding table. The fixture starts the devices once and
// confirms before each test that both have a port to connect to; each test then points a fresh
// collector at its own store.
std::string expected_fields() {
  std::string fields;
  for (const decoded& d : decoding_table) fields += (fields.empty() ? "" : ",") + d.Register.Name + "=" + d.Text;
  return fields;
}

// Has to be the system clock: the points carry Unix time in nanoseconds, and the tests bracket
// them with this value.
std::int64_t now_ns() {
  return std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::system_clock::now().time_since_epoch())
      .count();
}

// Both devices, started once for the suite.
class EndToEndRealPeers : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    pymodbus_port_ = test::free_tcp_port();
    std::vector<std::uint16_t> values;
    for (const decoded& d : decoding_table) {
      const std::string words = d.Words;
      // Each word takes five characters with its space, so "0001 86A0" yields 0x0001 and 0x86A0,
      // high word first. The device gets one flat list, which puts the rows at consecutive
      // addresses.
      for (std::size_t at = 0; at < words.size(); at += 5) {
        values.push_back(static_cast<std::uint16_t>(std::stoul(words.substr(at, 4), nullptr, 16)));
      }
    }
    pymodbus_ = new test::child_process(test::pymodbus_device_argv(pymodbus_port_, values));

    sim_ = new test::decoding_table_sim;
  }
  static void TearDownTestSuite() {
    delete pymodbus_;
    delete sim_;
  }
  // Start-up problems surface here, with the device's own output, because SetUpTestSuite asserts
  // nothing.
  void SetUp() override {
    ASSERT_TRUE(test::wait_for_listener(pymodbus_port_, 20s)) << "pymodbus: " << pymodbus_->stderr_text();
    ASSERT_NE(sim_->port(), 0) << "fieldpoll-sim: " << sim_->log();
  }
  // The long period leaves room for just one pass per test, and the order of the devices fixes the
  // order of the points.
  std::string config(int store_port) const {
    const auto registers = test::decoding_table_registers();
    return test::config_text(3600, store_port, {{"pymodbus", pymodbus_port_, registers}, {"sim", sim_->port(), registers}});
  }

  static inline int pymodbus_port_ = 0;
  static inline test::child_process* pymodbus_ = nullptr;
  static inline test::decoding_table_sim* sim_ = nullptr;
};

TEST_F(EndToEndRealPeers, LinesSentCarryTheDecodedValuesExactly) {
  test::scripted_http_server store;
  const std::int64_t before = now_ns();
  test::collector_process fieldpoll(config(store.port()));
  ASSERT_TRUE(store.wait_for_requests(2, 10s)) << fieldpoll.err();
  const std::int64_t after = now_ns();
  const auto requests = store.requests();
  const char* const names[] = {"pymodbus", "sim"};
  // Requests are matched to devices by position: index 0 must be pymodbus, the first in the
  // configuration.
  for (std::size_t i = 0; i < 2; ++i) {
    EXPECT_EQ(requests[i].Method, "POST");
    EXPECT_EQ(requests[i].Target, "/api/v2/write?bucket=home&org=vantor&precision=ns");
    EXPECT_EQ(requests[i].header("Authorization"), "Token " + std::string(test::store_token));
    const auto line = test::parse_sent_line(requests[i].Body);
    ASSERT_TRUE(line) << requests[i].Body;
    EXPECT_EQ(line->Measurement, names[i]);
    EXPECT_EQ(line->FieldsText, expected_fields());
    EXPECT_GE(line->TimeNs, before);
    EXPECT_LE(line->TimeNs, after);
  }
  // A clean pass is silent; a read failure or refused register would show up in one of these
  // streams.
  EXPECT_EQ(fieldpoll.err(), "");
  EXPECT_EQ(fieldpoll.out(), "");
}

TEST_F(EndToEndRealPeers, PointsStoredInVictoriaMetricsReadBack) {
  test::victoria_metrics store;
  ASSERT_TRUE(store.ready()) << store.log();
  const std::int64_t before = now_ns();
  test::collector_process fieldpoll(config(store.port()));
  const std::size_t expected_series = 2 * decoding_table.size();
  std::vector<test::exported_series> series;
  // Points may become visible in the store with a delay, so the export is repeated until all 16
  // series are there or 15 seconds pass; the last result stays in `series`.
  test::wait_until([&] { return (series = store.export_all()).size() >= expected_series; }, 15s);
  const std::int64_t after = now_ns();
  ASSERT_EQ(series.size(), expected_series) << fieldpoll.err() << store.log();
  EXPECT_EQ(fieldpoll.err(), "");

  for (const char* device : {"pymodbus", "sim"}) {
    for (const decoded& d : decoding_table) {
      const std::string name = std::string(device) + "_" + d.Register.Name;
      const auto found =
          std::find_if(series.begin(), series.end(), [&](const test::exported_series& s) { return s.Name == name; });
      ASSERT_NE(found, series.end()) << name;
      // One value per series: a second would mean that another pass ran or a point was stored
      // twice with different stamps.
      ASSERT_EQ(found->Values.size(), 1u) << name;
      // The store keeps a decimal form of its own; read back as a float it is the value
      // sent (the line test above shows the sign of the zero).
      EXPECT_EQ(static_cast<float>(found->Values[0]), d.Value) << name << " " << found->Values[0];
      ASSERT_EQ(found->TimestampsMs.size(), 1u);
      // Both bounds lose their fraction of a millisecond, so a point stamped in the same
      // millisecond as `before` still passes.
      EXPECT_GE(found->TimestampsMs[0], before / 1'000'000) << name;
      EXPECT_LE(found->TimestampsMs[0], after / 1'000'000) << name;
    }
  }
}

}  // namespace
}  // namespace fieldpoll
