/*
 * Reads a fixed list of four registers from a scripted device over a real client connection and
 * checks the point built from them. Two of the registers cannot give a value, and each such miss
 * goes to a handler whose answer decides whether the reading goes on or ends there. One test lets
 * it go on to the last register, the other stops it at the first miss.
 */
#include "poll/read_device.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "peers/scripted_modbus_server.h"
#include "poll/register_value.h"

namespace fieldpoll::poll {
namespace {

using server = test::scripted_modbus_server;

// The misses lie between two good registers, so a reading that goes on has to pass both kinds to
// reach the last one.
std::vector<register_> registers() {
  return {
      register_{"one", "", 10, 1, 0.5f, ""},
      register_{"refused", "", 20, 1, 1.0f, ""},  // the device answers with an exception
      register_{"three", "", 30, 3, 1.0f, ""},    // answered, but three registers make no value
      register_{"two", "", 40, 2, 1.0f, ""},
  };
}

server::reply answer(const server::request& r) {
  // Exception code 2 is the one the client reports as "illegal data address". Read is checked
  // first because a request need not be a read.
  if (r.Read && r.Read->Address == 20) return test::exception_reply(r, 2);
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
  // One request for each register: neither the refused read nor the unusable answer is tried
  // again.
  EXPECT_EQ(device.requests().size(), 4u);
  EXPECT_EQ(reading.Point.Measurement, "meter");
  ASSERT_EQ(reading.Point.Fields.size(), 2u);
  EXPECT_EQ(reading.Point.Fields[0].Name, "one");
  EXPECT_EQ(reading.Point.Fields[0].Value, scale_reading(test::register_value(10), 0.5f));
  EXPECT_EQ(reading.Point.Fields[1].Name, "two");
  // The expected value is built from the registers at 40 and 41 with the same helpers, so this
  // checks addresses and order, not the arithmetic.
  const auto two = combine_registers(2, {test::register_value(40), test::register_value(41)});
  ASSERT_TRUE(two.has_value());
  EXPECT_EQ(reading.Point.Fields[1].Value, scale_reading(*two, 1.0f));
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
  // The two requests are for "one", which succeeds, and "refused", whose miss stops the reading.
  EXPECT_EQ(device.requests().size(), 2u);  // nothing read after the stop
  EXPECT_FALSE(reading.Point.TimeNs.has_value());
}

}  // namespace
}  // namespace fieldpoll::poll
