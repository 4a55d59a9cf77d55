// Reading a device through its plan: formats, tables and grouped reads against a device
// that serves a fixed register map.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "modbus/modbus_frame.h"
#include "peers/scripted_modbus_server.h"
#include "poll/read_device.h"
#include "poll/read_plan.h"
#include "store/line_protocol.h"

namespace fieldpoll::poll {
namespace {

using server = test::scripted_modbus_server;
using request = server::request;

// What the device holds: registers of both tables and bits; an address not held is
// answered with "illegal data address", as a meter does for a hole in its map.
struct register_map {
  std::map<std::uint16_t, std::uint16_t> Holding, Input;
  std::map<std::uint16_t, bool> Coils;
  std::uint8_t FailWith = 0;  // an exception for every request spanning more than one address

  server::reply answer(const request& r) const {
    const std::uint16_t address = modbus::get_u16(&r.Frame[8]), quantity = modbus::get_u16(&r.Frame[10]);
    if (FailWith != 0 && quantity > 1) return test::bytes_reply(test::frame_to(r, r.FunctionCode | 0x80, {FailWith}));
    std::vector<std::uint8_t> data;
    const bool bits = modbus::reads_bits(r.FunctionCode);
    data.push_back(static_cast<std::uint8_t>(bits ? (quantity + 7) / 8 : 2 * quantity));
    data.resize(1 + data[0], 0);
    for (std::uint32_t i = 0; i < quantity; ++i) {
      const auto a = static_cast<std::uint16_t>(address + i);
      if (bits) {
        const auto held = Coils.find(a);
        if (held == Coils.end()) return test::exception_reply(r, 2);
        if (held->second) data[1 + i / 8] = static_cast<std::uint8_t>(data[1 + i / 8] | (1u << (i % 8)));
        continue;
      }
      const auto& table = r.FunctionCode == modbus::read_input_registers ? Input : Holding;
      const auto held = table.find(a);
      if (held == table.end()) return test::bytes_reply(test::frame_to(r, r.FunctionCode | 0x80, {2}));
      data[1 + 2 * i] = static_cast<std::uint8_t>(held->second >> 8);
      data[2 + 2 * i] = static_cast<std::uint8_t>(held->second & 0xff);
    }
    return test::bytes_reply(test::frame_to(r, r.FunctionCode, data));
  }
};

register_ reg(std::string name, std::int64_t address, std::string table, std::string format, std::string order = "",
              std::optional<double> factor = std::nullopt) {
  register_ r{std::move(name), "", address, 1, factor ? static_cast<float>(*factor) : 0.0f, ""};
  r.Table = std::move(table);
  r.Format = std::move(format);
  r.ByteOrder = std::move(order);
  r.FactorDouble = factor;
  return r;
}

// A meter as a gateway shows it: a word-swapped float32 voltage in input registers, a
// 64-bit energy counter, a status coil, and two registers read the old way.
register_map meter_map() {
  register_map m;
  m.Input = {{0, 0x199A}, {1, 0x4366},                             // 230.1f, words swapped
             {2, 0x0000}, {3, 0x0020}, {4, 0x0000}, {5, 0x0001}};  // 0x0000002000000001 = 137438953473
  // 16777217 (beyond a float's whole numbers), 1234, then a float32 NaN
  m.Holding = {{10, 0x0100}, {11, 0x0001}, {12, 0x04D2}, {13, 0x7FC0}, {14, 0x0000}};
  m.Coils = {{0, false}, {1, true}, {2, false}};
  return m;
}

std::vector<register_> meter_registers() {
  return {
      reg("voltage", 0, "input", "float32", "CDAB"),
      reg("energy", 2, "input", "uint64", "", 0.001),
      reg("plain_32", 10, "", ""),  // quantity 2 below
      reg("plain_16", 12, "holding", ""),
      reg("counter", 10, "", "int32", "", 0.1),
      reg("running", 1, "coil", ""),
      reg("stopped", 2, "coil", "", "", 5.0),
      reg("bad_float", 13, "", "float32"),
  };
}

struct read_outcome {
  device_reading Reading;
  std::vector<std::string> Misses;
  std::size_t Requests = 0;
};

read_outcome read_once(server& device, read_plan& plan) {
  modbus::modbus_client client(device.url(), {}, [](std::string_view) {});
  client.set_unit_id(85);
  EXPECT_TRUE(client.open().ok());
  const std::size_t before = device.requests().size();
  read_outcome out;
  out.Reading = read_device(client, "meter", plan, [&](const register_miss& m) {
    out.Misses.push_back(m.Register.Name + (m.ReadFailure ? ": " + m.ReadFailure->text()
                                            : m.NotFinite ? ": not finite"
                                                          : ": no value"));
    return poll_step::go_on;
  });
  out.Requests = device.requests().size() - before;
  return out;
}

device meter_device(bool grouped) {
  device d;
  d.Name = "meter";
  d.GroupReads = grouped;
  d.Registers = meter_registers();
  d.Registers[2].Quantity = 2;
  return d;
}

TEST(ReadDevicePlan, FormatsAndTablesGiveTheirNumbersInDoublePrecision) {
  const register_map map = meter_map();
  server device([&map](const request& r) { return map.answer(r); });
  read_plan plan = plan_reads(meter_device(false));
  const read_outcome got = read_once(device, plan);

  EXPECT_EQ(got.Misses, (std::vector<std::string>{"bad_float: not finite"}));
  EXPECT_EQ(got.Requests, 8u);
  const auto line = encode_line(got.Reading.Point);
  ASSERT_TRUE(line.ok()) << line.failure().text();
  const std::string text = line.value();
  // The plain reading for plain_32 and plain_16 (no factor: 0), the double products for the
  // others; the float32 widened exactly.
  EXPECT_EQ(text.substr(0, text.rfind(' ')),
            "meter voltage=230.10000610351562,energy=137438953.473,plain_32=0,plain_16=0,counter=1677721.7000000002,"
            "running=1,stopped=0");
}

TEST(ReadDevicePlan, GroupedReadsGiveTheSameFieldsInFewerRequests) {
  const register_map map = meter_map();
  server device([&map](const request& r) { return map.answer(r); });
  read_plan single = plan_reads(meter_device(false));
  read_plan grouped = plan_reads(meter_device(true));
  const read_outcome one_by_one = read_once(device, single);
  const read_outcome together = read_once(device, grouped);

  ASSERT_EQ(together.Reading.Point.Fields.size(), one_by_one.Reading.Point.Fields.size());
  for (std::size_t i = 0; i < together.Reading.Point.Fields.size(); ++i) {
    EXPECT_EQ(together.Reading.Point.Fields[i].Name, one_by_one.Reading.Point.Fields[i].Name);
    EXPECT_EQ(together.Reading.Point.Fields[i].Value, one_by_one.Reading.Point.Fields[i].Value)
        << together.Reading.Point.Fields[i].Name;
  }
  EXPECT_EQ(together.Misses, one_by_one.Misses);
  // input 0..5; holding 10..14; coils 1..2
  EXPECT_EQ(together.Requests, 3u);
}

TEST(ReadDevicePlan, AFailedGroupIsOneMissAndNoneOfItsRegistersGivesAField) {
  register_map map = meter_map();
  map.FailWith = 4;  // server device failure for every request of more than one register
  server device([&map](const request& r) { return map.answer(r); });
  read_plan grouped = plan_reads(meter_device(true));
  const read_outcome got = read_once(device, grouped);

  EXPECT_EQ(got.Misses, (std::vector<std::string>{"voltage: server device failure", "plain_32: server device failure",
                                                  "running: server device failure"}));
  EXPECT_TRUE(got.Reading.Point.Fields.empty());
  EXPECT_EQ(got.Requests, 3u);
}

TEST(ReadDevicePlan, AGroupAnsweredIllegalAddressIsReadRegisterByRegisterFromThenOn) {
  register_map map = meter_map();
  map.Holding.erase(14);  // bad_float's second register is missing: the group spans a hole
  server device([&map](const request& r) { return map.answer(r); });
  read_plan grouped = plan_reads(meter_device(true));

  const read_outcome first = read_once(device, grouped);
  // The holding group fails, then its four registers go one by one.
  EXPECT_EQ(first.Requests, 3u + 4u);
  EXPECT_EQ(first.Misses, (std::vector<std::string>{"bad_float: illegal data address"}));
  EXPECT_EQ(first.Reading.Point.Fields.size(), 7u);

  const read_outcome second = read_once(device, grouped);
  EXPECT_EQ(second.Requests, 2u + 4u);  // no group first any more
  EXPECT_EQ(second.Misses, first.Misses);
  ASSERT_EQ(second.Reading.Point.Fields.size(), 7u);
  for (std::size_t i = 0; i < 7; ++i)
    EXPECT_EQ(second.Reading.Point.Fields[i].Value, first.Reading.Point.Fields[i].Value);
}

}  // namespace
}  // namespace fieldpoll::poll
