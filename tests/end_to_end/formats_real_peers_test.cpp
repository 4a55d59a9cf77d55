// Every format in every byte order, served by pymodbus (packed with Python's struct) in the
// input registers of unit 7 and the holding registers of unit 85 behind one address, with
// coils and discrete inputs beside them; read by the collector and stored by InfluxDB's
// engine. Each stored float64 must be, bit for bit, what struct reads back from the words
// pymodbus serves. Every value's bytes differ from one another, so a wrong order gives
// another number.
#include <gtest/gtest.h>

#include <algorithm>
#include <bit>
#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "end_to_end/collector_run.h"
#include "json/json.h"
#include "peers/pymodbus_device.h"
#include "support/child_process.h"
#include "support/collector_process.h"
#include "support/influxdb_engine.h"
#include "support/skip.h"
#include "support/temp_dir.h"

namespace fieldpoll {
namespace {

using namespace std::chrono_literals;

// One list of registers, built by matrix(), drives both ends of the test: the values handed to
// pymodbus and the JSON configuration of the collector. The engine and its write shim start first,
// then the device, then the collector, because each needs the port of the one before. Stored rows
// are read back after the collector has ended and the shim has stopped. Position i means the same
// register in the list and in what the device prints, so the order must hold from matrix() to the
// last loop.
struct format_values {
  const char* Format;
  const char* Unit7;  // JSON numbers
  const char* Unit85;
};

// The signed integers are negative, and the uint16 and uint32 values lie above the signed maximum,
// so a mixed-up sign shows: -12345 read as uint16 would be 53191. The values stay text because a
// 64-bit one such as -1311768467463790320 does not fit a double exactly.
const format_values formats[] = {
    {"int16", "-12345", "-21555"},
    {"uint16", "41394", "45763"},
    {"int32", "-123456789", "-987654321"},
    {"uint32", "3456789012", "2309737967"},
    {"int64", "-4822678189205111", "-1311768467463790320"},
    {"uint64", "5124095576030430", "7364181553221488"},
    {"float32", "230.1", "-1234.5678"},
    {"float64", "12345.678", "-9.87654321e-5"},
};

bool is_16_bits(const std::string& format) { return format == "int16" || format == "uint16"; }

std::vector<std::string> orders_of(const std::string& format) {
  if (is_16_bits(format)) return {"AB", "BA"};
  // The 64-bit formats use the same four-letter names as the 32-bit ones, which makes 2 x 2 + 6 x
  // 4 = 28 registers per unit.
  return {"ABCD", "CDAB", "BADC", "DCBA"};
}

int words_of(const std::string& format) {
  if (is_16_bits(format)) return 1;
  // Of the names left here, those with "64" take four 16-bit words and the others two.
  return format.find("64") != std::string::npos ? 4 : 2;
}

// One configured register and the value pymodbus packs for it.
struct case_register {
  std::string Field;
  test::packed_value Served;
};

std::vector<case_register> matrix() {
  std::vector<case_register> out;
  for (const int unit : {7, 85}) {
    // Each unit has its own address space, so both start again at 0.
    int address = 0;
    for (const format_values& f : formats) {
      for (const std::string& order : orders_of(f.Format)) {
        test::packed_value v{unit,  unit == 7 ? "input" : "holding", address, f.Format,
                             order, unit == 7 ? f.Unit7 : f.Unit85};
        out.push_back({std::string(f.Format) + "_" + order, v});
        // Registers lie back to back: int16 takes addresses 0 and 1, uint16 2 and 3, int32 starts
        // at 4, 6, 8 and 10. A wrong width here would make neighbours overlap or shift.
        address += words_of(f.Format);
      }
    }
  }
  // Coils hold 1, 0 and discrete inputs 0, 1, so reading the wrong table gives the wrong bit at
  // either address. The addresses may repeat those of the holding registers, since Modbus keeps
  // the tables apart.
  for (const int bit : {0, 1}) {
    out.push_back({"coil_" + std::to_string(bit), {85, "coil", bit, "", "", bit == 0 ? "1" : "0"}});
    out.push_back({"discrete_input_" + std::to_string(bit), {85, "discrete_input", bit, "", "", std::to_string(bit)}});
  }
  return out;
}

std::string register_json(const case_register& r) {
  std::string json = R"({"name": ")" + r.Field + R"(", "table": ")" + r.Served.Table + R"(", "address": )" +
                     std::to_string(r.Served.Address);
  // Coils and discrete inputs carry an empty format, and both keys are then left out of the
  // configuration.
  if (!r.Served.Format.empty()) {
    json += R"(, "format": ")" + r.Served.Format + R"(", "byte_order": ")" + r.Served.ByteOrder + "\"";
  }
  return json + "}";
}

std::string config_json(int store_port, int device_port, const std::vector<case_register>& registers) {
  std::string unit7, unit85;
  for (const case_register& r : registers) {
    std::string& list = r.Served.Unit == 7 ? unit7 : unit85;
    list += (list.empty() ? "" : ", ") + register_json(r);
  }
  const std::string modbus = R"("protocol": "tcp", "host": "127.0.0.1", "port": )" + std::to_string(device_port);
  // Both devices share one host and port and differ by unit. The second names no unit_id, so its
  // fields match only if the collector falls back to unit 85.
  return R"({"sample_rate": 1, "influxdb_host": "127.0.0.1", "influxdb_port": )" + std::to_string(store_port) +
         R"(, "devices": [{"name": "unit_7", "modbus": {)" + modbus + R"(, "unit_id": 7}, "registers": [)" + unit7 +
         R"(]}, {"name": "unit_85", "modbus": {)" + modbus + R"(}, "registers": [)" + unit85 + "]}]}";
}

// The first row of SELECT * FROM `measurement`, by column.
std::vector<std::pair<std::string, std::string>> stored_row(const test::influxdb_engine& engine,
                                                            const std::string& measurement) {
  // An answer without the expected shape gives an empty row, which the caller asserts against. The
  // name goes into the query unquoted, so it must be a plain identifier.
  std::vector<std::pair<std::string, std::string>> out;
  const auto body = engine.query("SELECT * FROM " + measurement + " LIMIT 1");
  if (!body) return out;
  auto parsed = json::parse(*body);
  if (!parsed) return out;
  const json::value* results = json::find_member(parsed.value(), "results");
  if (results == nullptr || results->elements.empty()) return out;
  const json::value* series = json::find_member(results->elements[0], "series");
  if (series == nullptr || series->elements.empty()) return out;
  const json::value* columns = json::find_member(series->elements[0], "columns");
  const json::value* values = json::find_member(series->elements[0], "values");
  if (columns == nullptr || values == nullptr || values->elements.empty()) return out;
  const auto& row = values->elements[0].elements;
  // Column names and cells are paired by position, up to the shorter list. The cells stay text, so
  // the test itself converts them to double.
  for (std::size_t i = 0; i < columns->elements.size() && i < row.size(); ++i) {
    out.emplace_back(columns->elements[i].text, row[i].text);
  }
  return out;
}

TEST(EndToEndFormatsRealPeers, EveryFormatAndByteOrderIsStoredAsStructReadsIt) {
  if (!test::influxdb_engine::installed()) {
    FIELDPOLL_SKIP_UNLESS_REQUIRED(std::string(test::influxd_path) + " is missing (Debian package influxdb)");
  }
  test::influxdb_engine engine;
  ASSERT_TRUE(engine.ready()) << engine.log();
  test::influxdb_v2_shim shim(engine.port());

  const std::vector<case_register> registers = matrix();
  std::vector<test::packed_value> served;
  for (const case_register& r : registers) served.push_back(r.Served);
  const test::temp_dir dir("formats");
  const int port = test::free_tcp_port();
  test::child_process device(test::pymodbus_values_argv(port, served, dir.path() + "/values.json"));
  ASSERT_TRUE(test::wait_for_listener(port, 20s)) << "pymodbus: " << device.stderr_text();
  const std::vector<test::served_value> packed = test::parse_served_values(device.stdout_text());
  // The comparison indexes both lists with the same i, so a difference in length has to end the
  // test here.
  ASSERT_EQ(packed.size(), registers.size()) << device.stdout_text();

  {
    test::collector_process fieldpoll(config_json(shim.port(), port, registers));
    // Each device sends its own line, so one full pass takes two writes.
    EXPECT_TRUE(shim.wait_for_writes(2, 15s)) << fieldpoll.err();
    EXPECT_EQ(fieldpoll.err().substr(0, 2000), "");
  }
  shim.stop();
  for (const test::shim_write& w : shim.writes()) EXPECT_EQ(w.Status, 204) << w.Body;

  const auto unit7 = stored_row(engine, "unit_7");
  const auto unit85 = stored_row(engine, "unit_85");
  ASSERT_FALSE(unit7.empty()) << engine.log();
  ASSERT_FALSE(unit85.empty()) << engine.log();
  for (std::size_t i = 0; i < registers.size(); ++i) {
    const case_register& r = registers[i];
    const auto& row = r.Served.Unit == 7 ? unit7 : unit85;
    const auto cell = std::find_if(row.begin(), row.end(), [&](const auto& c) { return c.first == r.Field; });
    // The iterator is dereferenced below, so a missing field must stop the test first.
    ASSERT_NE(cell, row.end()) << "unit " << r.Served.Unit << " has no field " << r.Field;
    const double stored = std::strtod(cell->second.c_str(), nullptr);
    const double from_struct = std::strtod(packed[i].Value.c_str(), nullptr);
    // Comparing bits also tells -0.0 from 0.0. The expected number is the one struct unpacks: for
    // float32, 230.1 becomes about 230.100006, not the double 230.1.
    EXPECT_EQ(std::bit_cast<std::uint64_t>(stored), std::bit_cast<std::uint64_t>(from_struct))
        << "unit " << r.Served.Unit << " " << r.Field << ": stored " << cell->second << ", struct reads "
        << packed[i].Value;
  }
}

}  // namespace
}  // namespace fieldpoll
