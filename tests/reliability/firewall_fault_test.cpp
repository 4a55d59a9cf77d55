// A device black-holed by a firewall after it connected: nftables drops every packet to
// its port, inside a network namespace made for the test.
#include <gtest/gtest.h>

#include <chrono>
#include <iostream>
#include <memory>
#include <string>

#include "peers/scripted_http_server.h"
#include "peers/scripted_modbus_server.h"
#include "reliability/collector_harness.h"
#include "reliability/network_namespace.h"

namespace fieldpoll::test {
namespace {

using namespace std::chrono_literals;
using server = scripted_modbus_server;

TEST(FirewallFault, BlackHoledDeviceTimesOutEachRegisterOthersGoOnAndItComesBack) {
  if (const std::string why = network_namespace_unavailable(); !why.empty()) GTEST_SKIP() << why;
  network_namespace ns;
  if (!ns.made()) GTEST_SKIP() << "cannot make a network namespace here (ip netns add failed)";

  std::unique_ptr<server> walled, steady;
  std::unique_ptr<scripted_http_server> store;
  {
    inside in(ns);
    ASSERT_TRUE(in.entered());
    walled = std::make_unique<server>([](const server::request& r) { return normal_reply(r); });
    steady = std::make_unique<server>([](const server::request& r) { return normal_reply(r); });
    store = std::make_unique<scripted_http_server>();
  }
  collector_process::options o;
  o.Prefix = ns.exec_prefix();
  collector_process c(config_text(0, store->port(),
                                   {{"walled", walled->port(), {{"r0", 0}, {"r1", 1}}},
                                    {"steady", steady->port(), {{"r5", 5}}}}),
                      o);
  ASSERT_TRUE(wait_until([&] { return points_of(*store, "walled").size() >= 2; }, 10s)) << c.err();

  const std::string table = "inet fieldpoll_test";
  ASSERT_TRUE(ns.nft("add table " + table + "; add chain " + table +
                     " input { type filter hook input priority 0; }; add rule " + table +
                     " input tcp dport " + std::to_string(walled->port()) + " drop"));
  const std::size_t walled_before = points_of(*store, "walled").size();
  const std::size_t steady_before = points_of(*store, "steady").size();
  // Two passes: each register of the walled device costs its second, then the other
  // device is read and stored as ever.
  ASSERT_TRUE(c.wait_for_messages("failed to read: request timed out", 4, 8s)) << c.err();
  ASSERT_TRUE(wait_until([&] { return points_of(*store, "steady").size() >= steady_before + 2; }, 4s));
  EXPECT_LE(points_of(*store, "walled").size(), walled_before + 1);  // one may have been in flight
  EXPECT_EQ(c.count_messages("trying to restart"), 0u);
  EXPECT_EQ(walled->connection_count(), 1u);
  EXPECT_TRUE(c.child().running());

  ASSERT_TRUE(ns.nft("delete table " + table));
  const std::size_t walled_blocked = points_of(*store, "walled").size();
  // The requests held back by the rule are delivered by TCP's retransmission; their late
  // answers are dropped as stale, and the device's values are stored again.
  ASSERT_TRUE(wait_until([&] { return points_of(*store, "walled").size() >= walled_blocked + 2; }, 20s))
      << c.err() << c.out();
  std::cout << "-- after the rule was removed, standard output:\n" << c.out().substr(0, 600);
  for (const auto& p : points_of(*store, "walled")) {
    for (const auto& f : p.Fields) {
      EXPECT_TRUE(f == "r0=" + std::to_string(register_value(0)) || f == "r1=" + std::to_string(register_value(1)))
          << f;
    }
  }
  EXPECT_EQ(walled->connection_count(), 1u);
  EXPECT_TRUE(c.child().running());
}

}  // namespace
}  // namespace fieldpoll::test
