// The collector writing to InfluxDB's own engine (through the 2.x write path of
// support/influxdb_engine.h), with fieldpoll-sim as the device. Unlike victoria-metrics the
// engine keeps every float64 as it was parsed, so stored values are compared bit for bit.
#include <gtest/gtest.h>

#include <algorithm>
#include <bit>
#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "end_to_end/decoding_table.h"
#include "support/collector_process.h"
#include "support/influxdb_engine.h"
#include "support/skip.h"

namespace fieldpoll {
namespace {

using namespace std::chrono_literals;
using test::parse_query_answer;
using test::stored_series;

// The time stamp a line of line protocol ends with.
std::int64_t line_time(const std::string& line) {
  // The time stamp comes last, so the last blank precedes it even when names or tags hold escaped
  // blanks. strtoll stops at a trailing newline; a line without a blank gives -1.
  const std::size_t space = line.find_last_of(' ');
  return space == std::string::npos ? -1 : std::strtoll(line.c_str() + space + 1, nullptr, 10);
}

std::uint64_t bits_of(double v) { return std::bit_cast<std::uint64_t>(v); }

// The engine, its 2.x write path and one fieldpoll-sim serving the decoding table.
class EndToEndInfluxdbEngine : public ::testing::Test {
 protected:
  // The tests of the suite share one engine and its data, so each writes to a measurement of its
  // own. Without an installed engine both pointers stay null.
  static void SetUpTestSuite() {
    if (!test::influxdb_engine::installed()) return;
    engine_ = new test::influxdb_engine;
    sim_ = new test::decoding_table_sim;
  }
  static void TearDownTestSuite() {
    delete sim_;
    delete engine_;
  }
  void SetUp() override {
    // This check must come before the first use of engine_ and sim_, which are null when the
    // engine is not installed.
    if (!test::influxdb_engine::installed()) {
      FIELDPOLL_SKIP_UNLESS_REQUIRED(std::string(test::influxd_path) + " is missing (Debian package influxdb): run scripts/bootstrap.sh");
    }
    ASSERT_TRUE(engine_->ready()) << engine_->log();
    ASSERT_NE(sim_->port(), 0) << "fieldpoll-sim: " << sim_->log();
  }

  // Runs the collector with one pass a second until the shim has answered `passes` writes;
  // returns them.
  std::vector<test::shim_write> collect(const test::device_spec& device, std::size_t passes) {
    // A new shim for each call keeps the returned writes to those of this collector run.
    test::influxdb_v2_shim shim(engine_->port());
    EXPECT_NE(shim.port(), 0);
    {
      test::collector_process fieldpoll(test::config_text(1, shim.port(), {device}));
      EXPECT_TRUE(shim.wait_for_writes(passes, 15s)) << fieldpoll.err();
      EXPECT_EQ(fieldpoll.err(), "");
    }
    // The collector is gone; a write it had sent is still passed on and answered.
    shim.stop();
    // There may be more writes than `passes`, as another pass can finish before the collector
    // ends. Callers therefore compare row counts with the size of this list.
    const auto writes = shim.writes();
    for (const test::shim_write& w : writes) {
      EXPECT_EQ(w.Target, "/api/v2/write?bucket=home&org=vantor&precision=ns");
      EXPECT_EQ(w.Status, 204) << w.Body;
    }
    return writes;
  }

  // Every stored series of measurement `name`, as "SELECT *" answers (columns sorted).
  std::vector<stored_series> stored(const std::string& name) const {
    // Inside a double-quoted InfluxQL identifier a quote or backslash needs a backslash before it:
    // a"b is sent as a\"b.
    std::string quoted;
    for (const char c : name) {
      if (c == '"' || c == '\\') quoted.push_back('\\');
      quoted.push_back(c);
    }
    const auto body = engine_->query("SELECT * FROM \"" + quoted + "\"");
    EXPECT_TRUE(body) << engine_->log();
    // A failed query gives an empty list, so a caller that asserts one series stops before it
    // indexes into it.
    return body ? parse_query_answer(*body) : std::vector<stored_series>{};
  }

