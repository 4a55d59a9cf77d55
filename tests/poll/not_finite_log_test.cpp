// A reading that is not a finite number, pass after pass on a fake clock: no field, and
// one log line a minute at most for each register.
#include <gtest/gtest.h>

#include <chrono>
#include <regex>
#include <string>
#include <vector>

#include "peers/scripted_http_server.h"
#include "poll/fake_site.h"
#include "poll/poll_cycle.h"
#include "support/fd_capture.h"

namespace fieldpoll::poll {
namespace {

using namespace std::chrono_literals;
using test::fake_site;

TEST(NotFiniteReadings, AddNoFieldAndAreLoggedAtMostOnceAMinutePerRegister) {
  // Address 0 holds a float32 NaN, address 2 a float32 -Inf; the rest read their address.
  fake_site site({}, [](const std::string&, std::uint16_t address, fake_site::clock::duration) {
    if (address == 0) return fake_site::read_outcome{1ms, std::vector<std::uint16_t>{0x7FC0, 0x0000}};
    if (address == 2) return fake_site::read_outcome{1ms, std::vector<std::uint16_t>{0xFF80, 0x0000}};
    return fake_site::answer(address);
  });
  device d;
  d.Name = "meter";
  d.Modbus.Protocol = "tcp";
  d.Modbus.Host = "meter";
  d.Modbus.Port = 502;
  d.Registers = {register_{"frequency", "", 0, 2, 1.0f, ""}, register_{"power", "", 2, 2, 1.0f, ""},
                 register_{"voltage", "", 5, 1, 1.0f, ""}};
  d.Registers[0].Format = "float32";
  d.Registers[1].Format = "float32";
  test::recorded_events events(site);
  test::fd_capture err(2);
  device_roster roster({d}, site, events);
  test::scripted_http_server store;
  db_client client = make_db_client(store.url(), "t0ken");
  write_api writer = open_write_api(client, "vantor", "home");
  poll_cycle cycle(roster, writer, 10, events);
  // Passes at 0, 30, 59, 61 and 125 seconds.
  for (const auto step : {0s, 30s, 29s, 2s, 64s}) {
    site.advance(step);
    cycle.pass();
  }
  ASSERT_TRUE(store.wait_for_requests(5, 5s));
  for (const auto& r : store.requests()) EXPECT_EQ(r.Body.substr(0, r.Body.rfind(' ')), "meter voltage=5");

  const std::regex line_form(R"(\d\d:\d\d:\d\d \S+:\d+: (.*)\n)");
  const std::string log = err.text();
  std::vector<std::string> messages;
  for (std::sregex_iterator it(log.begin(), log.end(), line_form), end; it != end; ++it) messages.push_back((*it)[1]);
  const std::string nan = R"(register "frequency" of "meter" read as NaN: no field)";
  const std::string inf = R"(register "power" of "meter" read as -Inf: no field)";
  EXPECT_EQ(messages, (std::vector<std::string>{nan, inf, nan, inf, nan, inf}));  // at 0, 61 and 125 s
}

}  // namespace
}  // namespace fieldpoll::poll
