/*
 * Runs device_roster first against scripted servers on loopback, then against a fake site with a
 * clock of its own. The roster makes its first attempt at each device while it is constructed, so
 * the tests capture standard error around the constructor and compare the log lines with their
 * time and source prefix stripped. On the fake site, the log of opens and the recorded events show
 * when each retry came and what was told about it.
 */
#include "poll/device_roster.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <random>
#include <regex>

#include "peers/scripted_modbus_server.h"
#include "poll/fake_site.h"
#include "support/child_process.h"
#include "support/fd_capture.h"

namespace fieldpoll {
namespace {

using poll::device_roster;
using poll::remote;

using server = test::scripted_modbus_server;
using test::fd_capture;

// The port is 64 bits wide so that a test can pass one no socket takes, such as 70000 or -1.
// UnitId stays unset, which leaves the default unit 85 in force.
device make_device(std::string name, std::string protocol, std::string host, std::int64_t port) {
  device d;
  d.Name = std::move(name);
  d.Type = "meter";
  d.Modbus.Protocol = std::move(protocol);
  d.Modbus.Host = std::move(host);
  d.Modbus.Port = port;
  d.Modbus.SlaveAddress = 3;  // not used: every request goes to unit 85
  d.Registers = {register_{d.Name + "_power", "", 10, 1, 0.1f, "W"}};
  return d;
}

// The connected devices of a roster set up from `devices`, in configuration order.
std::vector<remote*> connected_remotes(device_roster& roster) {
  // A device without a connection gives null and is passed over, so an index into the result is
  // not the configuration place: in the first test remotes[1] is devices[5].
  std::vector<remote*> out;
  for (std::size_t i = 0; i < roster.size(); ++i) {
    if (remote* r = roster.connected(i)) out.push_back(r);
  }
  return out;
}

// Only the exact spelling "tcp" is polled: "TCP" and "tcp " get neither a connection nor a log
// line. A "tcp" device that fails keeps its place, hence four in the roster and two connected.
TEST(DeviceSetup, ConnectsTheTcpDevicesAndLogsTheUnreachable) {
  auto answer = [](const server::request& r) { return test::normal_reply(r); };
  server first(answer), ignored(answer), last(answer);
  const int closed_port = test::free_tcp_port();
  const std::vector<device> devices = {
      make_device("first", "tcp", "127.0.0.1", first.port()),
      make_device("upper", "TCP", "127.0.0.1", ignored.port()),
      make_device("blank", "tcp ", "127.0.0.1", ignored.port()),
      make_device("down", "tcp", "127.0.0.1", closed_port),
      make_device("bad_port", "tcp", "127.0.0.1", 70000),
      make_device("last", "tcp", "localhost", last.port()),
  };

  std::unique_ptr<device_roster> roster;
  std::string log, out;
  {
    fd_capture err_capture(2), out_capture(1);
    roster = std::make_unique<device_roster>(devices);
    log = err_capture.text();
    out = out_capture.text();
  }

  EXPECT_EQ(roster->size(), 4u);  // the "tcp" devices, connected or not
  const std::vector<remote*> remotes = connected_remotes(*roster);
  ASSERT_EQ(remotes.size(), 2u);
  EXPECT_EQ(remotes[0]->name, "first");
  EXPECT_EQ(remotes[0]->plan.Registers, devices[0].Registers);
  EXPECT_EQ(remotes[1]->name, "last");
  EXPECT_EQ(remotes[1]->plan.Registers, devices[5].Registers);
  for (auto* r : remotes) ASSERT_TRUE(r->client->read_holding_registers(10, 1).ok());
  // The one request is the read just made, so setting up opens the connection without asking for
  // anything.
  ASSERT_EQ(first.requests().size(), 1u);
  EXPECT_EQ(first.requests()[0].Header.UnitId, 85);
  EXPECT_EQ(last.requests()[0].Header.UnitId, 85);
  EXPECT_EQ(ignored.connection_count(), 0u);

  const std::regex line_form(R"(\d\d:\d\d:\d\d \S+device_roster\.cpp:\d+: (.*)\n)");
  std::vector<std::string> messages;
  for (std::sregex_iterator it(log.begin(), log.end(), line_form), end; it != end; ++it) {
    messages.push_back((*it)[1]);
  }
  EXPECT_EQ(messages, (std::vector<std::string>{"failed to connect: dial tcp 127.0.0.1:" + std::to_string(closed_port) +
                                                    ": connect: connection refused",
                                                "failed to connect: dial tcp: address 70000: invalid port"}));
  // With every expected line removed nothing may be left, which catches output of any other form.
  EXPECT_EQ(std::regex_replace(log, line_form, ""), "");
  EXPECT_EQ(out, "");
}

// Host and port are joined without brackets, so "::1" and 502 become "::1:502" and the address is
// refused instead of dialled.
TEST(DeviceSetup, UrlTakesHostUnchanged) {
  const std::vector<device> devices = {make_device("v6", "tcp", "::1", 502),
                                       make_device("neg", "tcp", "127.0.0.1", -1)};
  std::string log;
  {
    fd_capture err_capture(2);
    device_roster roster(devices);
    EXPECT_TRUE(connected_remotes(roster).empty());
    log = err_capture.text();
  }
  EXPECT_NE(log.find("failed to connect: dial tcp: address ::1:502: too many colons in address\n"), std::string::npos)
      << log;
  EXPECT_NE(log.find("failed to connect: dial tcp: address -1: invalid port\n"), std::string::npos) << log;
}

TEST(DeviceSetup, NoTcpDeviceGivesAnEmptyRoster) {
  EXPECT_EQ(device_roster({}).size(), 0u);
  fd_capture err_capture(2);
  EXPECT_EQ(device_roster({make_device("rtu", "rtu", "127.0.0.1", 1)}).size(), 0u);
  EXPECT_EQ(err_capture.text(), "");
}

TEST(DeviceSetup, EveryRequestAndItsAnswerCheckUseTheDevicesUnitId) {
  // The device answers as the unit it was asked for, except that unit 9 answers as 85.
  server meter([](const server::request& r) {
    // Overrides the unit identifier alone; the rest of the frame still matches the request, so the
    // unit is the only reason left for refusing the answer.
    if (r.Header.UnitId == 9) return test::bytes_reply(test::normal_frame(r, {.UnitId = 85}));
    return test::normal_reply(r);
  });
  struct row {
    std::optional<std::int64_t> UnitId;
    std::uint8_t Sent;
    bool Accepted;
  };
  // 0 and 255 are the ends of the range; 0 also shows that a set zero is not taken for an unset
  // value, which gives 85.
  const row rows[] = {{std::nullopt, 85, true}, {0, 0, true}, {255, 255, true}, {7, 7, true}, {9, 9, false}};
  for (const row& r : rows) {
    device d = make_device("m", "tcp", "127.0.0.1", meter.port());
    d.Modbus.UnitId = r.UnitId;
    const auto client = poll::make_device_client(d, [](std::string_view) {});
    ASSERT_TRUE(client->open().ok());
    const auto first = client->read_holding_registers(10, 1);
    ASSERT_TRUE(client->close().ok());
    ASSERT_TRUE(client->open().ok());  // kept across a reopen
    const auto second = client->read_holding_registers(10, 1);
    EXPECT_EQ(first.ok(), r.Accepted) << int{r.Sent};
    EXPECT_EQ(second.ok(), r.Accepted) << int{r.Sent};
    if (!r.Accepted) {
      EXPECT_EQ(first.failure().text(), "bad unit id");
    }
    const auto requests = meter.requests();
    // The server is shared by the rows and its record keeps growing, so the last two requests are
    // this row's. Refused answers count too: the request was sent before the check.
    ASSERT_GE(requests.size(), 2u);
    EXPECT_EQ(requests[requests.size() - 2].Header.UnitId, r.Sent);
    EXPECT_EQ(requests.back().Header.UnitId, r.Sent);
  }
}

TEST(DeviceSetup, ValuesOutOfRangeAreLoggedOnceAndLeaveTheirDeviceOrRegisterOut) {
  server meter([](const server::request& r) { return test::normal_reply(r); });
  device wrong_unit = make_device("gateway", "tcp", "127.0.0.1", meter.port());
  wrong_unit.Modbus.UnitId = 256;
  device wrong_register = make_device("meter", "tcp", "127.0.0.1", meter.port());
  wrong_register.Registers.push_back(register_{"bad", "", 11, 1, 1.0f, ""});
  wrong_register.Registers.back().Format = "float";
  wrong_register.Registers.push_back(register_{"good", "", 12, 1, 1.0f, ""});
  device passed_over = make_device("rtu", "rtu", "127.0.0.1", meter.port());
  passed_over.Modbus.UnitId = 999;  // not polled: no word about it

  std::string log;
  std::unique_ptr<device_roster> roster;
  {
    fd_capture err_capture(2);
    roster = std::make_unique<device_roster>(std::vector<device>{wrong_unit, wrong_register, passed_over});
    log = err_capture.text();
  }
  // These messages come from remote.cpp, not from device_roster.cpp as the connection failures do.
  const std::regex line_form(R"(\d\d:\d\d:\d\d \S+remote\.cpp:\d+: (.*)\n)");
  std::vector<std::string> messages;
  for (std::sregex_iterator it(log.begin(), log.end(), line_form), end; it != end; ++it) messages.push_back((*it)[1]);
  EXPECT_EQ(messages,
            (std::vector<std::string>{
                R"(Device "gateway" left out: unit_id 256 is not within 0 to 255)",
                R"(Register "bad" of device "meter" left out: format "float" is not one of int16, uint16, int32, )"
                R"(uint32, int64, uint64, float32, float64)"}));
  EXPECT_EQ(std::regex_replace(log, line_form, ""), "");
  // An invalid unit drops the whole device, while an invalid register drops only itself and leaves
  // the order of the others.
  ASSERT_EQ(roster->size(), 1u);
  const remote* r = roster->connected(0);
  ASSERT_NE(r, nullptr);
  EXPECT_EQ(r->name, "meter");
  ASSERT_EQ(r->plan.Registers.size(), 2u);
  EXPECT_EQ(r->plan.Registers[0].Name, "meter_power");
  EXPECT_EQ(r->plan.Registers[1].Name, "good");
}

// On a fake clock: the waits between attempts, their spread, and what is logged.
using namespace std::chrono_literals;
using test::fake_site;
using seconds_d = std::chrono::duration<double>;

std::vector<std::string> messages_in(const std::string& log) {
  const std::regex line_form(R"(\d\d:\d\d:\d\d \S+device_roster\.cpp:\d+: (.*)\n)");
  std::vector<std::string> messages;
  for (std::sregex_iterator it(log.begin(), log.end(), line_form), end; it != end; ++it) messages.push_back((*it)[1]);
  return messages;
}

// Refuses every attempt at once, whatever its number and time, so that the gaps between opens are
// the roster's waits alone.
fake_site::open_outcome refused(const std::string& device, std::size_t, fake_site::clock::duration) {
  return {0s, error("dial tcp " + device + ": connect: connection refused", error_kind::refused)};
}

// The waits are 1, 2, 4, 8 and 16 s, then 30 s each time, which puts the attempts at 0, 1, 3, 7,
// 15, 31, 61 s and so on. The log takes the first failure and then the next one at least a minute
// later: 31 s is too early after 0, 61 s is not; 91 s is too early after 61, 121 s is not.
TEST(DeviceRosterRetries, WaitsDoubleToHalfAMinuteAndTheFailuresAreLoggedOnceAMinute) {
  fake_site site(refused);
  test::recorded_events events(site);
  fd_capture err(2);
  device_roster roster({make_device("down", "tcp", "127.0.0.1", 1)}, site, events);
  roster.wait_until(roster.now() + 200s);

  const std::vector<fake_site::clock::duration> expected = {0s, 1s, 3s, 7s, 15s, 31s, 61s, 91s, 121s, 151s, 181s};
  EXPECT_EQ(site.times_of("down", "open"), expected);
  const std::string failure = "failed to connect: dial tcp down: connect: connection refused";
  EXPECT_EQ(messages_in(err.text()),
            (std::vector<std::string>{failure, failure, failure, failure}));  // 0, 61, 121, 181 s
  // The events hear of all eleven failures, although only four were logged.
  EXPECT_EQ(
      std::count(events.told.begin(), events.told.end(), "failed 0 down: dial tcp down: connect: connection refused"),
      static_cast<std::ptrdiff_t>(expected.size()));
  EXPECT_EQ(events.told.front(), "failed 0 down: dial tcp down: connect: connection refused");
  EXPECT_EQ(events.told[1], "set up 0/1");
  // Even a wait of 30 s is broken up, so that some event comes at least once a second.
  EXPECT_LE(events.longest_silence(0s, 200s), 1s);
}

TEST(DeviceRosterRetries, ADeviceThatComesUpIsConnectedAtItsNextAttemptAndNotRetriedAfter) {
  // Refused until 40 s, then taken: the attempt at 61 s connects.
  fake_site site([](const std::string& device, std::size_t n, fake_site::clock::duration at) {
    return at < 40s ? refused(device, n, at) : fake_site::open_outcome{};
  });
  test::recorded_events events(site);
  fd_capture err(2);
  device_roster roster({make_device("late", "tcp", "127.0.0.1", 1)}, site, events);
  // The device would accept from 40 s on, but the attempt at 31 s was refused and the next is 30 s
  // later.
  roster.wait_for_a_connection();
  EXPECT_EQ(site.elapsed(), 61s);
  ASSERT_NE(roster.connected(0), nullptr);
  EXPECT_FALSE(roster.last_failure(0).has_value());
  // Long enough for ten more attempts 30 s apart, so a retry after connecting would show.
  roster.wait_until(roster.now() + 300s);
  EXPECT_EQ(site.times_of("late", "open").size(), 7u);  // 0, 1, 3, 7, 15, 31, 61 s
}

TEST(DeviceRosterRetries, AThousandDeadDevicesDoNotRetryTogetherNorInConfigurationOrder) {
  std::vector<device> devices;
  for (int k = 0; k < 1000; ++k) devices.push_back(make_device("d" + std::to_string(k), "tcp", "127.0.0.1", 1));
  fake_site site(refused);
  std::minstd_rand random(7);
  site.set_draws([&] { return std::uniform_real_distribution<double>(0, 1)(random); });
  test::recorded_events events(site);
  fd_capture err(2);
  device_roster roster(devices, site, events);
  // The seven waits add up to at most 1 + 2 + 4 + 8 + 16 + 30 + 30 = 91 s, so each device has its
  // eight opens well within 150 s.
  roster.wait_until(roster.now() + 150s);

  // Each wait lies between half its base and the base: 1 s doubling to 30 s.
  const std::vector<seconds_d> bases = {1s, 2s, 4s, 8s, 16s, 30s, 30s};
  std::vector<seconds_d> second_round;
  for (const device& d : devices) {
    const auto opens = site.times_of(d.Name, "open");
    ASSERT_GT(opens.size(), bases.size()) << d.Name;
    for (std::size_t k = 0; k < bases.size(); ++k) {
      const seconds_d wait = opens[k + 1] - opens[k];
      EXPECT_GE(wait, bases[k] / 2) << d.Name << " wait " << k;
      EXPECT_LE(wait, bases[k]) << d.Name << " wait " << k;
    }
    second_round.push_back(opens[1]);
  }
  // Retries at one common moment would count as sorted too, so this catches both.
  EXPECT_FALSE(std::is_sorted(second_round.begin(), second_round.end())) << "retried in configuration order";
  // Once the waits reach their top, no second holds more than a small share of the retries.
  std::vector<int> per_second(150, 0);
  for (const auto& h : site.log()) {
    const auto s = std::chrono::duration_cast<std::chrono::seconds>(h.At).count();
    if (h.What == "open" && s >= 60 && s < 150) ++per_second[static_cast<std::size_t>(s)];
  }
  // From 31 s at the latest each wait is 15 to 30 s, about 22.5 s on average, so 1000 devices make
  // some 44 retries a second. A limit of 200 leaves room for chance, yet fails if they bunch.
  EXPECT_LE(*std::max_element(per_second.begin(), per_second.end()), 200);
}

}  // namespace
}  // namespace fieldpoll