  static inline test::influxdb_engine* engine_ = nullptr;
  static inline test::decoding_table_sim* sim_ = nullptr;
};

TEST_F(EndToEndInfluxdbEngine, EveryDecodedValueIsStoredBitForBitAtTheTimeOfItsLine) {
  const auto writes = collect({"decoded", sim_->port(), test::decoding_table_registers()}, 3);
  ASSERT_GE(writes.size(), 3u);
  const auto series = stored("decoded");
  // Points without tags under one measurement form a single series.
  ASSERT_EQ(series.size(), 1u);
  const stored_series& s = series[0];
  // One row per write, in time order, at the line's own time stamp.
  ASSERT_EQ(s.Rows.size(), writes.size());
  // The extra column is the time.
  ASSERT_EQ(s.Columns.size(), test::decoding_table.size() + 1);
  ASSERT_EQ(s.Columns[0], "time");
  for (std::size_t r = 0; r < s.Rows.size(); ++r) {
    // Rows and writes are matched by index, which holds because both run in time order. InfluxDB
    // merges points of the same series and time, so equal stamps would also have failed the row
    // count above.
    EXPECT_EQ(std::strtoll(s.Rows[r][0].c_str(), nullptr, 10), line_time(writes[r].Body)) << writes[r].Body;
    for (const test::decoded& d : test::decoding_table) {
      const auto column = std::find(s.Columns.begin(), s.Columns.end(), d.Register.Name);
      ASSERT_NE(column, s.Columns.end()) << d.Register.Name;
      const std::string& text = s.Rows[r][static_cast<std::size_t>(column - s.Columns.begin())];
      const double stored_value = std::strtod(text.c_str(), nullptr);
      // The expected value is converted to double first, since the engine stores float64. An
      // integer too large for 53 bits is thus compared in its rounded form.
      EXPECT_EQ(bits_of(stored_value), bits_of(static_cast<double>(d.Value)))
          << d.Register.Name << ": stored " << text << ", sent " << d.Text;
    }
  }
}

TEST_F(EndToEndInfluxdbEngine, NamesWithSpacesCommasEqualsAndUtf8AreStoredExactly) {
  // Blanks and commas must be escaped in a measurement name, and equals signs as well in field
  // names; one lost or doubled escape changes a stored name.
  const std::string measurement = "hall 3, meter=A Zähler ☀";
  const std::vector<std::string> fields = {"voltage L1", "a,b", "k=v", "Leistung µW", "°C"};
  std::vector<test::register_spec> registers;
  for (std::size_t i = 0; i < fields.size(); ++i) registers.push_back({fields[i], static_cast<std::int64_t>(i)});
  const auto writes = collect({measurement, sim_->port(), registers}, 1);
  ASSERT_GE(writes.size(), 1u);

  // The pattern matches every measurement, including those left by other tests, so the name is
  // searched for rather than counted. It also checks the name without relying on the quoting in
  // stored().
  const auto all = engine_->query("SELECT * FROM /.*/");
  ASSERT_TRUE(all) << engine_->log();
  std::vector<std::string> names;
  for (const stored_series& s : parse_query_answer(*all)) names.push_back(s.Name);
  EXPECT_NE(std::find(names.begin(), names.end(), measurement), names.end()) << *all;

  const auto series = stored(measurement);
  ASSERT_EQ(series.size(), 1u);
  std::vector<std::string> expected = fields;
  expected.push_back("time");
  std::vector<std::string> columns = series[0].Columns;
  // Both lists are sorted because the order of the columns does not matter here, and "time" falls
  // among the field names.
  std::sort(expected.begin(), expected.end());
  std::sort(columns.begin(), columns.end());
  EXPECT_EQ(columns, expected);
  EXPECT_EQ(series[0].Rows.size(), writes.size());
}

// Tags on the points, and an organisation and bucket of the test's own, with characters
// that need escapes in the URL and in the line.
TEST_F(EndToEndInfluxdbEngine, TagsAreStoredAsTagsInTheConfiguredOrganisationAndBucket) {
  const std::string bucket = "site 3, meters";
  // The bucket is a database of the engine under the same name, and it has to exist before the
  // first write arrives.
  ASSERT_TRUE(engine_->create_database(bucket)) << engine_->log();
  test::influxdb_v2_shim shim(engine_->port(), "Acme Energy");
  ASSERT_NE(shim.port(), 0);
  // The device repeats the tag "kind" with another value and adds "room", so the expected set is
  // its own two tags plus the common "site".
  const std::string config = R"({"sample_rate": 1, "influxdb_host": "127.0.0.1", "influxdb_port": )" +
                             std::to_string(shim.port()) +
                             R"(, "influxdb_org": "Acme Energy", "influxdb_bucket": "site 3, meters",
    "tags": {"site": "north", "kind": "meter"},
    "devices": [{"name": "tagged", "tags": {"kind": "heat pump", "room": "2, upstairs=A"},
                 "modbus": {"protocol": "tcp", "host": "127.0.0.1", "port": )" +
                             std::to_string(sim_->port()) + R"(},
                 "registers": [{"name": "v", "address": 1, "quantity": 1, "factor": 1}]}]})";
  {
    test::collector_process fieldpoll(config);
    EXPECT_TRUE(shim.wait_for_writes(2, 15s)) << fieldpoll.err();
    EXPECT_EQ(fieldpoll.err(), "");
  }
  shim.stop();
  const auto writes = shim.writes();
  ASSERT_GE(writes.size(), 2u);
  for (const test::shim_write& w : writes) {
    // In the query string a blank becomes + and a comma %2C.
    EXPECT_EQ(w.Target, "/api/v2/write?bucket=site+3%2C+meters&org=Acme+Energy&precision=ns");
    // Everything ahead of the field is compared: the measurement, then the tags sorted by key. The
    // device's kind has replaced "meter", and blanks, commas and equals signs in tag values carry
    // a backslash.
    EXPECT_EQ(w.Body.substr(0, w.Body.find(" v=")), R"(tagged,kind=heat\ pump,room=2\,\ upstairs\=A,site=north)");
    EXPECT_EQ(w.Status, 204) << w.Body;
  }

