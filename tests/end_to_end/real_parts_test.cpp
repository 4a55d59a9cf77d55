// The collector between real peers: pymodbus and fieldpoll-sim as devices, victoria-metrics
// as the store, and the scripted HTTP server to see the exact line that is sent.
#include <gtest/gtest.h>
#include <unistd.h>

#include <chrono>
#include <cmath>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "end_to_end/collector_run.h"
#include "peers/pymodbus_device.h"
#include "peers/scripted_http_server.h"
#include "support/victoria_metrics.h"

namespace fieldpoll {
namespace {

using namespace std::chrono_literals;

// Runs the collector against two devices serving the same register values and checks its points
// twice: as raw HTTP requests, then as read back from victoria-metrics. The table drives both
// tests: its words are loaded into pymodbus, its registers go into the configuration for both
// devices, and its texts and floats are the expected results. The simulator gets its values from
// the separate JSON map, so a changed row must be changed there too. The devices are shared by the
// suite, while each test starts its own store and collector.
struct decoded {
  test::register_spec Register;
  // Four hex digits per register with one space between; SetUpTestSuite splits by position and
  // relies on this spacing.
  const char* Words;  // the register values served, hexadecimal
  float Value;        // the field value: the exact decimal value of the float
  const char* Text;   // as written in the line
};

// Laid out from address 0 on, in this order, on both devices.
const std::vector<decoded> decoding_table = {
    {{"u16_fffe", 0, 1, "0.1"}, "FFFE", 6553.39990234375f, "6553.39990234375"},
    {{"u16_8000", 1, 1, "1"}, "8000", 32768.0f, "32768"},
    {{"s32_fffffffe", 2, 2, "0.1"}, "FFFF FFFE", -0.20000000298023223876953125f, "-0.20000000298023224"},
    {{"s32_000186a0", 4, 2, "0.01"}, "0001 86A0", 1000.0f, "1000"},
    {{"s32_01000001", 6, 2, "1"}, "0100 0001", 16777216.0f, "16777216"},
    {{"s32_80000000", 8, 2, "1"}, "8000 0000", -2147483648.0f, "-2147483648"},
    {{"s32_7fffffff", 10, 2, "1"}, "7FFF FFFF", 2147483648.0f, "2147483648"},
    {{"u16_0000_negated", 12, 1, "-1"}, "0000", -0.0f, "-0"},
};

// The same values as fieldpoll-sim constants.
const char* const sim_map = R"({"registers": [
  {"address": 0, "pattern": "constant", "value": 65534},
  {"address": 1, "pattern": "constant", "value": 32768},
  {"address": 2, "words": 2, "pattern": "constant", "value": -2},
  {"address": 4, "words": 2, "pattern": "constant", "value": 100000},
  {"address": 6, "words": 2, "pattern": "constant", "value": 16777217},
  {"address": 8, "words": 2, "pattern": "constant", "value": -2147483648},
  {"address": 10, "words": 2, "pattern": "constant", "value": 2147483647},
  {"address": 12, "pattern": "constant", "value": 0}
]})";

std::vector<test::register_spec> table_registers() {
  std::vector<test::register_spec> regs;
  for (const decoded& d : decoding_table) regs.push_back(d.Register);
  return regs;
}

// The fields are compared as one string, so the table's order matters as much as its values:
// "u16_fffe=6553.39990234375,u16_8000=32768,...".
std::string expected_fields() {
  std::string fields;
  for (const decoded& d : decoding_table) fields += (fields.empty() ? "" : ",") + d.Register.Name + "=" + d.Text;
  return fields;
}

// Wall clock, not a steady one, because the result is compared with the Unix time stamps in the
// points.
std::int64_t now_ns() {
  return std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::system_clock::now().time_since_epoch())
      .count();
}

