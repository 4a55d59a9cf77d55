/*
 * Checks how a list of registers is read into one point, against a scripted device that answers by
 * start address. The tests share one register list and one answer function, so the same two
 * registers give values and the same two miss throughout. A miss goes to a handler whose return
 * value decides whether reading goes on; a second, optional callback is told the integers behind
 * the values.
 */
#include "poll/read_device.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "peers/scripted_modbus_server.h"

namespace fieldpoll::poll {
namespace {

using server = test::scripted_modbus_server;

std::vector<register_> registers() {
  return {
      register_{"one", "", 10, 1, 0.5f, ""},
      register_{"refused", "", 20, 1, 1.0f, ""},  // the device answers with an exception
      register_{"three", "", 30, 3, 1.0f, ""},    // answered, but three registers make no value
      register_{"two", "", 40, 2, 1.0f, ""},
  };
}

// Register 10 holds 04D2 (1234), registers 40 and 41 hold FFFF FFFE (-2 as one 32-bit word).
server::reply answer(const server::request& r) {
  // Read is tested before its address is used, since a request may come without one. Exception 2
  // reaches the miss handler as "illegal data address".
  if (r.Read && r.Read->Address == 20) return test::exception_reply(r, 2);
  if (r.Read && r.Read->Address == 10) return test::bytes_reply(test::frame_to(r, 0x03, {0x02, 0x04, 0xD2}));
  if (r.Read && r.Read->Address == 40) {
    // The leading 04 counts the data bytes of two registers. The high word comes first, so FFFF
    // FFFE joins to -2.
    return test::bytes_reply(test::frame_to(r, 0x03, {0x04, 0xFF, 0xFF, 0xFF, 0xFE}));
  }
  return test::normal_reply(r);
}

TEST(ReadDevice, ReadsEveryRegisterIntoOnePointAndReportsEachMiss) {
  server device(answer);
  modbus::modbus_client client(device.url());
  client.set_unit_id(85);
  ASSERT_TRUE(client.open().ok());

  std::vector<std::string> misses;
  const device_reading reading = read_device(client, "meter", registers(), [&](const register_miss& m) {
    misses.push_back(m.Register.Name + ": " + (m.ReadFailure ? m.ReadFailure->text() : "no value"));
    return poll_step::go_on;
  });

  EXPECT_EQ(reading.Step, poll_step::go_on);
  EXPECT_EQ(misses, (std::vector<std::string>{"refused: illegal data address", "three: no value"}));
  EXPECT_EQ(device.requests().size(), 4u);
  EXPECT_EQ(reading.Point.Measurement, "meter");
  // A miss leaves no placeholder, so "two", fourth in the list, is field 1.
  ASSERT_EQ(reading.Point.Fields.size(), 2u);
  EXPECT_EQ(reading.Point.Fields[0].Name, "one");
  EXPECT_EQ(reading.Point.Fields[0].Value, 617.0f);  // 1234 times 0.5
  EXPECT_EQ(reading.Point.Fields[1].Name, "two");
  EXPECT_EQ(reading.Point.Fields[1].Value, -2.0f);
  EXPECT_TRUE(reading.Point.TimeNs.has_value());
}

TEST(ReadDevice, StopsAtTheMissWhoseHandlerSaysSo) {
  server device(answer);
  modbus::modbus_client client(device.url());
  client.set_unit_id(85);
  ASSERT_TRUE(client.open().ok());

  int calls = 0;
  const device_reading reading = read_device(client, "meter", registers(), [&](const register_miss&) {
    ++calls;
    return poll_step::stop;
  });

  EXPECT_EQ(reading.Step, poll_step::stop);
  EXPECT_EQ(calls, 1);
  // "one" is read, then "refused" misses and its handler stops the pass, so "three" and "two" are
  // not asked for.
  EXPECT_EQ(device.requests().size(), 2u);  // nothing read after the stop
  // A stopped reading gets no time stamp, unlike one that ran to its end.
  EXPECT_FALSE(reading.Point.TimeNs.has_value());
}

TEST(ReadDevice, TellsEachRegisterThatMadeAValueWithItsIntegerInOrder) {
  server device(answer);
  modbus::modbus_client client(device.url());
  client.set_unit_id(85);
  ASSERT_TRUE(client.open().ok());

  std::vector<std::pair<std::string, std::int32_t>> told;
  // The last callback gets the integer before the factor is applied: "one" is told as 1234 though
  // its field is 617. The two misses are passed over without a call.
  const device_reading reading = read_device(
      client, "meter", registers(), [](const register_miss&) { return poll_step::go_on; },
      [&](const register_& reg, std::int32_t raw) { told.emplace_back(reg.Name, raw); });

  EXPECT_EQ(told, (std::vector<std::pair<std::string, std::int32_t>>{{"one", 1234}, {"two", -2}}));
  EXPECT_EQ(reading.Point.Fields.size(), 2u);
}

}  // namespace
}  // namespace fieldpoll::poll
