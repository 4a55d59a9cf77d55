// Devices whose SYNs are dropped by a firewall (nftables, in a network namespace of the
// test's own): their connects wait out their time limit, and nobody else waits for them.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <iostream>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "peers/scripted_http_server.h"
#include "peers/scripted_modbus_server.h"
#include "reliability/collector_harness.h"
#include "reliability/network_namespace.h"
#include "support/skip.h"

namespace fieldpoll::test {
namespace {

using namespace std::chrono_literals;
using server = scripted_modbus_server;
using clock_type = std::chrono::steady_clock;
using std::chrono::duration_cast;
using std::chrono::milliseconds;

// Ports nothing listens on in the fresh namespace; the rule drops SYNs to all of them.
// Below the ephemeral range (32768 up), so that no listener or source port of the test's
// own peers can land among them.
constexpr int first_dead_port = 20000;
// A namespace with a store and a steady device inside it.
struct walled_site {
  network_namespace ns;
  std::unique_ptr<server> steady;
  std::unique_ptr<scripted_http_server> store;
  std::mutex lock;
  std::vector<clock_type::time_point> steady_reads;

  bool open() {
    if (!ns.made()) return false;
    inside in(ns);
    if (!in.entered()) return false;
    steady = std::make_unique<server>([this](const server::request& r) {
      std::lock_guard hold(lock);
      steady_reads.push_back(clock_type::now());
      return normal_reply(r);
    });
    store = std::make_unique<scripted_http_server>();
    return true;
  }
  milliseconds longest_gap_between_steady_reads() {
    std::lock_guard hold(lock);
    clock_type::duration most{0};
    for (std::size_t i = 1; i < steady_reads.size(); ++i) most = std::max(most, steady_reads[i] - steady_reads[i - 1]);
    return duration_cast<milliseconds>(most);
  }
};

#define SKIP_WITHOUT_NAMESPACES()                                                          \
  if (const std::string why = network_namespace_unavailable(); !why.empty()) FIELDPOLL_SKIP_UNLESS_REQUIRED(why)

TEST(BlackHoledDevices, FiftyAtStartUpDelayTheFirstPassByOneConnectLimitAndAreLoggedInOrder) {
  SKIP_WITHOUT_NAMESPACES();
  walled_site site;
  if (!site.open()) FIELDPOLL_SKIP_UNLESS_REQUIRED("cannot make or enter a network namespace here (ip netns add failed)");
  constexpr int dead = 50;
  ASSERT_TRUE(site.ns.drop(first_dead_port, first_dead_port + dead - 1));
  std::vector<device_spec> devices;
  for (int i = 0; i < dead; ++i) devices.push_back({"dead" + std::to_string(i), first_dead_port + i, {{"r0", 0}}});
  devices.push_back({"steady", site.steady->port(), {{"r5", 5}}});
  collector_process::options o;
  o.Prefix = site.ns.exec_prefix();
  const auto start = clock_type::now();
  collector_process c(config_text(1, site.store->port(), devices), o);

  ASSERT_TRUE(wait_until([&] { return !points_of(*site.store, "steady").empty(); }, 15s)) << c.err();
  const auto first_point = clock_type::now() - start;
  std::cout << dead << " black-holed devices: first stored point after "
            << duration_cast<milliseconds>(first_point).count() << " ms\n";
  const auto msgs = c.messages();
  ASSERT_GE(msgs.size(), static_cast<std::size_t>(dead)) << c.err();
  for (std::size_t i = 0; i < dead; ++i) {
    EXPECT_EQ(msgs[i], "failed to connect: dial tcp 127.0.0.1:" + std::to_string(first_dead_port + static_cast<int>(i)) + ": i/o timeout");
  }
  EXPECT_TRUE(c.child().running());
}

TEST(BlackHoledDevices, RetriesNeverHoldUpAConnectedDeviceAndTheDeviceIsPolledOnceReachable) {
  SKIP_WITHOUT_NAMESPACES();
  walled_site site;
  if (!site.open()) FIELDPOLL_SKIP_UNLESS_REQUIRED("cannot make or enter a network namespace here (ip netns add failed)");
  std::unique_ptr<server> walled;
  {
    inside in(site.ns);
    walled = std::make_unique<server>([](const server::request& r) { return normal_reply(r); });
  }
  ASSERT_TRUE(site.ns.drop(walled->port(), walled->port()));
  collector_process::options o;
  o.Prefix = site.ns.exec_prefix();
  collector_process c(config_text(0, site.store->port(),
                                   {{"walled", walled->port(), {{"r0", 0}}}, {"steady", site.steady->port(), {{"r5", 5}}}}),
                      o);
  ASSERT_TRUE(c.wait_for_messages("failed to connect: ", 1, 8s)) << c.err();
  // Attempts at about 1, 2 and 4 s after the first failure each wait their 5 s.
  std::this_thread::sleep_for(12s);
  const milliseconds held = site.longest_gap_between_steady_reads();
  std::cout << "longest gap between reads of the connected device: " << held.count() << " ms\n";
  EXPECT_LT(held, 1000ms);
  EXPECT_EQ(c.messages().size(), 1u) << c.err();
  EXPECT_TRUE(points_of(*site.store, "walled").empty());

  ASSERT_TRUE(site.ns.undrop());
  const auto reachable = clock_type::now();
  ASSERT_TRUE(wait_until([&] { return !points_of(*site.store, "walled").empty(); }, 45s)) << c.err();
  std::cout << "black-holed device reachable -> first stored point: "
            << duration_cast<milliseconds>(clock_type::now() - reachable).count() << " ms\n";
  EXPECT_EQ(walled->connection_count(), 1u);
  EXPECT_TRUE(c.child().running());
}

}  // namespace
}  // namespace fieldpoll::test