// Both devices, started once for the suite.
class EndToEndRealParts : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    // Chosen up front because pymodbus is told its port on the command line; the simulator picks
    // its own and reports it.
    pymodbus_port_ = test::free_tcp_port();
    std::vector<std::uint16_t> values;
    for (const decoded& d : decoding_table) {
      const std::string words = d.Words;
      // Steps over four digits and a space: "FFFF FFFE" gives FFFF at 0 and FFFE at 5. The words
      // are appended without gaps, so a row's address must equal the number of words in the rows
      // before it.
      for (std::size_t at = 0; at < words.size(); at += 5) {
        values.push_back(static_cast<std::uint16_t>(std::stoul(words.substr(at, 4), nullptr, 16)));
      }
    }
    pymodbus_ = new test::child_process(test::pymodbus_device_argv(pymodbus_port_, values));

    map_path_ = ::testing::TempDir() + "end_to_end_sim_map_" + std::to_string(::getpid()) + ".json";
    // The temporary stream closes at the end of this statement, so the map is complete before the
    // simulator starts.
    std::ofstream(map_path_) << sim_map;
    sim_ = new test::child_process({FIELDPOLL_SIM_BIN, "-listen", "127.0.0.1:0", "-map", map_path_});
    const std::string marker = "listening on 127.0.0.1:";
    // A timeout is not checked here: sim_port_ then stays 0 and SetUp fails with the simulator's
    // output.
    test::wait_until([&] { return sim_->stderr_text().find(marker) != std::string::npos; }, 10s);
    const std::string log = sim_->stderr_text();
    // stoi stops at the first character that is not a digit, so log text after the port does no
    // harm.
    if (const auto at = log.find(marker); at != std::string::npos) sim_port_ = std::stoi(log.substr(at + marker.size()));
  }
  static void TearDownTestSuite() {
    delete pymodbus_;
    delete sim_;
    ::unlink(map_path_.c_str());
  }
  // A failed assertion here keeps the test body from running, so a device that did not start is
  // reported as such and not as a wrong line.
  void SetUp() override {
    ASSERT_TRUE(test::wait_for_listener(pymodbus_port_, 20s)) << "pymodbus: " << pymodbus_->stderr_text();
    ASSERT_NE(sim_port_, 0) << "fieldpoll-sim: " << sim_->stderr_text();
  }
  // With 3600 seconds between passes, a test sees the first pass alone: one point per device,
  // pymodbus first.
  std::string config(int store_port) const {
    return test::config_text(3600, store_port,
                             {{"pymodbus", pymodbus_port_, table_registers()}, {"sim", sim_port_, table_registers()}});
  }

  static inline int pymodbus_port_ = 0;
  static inline int sim_port_ = 0;
  static inline std::string map_path_;
  static inline test::child_process* pymodbus_ = nullptr;
  static inline test::child_process* sim_ = nullptr;
};

TEST_F(EndToEndRealParts, LinesSentCarryTheDecodedValuesExactly) {
  test::scripted_http_server store;
  // Taken before the collector starts and again after both points arrived, so the two times must
  // enclose both stamps.
  const std::int64_t before = now_ns();
  test::collector_process fieldpoll(config(store.port()));
  ASSERT_TRUE(store.wait_for_requests(2, 10s)) << fieldpoll.err();
  const std::int64_t after = now_ns();
  const auto requests = store.requests();
  const char* const names[] = {"pymodbus", "sim"};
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
  EXPECT_EQ(fieldpoll.err(), "");
  EXPECT_EQ(fieldpoll.out(), "");
}

TEST_F(EndToEndRealParts, PointsStoredInVictoriaMetricsReadBack) {
  test::victoria_metrics store;
  ASSERT_TRUE(store.ready()) << store.log();
  const std::int64_t before = now_ns();
  test::collector_process fieldpoll(config(store.port()));
  // Each field becomes a series of its own: 2 devices times 8 rows make 16.
  const std::size_t expected_series = 2 * decoding_table.size();
  std::vector<test::exported_series> series;
  // The condition also keeps its latest export in `series`, so after a timeout the assertion below
  // still reports how many had arrived.
  test::wait_until([&] { return (series = store.export_all()).size() >= expected_series; }, 15s);
  const std::int64_t after = now_ns();
  ASSERT_EQ(series.size(), expected_series) << fieldpoll.err() << store.log();
  EXPECT_EQ(fieldpoll.err(), "");

  for (const char* device : {"pymodbus", "sim"}) {
    for (const decoded& d : decoding_table) {
      // The store joins measurement and field with an underscore, as in "pymodbus_u16_fffe".
      const std::string name = std::string(device) + "_" + d.Register.Name;
      const auto found =
          std::find_if(series.begin(), series.end(), [&](const test::exported_series& s) { return s.Name == name; });
      ASSERT_NE(found, series.end()) << name;
      ASSERT_EQ(found->Values.size(), 1u) << name;
      // The store keeps a decimal form of its own; read back as a float it is the value
      // sent (the line test above shows the sign of the zero).
      EXPECT_EQ(static_cast<float>(found->Values[0]), d.Value) << name << " " << found->Values[0];
      ASSERT_EQ(found->TimestampsMs.size(), 1u);
      // Exported stamps are in milliseconds, so the nanosecond bounds are cut down to that unit
      // before comparing.
      EXPECT_GE(found->TimestampsMs[0], before / 1'000'000) << name;
      EXPECT_LE(found->TimestampsMs[0], after / 1'000'000) << name;
    }
  }
}

}  // namespace
}  // namespace fieldpoll