  const auto keys = engine_->query("SHOW TAG KEYS FROM tagged", bucket);
  ASSERT_TRUE(keys) << engine_->log();
  const auto key_series = parse_query_answer(*keys);
  ASSERT_EQ(key_series.size(), 1u) << *keys;
  // The field v is absent from this list, so it was not taken for a tag.
  EXPECT_EQ(key_series[0].Rows, (std::vector<std::vector<std::string>>{{"kind"}, {"room"}, {"site"}}));
  // The conditions use the plain text of the tags and match only if the engine has removed the
  // escapes.
  const auto rows = engine_->query("SELECT v FROM tagged WHERE room = '2, upstairs=A' AND kind = 'heat pump'", bucket);
  ASSERT_TRUE(rows) << engine_->log();
  const auto series = parse_query_answer(*rows);
  ASSERT_EQ(series.size(), 1u) << *rows;
  EXPECT_EQ(series[0].Rows.size(), writes.size());
  // Cell 0 is the time and cell 1 the selected v, the simulator's register 1 with factor 1.
  EXPECT_EQ(series[0].Rows[0][1], "32768");
  // Nothing went to the default bucket.
  const auto home = engine_->query("SELECT * FROM tagged");
  ASSERT_TRUE(home);
  EXPECT_TRUE(parse_query_answer(*home).empty()) << *home;
}

TEST_F(EndToEndInfluxdbEngine, AStoreWithoutTheOrganisationRefusesTheWrite) {
  // The shim knows one organisation, "Acme Energy", while this configuration sets none and the
  // collector asks for "vantor".
  test::influxdb_v2_shim shim(engine_->port(), "Acme Energy");
  ASSERT_NE(shim.port(), 0);
  {
    test::collector_process fieldpoll(test::config_text(1, shim.port(), {{"untagged", sim_->port(), {{"v", 1}}}}));
    // A refused write counts as well, since the shim has answered it.
    EXPECT_TRUE(shim.wait_for_writes(1, 15s));
    // The shim can record its answer before the collector has logged it, so the message is waited
    // for separately.
    EXPECT_TRUE(test::wait_until([&] { return fieldpoll.err().find("not found") != std::string::npos; }, 5s))
        << fieldpoll.err();
    EXPECT_NE(fieldpoll.err().find(R"(not found: organization name "vantor" not found)"), std::string::npos)
        << fieldpoll.err();
  }
  shim.stop();
  // The first write is indexed next, so an empty list must end the test here.
  ASSERT_FALSE(shim.writes().empty());
  EXPECT_EQ(shim.writes()[0].Status, 404);
}

}  // namespace
}  // namespace fieldpoll
