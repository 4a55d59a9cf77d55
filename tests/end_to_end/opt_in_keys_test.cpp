// The opt-in device and register keys seen from outside: absent, the collector sends and
// logs what it always did; given, a float meter behind a gateway reads as it should.
#include <gtest/gtest.h>

#include <charconv>
#include <chrono>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "end_to_end/collector_run.h"
#include "modbus/modbus_frame.h"
#include "peers/scripted_http_server.h"
#include "peers/scripted_modbus_server.h"

namespace fieldpoll {
namespace {

using namespace std::chrono_literals;
using server = test::scripted_modbus_server;
using request = server::request;

// The registers of the first pass, covering the quantity table, the low 16 bits of
// address and quantity, a missing factor, a negative one and an exception.
const std::vector<test::register_spec> old_key_registers = {
    {"u16", 3, 1, "0.1"},           {"s32", 4, 2, "0.01"}, {"three", 6, 3, "1"},
    {"wrapped", 65546, 65537, "1"}, {"last", -1, 1, "-1"}, {"no_factor", 7, 1, std::nullopt},
    {"refused", 20, 1, "1"},        {"q0", 8, 0, "1"},
};

server::reply old_key_answer(const request& r) {
  if (r.Read && r.Read->Address == 20) return test::exception_reply(r, 2);
  return test::normal_reply(r);
}

// Every key a configuration may add, at the value its absence means, spliced into a
// configuration of the old keys: where it sits in the text is fixed by config_text.
std::string with_absent_meanings(std::string text) {
  auto replace_all = [&text](const std::string& from, const std::string& to) {
    for (std::size_t at = text.find(from); at != std::string::npos; at = text.find(from, at + to.size())) {
      text.replace(at, from.size(), to);
    }
  };
  replace_all("\"slave_address\": 1,", "\"slave_address\": 1, \"unit_id\": 85,");
  replace_all("\"type\": \"meter\",", "\"type\": \"meter\", \"group_reads\": false, \"byte_order\": \"ABCD\",");
  replace_all("\"type\": \"holding\",", "\"type\": \"holding\", \"table\": \"holding\",");
  return text;
}

struct run_record {
  std::vector<std::vector<std::uint8_t>> Frames;  // the requests of the first pass, as sent
  std::string Line;                               // the first point without its time
  std::vector<std::string> Log;                   // log lines, without their time of day
  std::string Out;                                // the Modbus client's own lines
  int Port = 0;                                   // the device's
};

run_record run_first_pass(const std::function<std::string(std::string)>& edit) {
  test::scripted_http_server store;
  server device(old_key_answer);
  const std::string config = edit(test::config_text(3600, store.port(), {{"meter", device.port(), old_key_registers}}));
  test::collector_process fieldpoll(config);
  EXPECT_TRUE(store.wait_for_requests(1, 10s)) << fieldpoll.err();
  fieldpoll.child().stop();
  run_record out;
  for (const auto& r : device.requests()) out.Frames.push_back(r.Frame);
  const std::string body = store.requests().at(0).Body;
  out.Line = body.substr(0, body.rfind(' '));
  out.Log = fieldpoll.log_lines();
  out.Out = fieldpoll.out();
  out.Port = device.port();
  return out;
}

TEST(EndToEndOptInKeys, AConfigurationOfTheOldKeysSendsAndLogsWhatItAlwaysDid) {
  const run_record old_keys = run_first_pass([](std::string text) { return text; });

  // The wire: one Read Holding Registers per register, unit 85, transactions from 1.
  std::vector<std::vector<std::uint8_t>> expected_frames;
  std::uint16_t transaction = 0;
  for (const auto& r : old_key_registers) {
    const auto quantity = static_cast<std::uint16_t>(r.Quantity);
    if (quantity == 0) continue;  // refused by the client before anything is sent
    const auto frame = modbus::encode_read_request(++transaction, 85, static_cast<std::uint16_t>(r.Address), quantity);
    expected_frames.emplace_back(frame.begin(), frame.end());
    EXPECT_EQ(frame[7], 0x03);
  }
  EXPECT_EQ(old_keys.Frames, expected_frames);

  // The line: the 32-bit float decoding, 0 for the missing factor; quantity 65537 reads
  // one register and makes no value.
  auto value = [](std::uint16_t a) { return test::register_value(a); };
  const auto s32 = static_cast<std::int32_t>((std::uint32_t{value(4)} << 16) | value(5));
  auto text = [](float f) {
    char buffer[64];
    const auto end = std::to_chars(buffer, buffer + sizeof buffer, static_cast<double>(f)).ptr;
    return std::string(buffer, end);
  };
  EXPECT_EQ(old_keys.Line, "meter u16=" + text(static_cast<float>(value(3)) * 0.1f) +
                               ",s32=" + text(static_cast<float>(s32) * 0.01f) + ",last=-" +
                               std::to_string(value(65535)) + ",no_factor=0");
  EXPECT_EQ(old_keys.Log,
            (std::vector<std::string>{test::unsupported_quantity_line(3), test::unsupported_quantity_line(65537),
                                      test::read_failure_line("illegal data address"),
                                      test::read_failure_line("unexpected parameters")}));
  EXPECT_EQ(old_keys.Out,
            "modbus-client(127.0.0.1:" + std::to_string(old_keys.Port) + ") [error]: quantity of registers is 0\n");

  // The same configuration with every new key at the value its absence means.
  const run_record spelled_out = run_first_pass(with_absent_meanings);
  EXPECT_EQ(spelled_out.Frames, old_keys.Frames);
  EXPECT_EQ(spelled_out.Line, old_keys.Line);
  EXPECT_EQ(spelled_out.Log, old_keys.Log);
  EXPECT_EQ(spelled_out.Out.substr(spelled_out.Out.find(')')), old_keys.Out.substr(old_keys.Out.find(')')));
}

// A power meter behind an RS-485 gateway: unit 7, a word-swapped float32 voltage in input
// registers, a float64 energy reading and a frequency register that reads NaN while the
// meter has no value.
server::reply meter_answer(const request& r) {
  const std::uint16_t address = modbus::get_u16(&r.Frame[8]);
  if (r.Header.UnitId != 7 || r.FunctionCode != modbus::read_input_registers) return test::exception_reply(r, 11);
  switch (address) {
    case 0: return test::bytes_reply(test::frame_to(r, 4, {4, 0x19, 0x9A, 0x43, 0x66}));  // 230.1f, CDAB
    case 2: return test::bytes_reply(test::frame_to(r, 4, {4, 0x00, 0x00, 0x7F, 0xC0}));  // NaN, CDAB
    case 4: return test::bytes_reply(test::frame_to(r, 4, {8, 0x41, 0x32, 0xD6, 0x87, 0xE3, 0xD7, 0x0A, 0x3D}));
    default: return test::exception_reply(r, 2);
  }
}

TEST(EndToEndOptInKeys, AFloatMeterBehindAGatewayGivesFullPrecisionAndNamesANaNOnce) {
  test::scripted_http_server store;
  server meter(meter_answer);
  const std::string config = R"({"sample_rate": 0, "influxdb_host": "127.0.0.1", "influxdb_port": )" +
                             std::to_string(store.port()) + R"(, "devices": [{"name": "meter", "byte_order": "CDAB",
      "modbus": {"protocol": "tcp", "host": "127.0.0.1", "port": )" +
                             std::to_string(meter.port()) + R"(, "unit_id": 7},
      "registers": [
        {"name": "voltage", "table": "input", "address": 0, "format": "float32"},
        {"name": "frequency", "table": "input", "address": 2, "format": "float32"},
        {"name": "energy", "table": "input", "address": 4, "format": "float64", "byte_order": "ABCD", "factor": 0.001}]}]})";
  test::collector_process fieldpoll(config);
  ASSERT_TRUE(store.wait_for_requests(3, 10s)) << fieldpoll.err();
  fieldpoll.child().stop();

  const auto sent = store.requests();
  for (std::size_t i = 0; i < 3; ++i) {
    const auto line = test::parse_sent_line(sent[i].Body);
    ASSERT_TRUE(line.has_value()) << sent[i].Body;
    // 1234567.89 as a double, times 0.001: the double product, not a float's.
    EXPECT_EQ(
        line->FieldsText, "voltage=230.10000610351562,energy=" +
                              [] {
                                char buffer[64];
                                const auto end = std::to_chars(buffer, buffer + sizeof buffer, 1234567.89 * 0.001).ptr;
                                return std::string(buffer, end);
                              }())
        << i;
  }
  EXPECT_EQ(fieldpoll.count_messages("register \"frequency\" of \"meter\" read as NaN: no field"), 1u);
  EXPECT_EQ(fieldpoll.messages().size(), 1u) << fieldpoll.err();
  for (const auto& r : meter.requests()) {
    EXPECT_EQ(r.Header.UnitId, 7);
    EXPECT_EQ(r.FunctionCode, modbus::read_input_registers);
  }
}

}  // namespace
}  // namespace fieldpoll
