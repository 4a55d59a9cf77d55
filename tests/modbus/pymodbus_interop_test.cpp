// Reads through our client from a Modbus server written by others (pymodbus).
#include <gtest/gtest.h>

#include "modbus/modbus_client.h"
#include "peers/pymodbus_device.h"
#include "support/child_process.h"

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

}  // namespace
}  // namespace fieldpoll
