// Reads through our client from a Modbus server written by others (pymodbus).
#include <gtest/gtest.h>

#include "modbus/modbus_client.h"
#include "peers/pymodbus_device.h"
#include "support/child_process.h"
#include "support/temp_dir.h"

namespace fieldpoll {
namespace {

using modbus::modbus_client;

using namespace std::chrono_literals;

std::uint16_t served_value(std::uint32_t address) {
  return static_cast<std::uint16_t>((address * 7 + 0x1234) & 0xffff);
}

TEST(PymodbusInterop, ReadsKnownValues) {
  const int port = test::free_tcp_port();
  std::vector<std::uint16_t> served;
  for (std::uint32_t address = 0; address < 300; ++address) served.push_back(served_value(address));
  test::child_process device(test::pymodbus_device_argv(port, served));
  const std::string url = "tcp://127.0.0.1:" + std::to_string(port);
  modbus_client client(url);
  client.set_unit_id(85);
  const bool up = test::wait_until([&] { return client.open().ok(); }, 15s);
  ASSERT_TRUE(up) << "pymodbus server did not start: " << device.stderr_text();

  struct row {
    std::uint16_t Address, Quantity;
  };
  for (const row r : {row{0, 1}, row{17, 2}, row{100, 125}, row{299, 1}}) {
    auto got = client.read_holding_registers(r.Address, r.Quantity);
    ASSERT_TRUE(got.ok()) << r.Address << "/" << r.Quantity << ": " << got.failure().text();
    ASSERT_EQ(got.value().size(), r.Quantity);
    for (std::uint32_t i = 0; i < r.Quantity; ++i) {
      EXPECT_EQ(got.value()[i], served_value(r.Address + i)) << r.Address + i;
    }
  }
  // A range the device does not hold comes back as its exception.
  auto outside = client.read_holding_registers(299, 2);
  ASSERT_FALSE(outside.ok());
  EXPECT_EQ(outside.failure().text(), "illegal data address");
  // After a reconnect the device answers the first request (transaction id 1) again.
  EXPECT_TRUE(client.close().ok());
  ASSERT_TRUE(client.open().ok());
  EXPECT_TRUE(client.read_holding_registers(5, 2).ok());
}

// Four tables per unit, two units behind one address: each read function gets the words
// pymodbus packed for that table of that unit, and a unit it does not hold gets no answer.
TEST(PymodbusInterop, ReadsEachTableOfEachUnit) {
  const int port = test::free_tcp_port();
  const test::temp_dir dir("pymodbus-tables");
  const std::vector<test::packed_value> values = {
      {1, "holding", 0, "uint32", "ABCD", "305419896"},  // 1234 5678
      {1, "input", 0, "uint32", "CDAB", "2596069104"},   // 9ABC DEF0, words reversed
      {1, "coil", 0, "", "", "1"},
      {1, "coil", 1, "", "", "0"},
      {1, "coil", 2, "", "", "1"},
      {1, "discrete_input", 0, "", "", "0"},
      {1, "discrete_input", 1, "", "", "1"},
      {85, "holding", 0, "int16", "BA", "-2"},   // FEFF
      {85, "input", 0, "uint16", "AB", "4660"},  // 1234
  };
  test::child_process device(test::pymodbus_values_argv(port, values, dir.file("values.json")));
  modbus_client client("tcp://127.0.0.1:" + std::to_string(port));
  client.set_unit_id(1);
  ASSERT_TRUE(test::wait_until([&] { return client.open().ok(); }, 15s)) << device.stderr_text();
  const auto served = test::parse_served_values(device.stdout_text());
  ASSERT_EQ(served.size(), values.size()) << device.stdout_text();

  using words = std::vector<std::uint16_t>;
  struct read_case {
    std::uint8_t Unit;
    const char* What;
    result<words> (modbus_client::*Read)(std::uint16_t, std::uint16_t);
    std::uint16_t Quantity;
    words Want;
  };
  const read_case cases[] = {
      {1, "holding", &modbus_client::read_holding_registers, 2, served[0].Words},
      {1, "input", &modbus_client::read_input_registers, 2, served[1].Words},
      {1, "coils", &modbus_client::read_coils, 3, {1, 0, 1}},
      {1, "discrete inputs", &modbus_client::read_discrete_inputs, 2, {0, 1}},
      {85, "holding", &modbus_client::read_holding_registers, 1, served[7].Words},
      {85, "input", &modbus_client::read_input_registers, 1, served[8].Words},
  };
  EXPECT_EQ(served[1].Words, (words{0xdef0, 0x9abc}));  // struct packed it as asked
  EXPECT_EQ(served[7].Words, (words{0xfeff}));
  for (const read_case& c : cases) {
    client.set_unit_id(c.Unit);
    auto got = (client.*c.Read)(0, c.Quantity);
    ASSERT_TRUE(got.ok()) << "unit " << int{c.Unit} << " " << c.What << ": " << got.failure().text();
    EXPECT_EQ(got.value(), c.Want) << "unit " << int{c.Unit} << " " << c.What;
  }
  client.set_unit_id(9);
  auto silent = client.read_holding_registers(0, 1);
  ASSERT_FALSE(silent.ok());
  EXPECT_EQ(silent.failure().kind(), error_kind::timed_out) << silent.failure().text();
}

}  // namespace
}  // namespace fieldpoll
