#include "poll/device_roster.h"

#include <gtest/gtest.h>

#include <regex>

#include "support/child_process.h"
#include "support/fd_capture.h"
#include "peers/scripted_modbus_server.h"

namespace fieldpoll {
namespace {

using poll::device_roster;
using poll::remote;

using server = test::scripted_modbus_server;
using test::fd_capture;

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
  std::vector<remote*> out;
  for (std::size_t i = 0; i < roster.size(); ++i) {
    if (remote* r = roster.connected(i)) out.push_back(r);
  }
  return out;
}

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
  EXPECT_EQ(remotes[0]->registers, devices[0].Registers);
  EXPECT_EQ(remotes[1]->name, "last");
  EXPECT_EQ(remotes[1]->registers, devices[5].Registers);
  for (auto* r : remotes) ASSERT_TRUE(r->client->read_holding_registers(10, 1).ok());
  ASSERT_EQ(first.requests().size(), 1u);
  EXPECT_EQ(first.requests()[0].Header.UnitId, 85);
  EXPECT_EQ(last.requests()[0].Header.UnitId, 85);
  EXPECT_EQ(ignored.connection_count(), 0u);

  const std::regex line_form(R"(\d\d:\d\d:\d\d \S+device_roster\.cpp:\d+: (.*)\n)");
  std::vector<std::string> messages;
  for (std::sregex_iterator it(log.begin(), log.end(), line_form), end; it != end; ++it) {
    messages.push_back((*it)[1]);
  }
  EXPECT_EQ(messages, (std::vector<std::string>{
                          "failed to connect: dial tcp 127.0.0.1:" + std::to_string(closed_port) +
                              ": connect: connection refused",
                          "failed to connect: dial tcp: address 70000: invalid port"}));
  EXPECT_EQ(std::regex_replace(log, line_form, ""), "");
  EXPECT_EQ(out, "");
}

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
  EXPECT_NE(log.find("failed to connect: dial tcp: address ::1:502: too many colons in address\n"),
            std::string::npos) << log;
  EXPECT_NE(log.find("failed to connect: dial tcp: address -1: invalid port\n"), std::string::npos) << log;
}

TEST(DeviceSetup, NoTcpDeviceGivesAnEmptyRoster) {
  EXPECT_EQ(device_roster({}).size(), 0u);
  fd_capture err_capture(2);
  EXPECT_EQ(device_roster({make_device("rtu", "rtu", "127.0.0.1", 1)}).size(), 0u);
  EXPECT_EQ(err_capture.text(), "");
}

}  // namespace
}  // namespace fieldpoll
