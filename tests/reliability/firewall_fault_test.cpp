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
#include "support/skip.h"

namespace fieldpoll::test {
namespace {

using namespace std::chrono_literals;
using server = scripted_modbus_server;

// Each case runs in a namespace of its own and skips where none can be made.
class FirewallFault : public ::testing::Test {
 protected:
  void SetUp() override {
    if (const std::string why = network_namespace_unavailable(); !why.empty()) FIELDPOLL_SKIP_UNLESS_REQUIRED(why);
    ns_ = std::make_unique<network_namespace>();
    if (!ns_->made()) FIELDPOLL_SKIP_UNLESS_REQUIRED("cannot make a network namespace here (ip netns add failed)");
  }
  // Every packet to `port` dropped, until undrop().
  bool drop(int port) const { return ns_->drop(port, port); }
  bool undrop() const { return ns_->undrop(); }
  // A collector started inside the namespace.
  collector_process::options inside_namespace() const {
    collector_process::options o;
    o.Prefix = ns_->exec_prefix();
    return o;
  }

  std::unique_ptr<network_namespace> ns_;
};

TEST_F(FirewallFault, BlackHoledDeviceTimesOutEachRegisterOthersGoOnAndItComesBack) {
  network_namespace& ns = *ns_;
  std::unique_ptr<server> walled, steady;
  std::unique_ptr<scripted_http_server> store;
  {
    inside in(ns);
    ASSERT_TRUE(in.entered());
    walled = std::make_unique<server>([](const server::request& r) { return normal_reply(r); });
    steady = std::make_unique<server>([](const server::request& r) { return normal_reply(r); });
    store = std::make_unique<scripted_http_server>();
  }
  collector_process c(config_text(0, store->port(),
                                   {{"walled", walled->port(), {{"r0", 0}, {"r1", 1}}},
                                    {"steady", steady->port(), {{"r5", 5}}}}),
                      inside_namespace());
  ASSERT_TRUE(wait_until([&] { return points_of(*store, "walled").size() >= 2; }, 10s)) << c.err();

  ASSERT_TRUE(drop(walled->port()));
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

  ASSERT_TRUE(undrop());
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

// A path dead for longer than the 10 s the device's TCP may leave sent data
// unacknowledged: the kernel aborts the connection, the next write fails with
// "broken pipe", and the collector reopens it. A device whose TCP acknowledges but whose
// program never answers keeps its one connection and its one time-out per register.
TEST_F(FirewallFault, DeadPathIsReopenedOnceTheKernelGivesUpWhileASilentDeviceKeepsItsConnection) {
  network_namespace& ns = *ns_;
  std::unique_ptr<server> walled, silent, steady;
  std::unique_ptr<scripted_http_server> store;
  {
    inside in(ns);
    ASSERT_TRUE(in.entered());
    walled = std::make_unique<server>([](const server::request& r) { return normal_reply(r); });
    silent = std::make_unique<server>([](const server::request&) { return server::reply{}; });
    steady = std::make_unique<server>([](const server::request& r) { return normal_reply(r); });
    store = std::make_unique<scripted_http_server>();
  }
  collector_process c(config_text(0, store->port(),
                                   {{"walled", walled->port(), {{"r0", 0}, {"r1", 1}}},
                                    {"silent", silent->port(), {{"r2", 2}}},
                                    {"steady", steady->port(), {{"r5", 5}}}}),
                      inside_namespace());
  ASSERT_TRUE(wait_until([&] { return points_of(*store, "walled").size() >= 2; }, 10s)) << c.err();

  const auto dropped = std::chrono::steady_clock::now();
  ASSERT_TRUE(drop(walled->port()));
  const std::size_t silent_requests_before = silent->requests().size();
  ASSERT_TRUE(c.wait_for_messages("trying to restart modbus client", 1, 25s)) << c.err();
  // The path comes back as the collector reopens: its connect is retried within a second.
  const auto back = std::chrono::steady_clock::now();
  ASSERT_TRUE(undrop());
  const std::size_t walled_before = points_of(*store, "walled").size();
  ASSERT_TRUE(wait_until([&] { return points_of(*store, "walled").size() > walled_before; }, 30s))
      << c.err();
  const auto stored = std::chrono::steady_clock::now();
  const auto ms = [](auto d) { return std::chrono::duration_cast<std::chrono::milliseconds>(d).count(); };
  std::cout << "-- path dead for " << ms(back - dropped) << " ms until the collector reopened; next point stored "
            << ms(stored - back) << " ms after the path came back\n";

  EXPECT_GE(back - dropped, 9s) << "the connection was given up before the unacknowledged limit";
  const auto messages = c.messages();
  std::size_t restart = 0;
  while (restart < messages.size() && messages[restart] != "trying to restart modbus client") ++restart;
  ASSERT_GT(restart, 0u);
  std::cout << "-- before the reopen: " << messages[restart - 1] << "\n";
  EXPECT_NE(messages[restart - 1].find("broken pipe"), std::string::npos) << messages[restart - 1];
  EXPECT_EQ(c.count_messages("trying to restart"), 1u) << c.err();
  EXPECT_EQ(c.count_messages("failed to restart"), 0u) << c.err();
  EXPECT_EQ(walled->connection_count(), 2u);
  for (const auto& p : points_of(*store, "walled")) {
    for (const auto& f : p.Fields) {
      EXPECT_TRUE(f == "r0=" + std::to_string(register_value(0)) || f == "r1=" + std::to_string(register_value(1)))
          << f;
    }
  }
  // The silent device was asked once per pass all along, on its first connection.
  EXPECT_GE(silent->requests().size(), silent_requests_before + 4);
  EXPECT_EQ(silent->connection_count(), 1u);
  EXPECT_TRUE(c.child().running());
}

}  // namespace
}  // namespace fieldpoll::test
