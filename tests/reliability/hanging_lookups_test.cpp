// Names that only a name server could answer, with every name server query dropped by a
// firewall (nftables, in a network namespace of the test's own, with a resolv.conf and a
// hosts file of its own): their lookups hang to the connect limit, and the devices whose
// addresses need no name server connect and reconnect as if they were not there.
#include <gtest/gtest.h>

#include <chrono>
#include <iostream>
#include <memory>
#include <string>
#include <vector>

#include "peers/scripted_http_server.h"
#include "peers/scripted_modbus_server.h"
#include "reliability/collector_harness.h"
#include "reliability/network_namespace.h"
#include "support/skip.h"
#include "support/temp_dir.h"

namespace fieldpoll::test {
namespace {

using namespace std::chrono_literals;
using server = scripted_modbus_server;
using clock_type = std::chrono::steady_clock;
using std::chrono::duration_cast;
using std::chrono::milliseconds;

constexpr int hanging = 60;
// A loopback address of the namespace: queries to it are dropped, never refused.
constexpr const char* name_server = "127.0.0.2";

// Inside a mount namespace of its own, the collector sees `resolv_conf` and `hosts` as
// /etc/resolv.conf and /etc/hosts; inside the network namespace, nothing else.
std::vector<std::string> with_own_resolver_files(const network_namespace& ns, const std::string& resolv_conf,
                                                 const std::string& hosts) {
  std::vector<std::string> prefix = {
      "/usr/bin/unshare",
      "-m",
      "/bin/sh",
      "-c",
      "mount --bind \"$1\" /etc/resolv.conf && mount --bind \"$2\" /etc/hosts && shift 2 && exec \"$@\"",
      "sh",
      resolv_conf,
      hosts};
  for (auto& w : ns.exec_prefix()) prefix.push_back(w);
  return prefix;
}

TEST(HangingLookups, DevicesThatNeedNoNameServerConnectAndReconnectAmongSixty) {
  if (const std::string why = network_namespace_unavailable(); !why.empty()) FIELDPOLL_SKIP_UNLESS_REQUIRED(why);
  network_namespace ns;
  if (!ns.made()) FIELDPOLL_SKIP_UNLESS_REQUIRED("cannot make a network namespace here (ip netns add failed)");
  ASSERT_TRUE(
      ns.nft("add table inet fieldpoll_dns; add chain inet fieldpoll_dns input { type filter hook input "
             "priority 0; }; add rule inet fieldpoll_dns input udp dport 53 drop; add rule inet "
             "fieldpoll_dns input tcp dport 53 drop"));
  std::unique_ptr<server> numeric, named;
  std::unique_ptr<scripted_http_server> store;
  {
    inside in(ns);
    ASSERT_TRUE(in.entered());
    numeric = std::make_unique<server>([](const server::request& r) { return normal_reply(r); });
    // The second request of the first connection is answered with a reset: a reopen,
    // whose lookup runs while the hanging devices retry theirs.
    named = std::make_unique<server>([](const server::request& r) {
      if (r.Connection == 0 && r.Header.TransactionId == 2) return server::reply{{}, server::after::reset};
      return normal_reply(r);
    });
    store = std::make_unique<scripted_http_server>();
  }
  temp_dir files("lookups");
  const std::string resolv_conf = files.write("resolv.conf", std::string("nameserver ") + name_server + "\n");
  const std::string hosts = files.write("hosts", "127.0.0.1 localhost\n127.0.0.1 goodmeter\n");

  std::vector<device_spec> devices{{"numeric", numeric->port(), {{"r0", 0}}}};
  for (int i = 0; i < hanging; ++i) {
    devices.push_back({"hang" + std::to_string(i), numeric->port(), {{"r0", 0}}, "hang" + std::to_string(i)});
  }
  devices.push_back({"goodmeter", named->port(), {{"r0", 0}}, "goodmeter"});  // last: behind every lookup
  collector_process::options o;
  o.Prefix = with_own_resolver_files(ns, resolv_conf, hosts);
  const auto start = clock_type::now();
  collector_process c(config_text(1, store->port(), devices), o);

  ASSERT_TRUE(wait_until([&] { return !points_of(*store, "goodmeter").empty(); }, 20s)) << c.err();
  const auto first_point = clock_type::now() - start;
  std::cout << hanging << " hanging lookups: first point of the hosts-file device after "
            << duration_cast<milliseconds>(first_point).count() << " ms\n";
  // The set-up waits out the hanging connects (5 s) before the first pass, and no longer
  // (with room for a loaded machine; the lookups of the other devices used to hold it off
  // for minutes).
  EXPECT_LT(first_point, 9s);
  EXPECT_FALSE(points_of(*store, "numeric").empty());
  const auto msgs = c.messages();
  ASSERT_GE(msgs.size(), static_cast<std::size_t>(hanging)) << c.err();
  for (int i = 0; i < hanging; ++i) {
    const std::string name = "hang" + std::to_string(i);
    EXPECT_EQ(msgs[static_cast<std::size_t>(i)], "failed to connect: dial tcp: lookup " + name + ": i/o timeout");
  }

  ASSERT_TRUE(c.wait_for_messages("trying to restart modbus client", 1, 5s)) << c.err();
  const auto reset = clock_type::now();
  ASSERT_TRUE(
      wait_until([&] { return named->connection_count() == 2 && points_of(*store, "goodmeter").size() >= 2; }, 5s))
      << c.err();
  std::cout << "reset of the hosts-file device -> next point: "
            << duration_cast<milliseconds>(clock_type::now() - reset).count() << " ms\n";
  for (const auto& m : c.messages()) {
    EXPECT_EQ(m.find("goodmeter"), std::string::npos) << m;
    EXPECT_FALSE(m.starts_with("failed to restart")) << m;
  }
  EXPECT_TRUE(c.child().running());
}

}  // namespace
}  // namespace fieldpoll::test
