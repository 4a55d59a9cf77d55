// The stamp check in one device's turn: a device read while the clock is before the build
// sends nothing and says so once; with the clock past the build its point goes out.
#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <vector>

#include "peers/scripted_http_server.h"
#include "peers/scripted_modbus_server.h"
#include "poll/poll_cycle.h"
#include "support/fd_capture.h"

namespace fieldpoll::poll {
namespace {

using namespace std::chrono_literals;
using wall = std::chrono::system_clock;

std::size_t count_of(const std::string& text, const std::string& part) {
  std::size_t n = 0;
  for (auto at = text.find(part); at != std::string::npos; at = text.find(part, at + part.size())) ++n;
  return n;
}

TEST(PollDeviceStamp, DropsPointsStampedBeforeTheBuildAndSendsThemOnceTheClockIsPast) {
  test::scripted_http_server store;
  test::scripted_modbus_server device([](const auto& r) { return test::normal_reply(r); });
  fieldpoll::device d;
  d.Name = "meter";
  d.Modbus.Protocol = "tcp";
  d.Modbus.Host = "127.0.0.1";
  d.Modbus.Port = device.port();
  d.Registers = {register_{"a", "", 0, 1, 1.0f, ""}};

  const test::fd_capture err(2);
  device_roster roster(std::vector<fieldpoll::device>{d});
  ASSERT_EQ(roster.size(), 1u);
  ASSERT_NE(roster.connected(0), nullptr) << err.text();
  db_client client = make_db_client(store.url(), "t0ken");
  write_api writer = open_write_api(client, "vantor", "home");

  struct clock_case {
    const char* what;
    wall::duration build_from_now;  // where the build lies, seen from this test's clock
    std::size_t points_sent;        // after three turns
    std::size_t notices;            // once, not once per turn
  };
  const clock_case cases[] = {
      {"clock an hour behind the build", 1h, 0, 1},
      {"clock some fifty years behind, as at 1970", 24h * 365 * 57, 0, 1},
      {"clock past the build", -1h, 3, 0},
  };
  for (const clock_case& c : cases) {
    const std::size_t sent_before = store.requests().size();
    const std::size_t reads_before = device.requests().size();
    const std::string log_before = err.text();
    clock_check stamps(wall::now() + c.build_from_now);
    for (int turn = 0; turn < 3; ++turn) EXPECT_TRUE(poll_device(roster, 0, writer, stamps)) << c.what;

    if (c.points_sent > 0) {
      EXPECT_TRUE(store.wait_for_requests(sent_before + c.points_sent, 5s)) << c.what;
    }
    EXPECT_EQ(store.requests().size() - sent_before, c.points_sent) << c.what;
    EXPECT_EQ(device.requests().size() - reads_before, 3u) << c.what << ": polling goes on";
    const std::string logged = err.text().substr(log_before.size());
    EXPECT_EQ(count_of(logged, stamps.notice() + "\n"), c.notices) << c.what << ":\n" << logged;
    EXPECT_EQ(count_of(logged, "\n"), c.notices) << c.what << ": nothing else is logged:\n" << logged;
  }
}

}  // namespace
}  // namespace fieldpoll::poll
