// Reads through our client from libmodbus's own server: every table, each with the
// function that reads it.
#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <vector>

#include "modbus/modbus_client.h"
#include "peers/libmodbus_values.h"
#include "support/child_process.h"

namespace fieldpoll {
namespace {

using modbus::modbus_client;
using namespace std::chrono_literals;

TEST(LibmodbusInterop, EachFunctionReadsItsTable) {
  const int port = test::free_tcp_port();
  test::child_process device({FIELDPOLL_LIBMODBUS_DEVICE_BIN, std::to_string(port)});
  modbus_client client("tcp://127.0.0.1:" + std::to_string(port));
  client.set_unit_id(17);
  ASSERT_TRUE(test::wait_until([&] { return client.open().ok(); }, 10s)) << device.stderr_text();

  using words = std::vector<std::uint16_t>;
  struct read_case {
    const char* What;
    result<words> (modbus_client::*Read)(std::uint16_t, std::uint16_t);
    std::uint16_t (*Served)(std::uint16_t);
    std::uint16_t Address, Quantity;
  };
  // Bit reads that start inside a byte and end past several, register reads of 1 and many.
  const read_case cases[] = {
      {"coils", &modbus_client::read_coils, test::libmodbus_coil, 3, 21},
      {"discrete inputs", &modbus_client::read_discrete_inputs, test::libmodbus_discrete_input, 0, 100},
      {"input registers", &modbus_client::read_input_registers, test::libmodbus_input, 7, 2},
      {"holding registers", &modbus_client::read_holding_registers, test::libmodbus_holding, 99, 1},
  };
  for (const read_case& c : cases) {
    auto got = (client.*c.Read)(c.Address, c.Quantity);
    ASSERT_TRUE(got.ok()) << c.What << ": " << got.failure().text();
    words want;
    for (std::uint16_t a = c.Address; a < c.Address + c.Quantity; ++a) want.push_back(c.Served(a));
    EXPECT_EQ(got.value(), want) << c.What;
  }
  auto outside = client.read_input_registers(99, 2);
  ASSERT_FALSE(outside.ok());
  EXPECT_EQ(outside.failure().text(), "illegal data address");
}

}  // namespace
}  // namespace fieldpoll
