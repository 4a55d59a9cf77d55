/*
 * Measures what one device's outage costs a collector that polls two. Both measurements wait until
 * the doomed device has stored two points, start the outage, sleep through it, end it and hand the
 * two wall-clock instants to a common check. That check waits for recovery, tests the order of
 * points and the log, and turns the points' own timestamps into the two figures. One variant drops
 * packets inside a network namespace, the other resets and refuses connections at a relay.
 */
#include "reliability/device_outage.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <iostream>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "peers/scripted_http_server.h"
#include "peers/scripted_modbus_server.h"
#include "peers/tcp_relay.h"
#include "reliability/collector_harness.h"
#include "reliability/network_namespace.h"
#include "support/skip.h"

namespace fieldpoll::test {
namespace {

using namespace std::chrono_literals;
using server = scripted_modbus_server;
using wall = std::chrono::system_clock;
using std::chrono::milliseconds;

// Point times count nanoseconds from the Unix epoch, so they compare directly with wall::now()
// taken here. The cast truncates where the system clock ticks more coarsely.
wall::time_point stamp_of(const sent_line& p) {
  return wall::time_point(std::chrono::duration_cast<wall::duration>(std::chrono::nanoseconds(p.TimeNs)));
}

// Checks what holds whatever the outage, and fills `out`, once the away device has given
// a point after `back` and the steady one a few more.
void take_figures(collector_process& c, const scripted_http_server& store, wall::time_point away, wall::time_point back,
                  std::chrono::seconds outage, outage_figures& out) {
  // A failed assertion returns from this function only, leaving `out` at its zeros, so callers
  // must test HasFatalFailure() before judging the figures.
  ASSERT_TRUE(wait_until(
      [&] {
        const auto points = points_of(store, "away");
        return !points.empty() && stamp_of(points.back()) > back;
      },
      60s))
      << c.err();
  // Waiting for steady points 2 s past this instant makes the gap below cover the recovery too,
  // not just the outage.
  const auto settled = wall::now();
  ASSERT_TRUE(wait_until(
      [&] { return !points_of(store, "steady").empty() && stamp_of(points_of(store, "steady").back()) > settled + 2s; },
      10s));
  EXPECT_TRUE(c.child().running()) << c.err();

  for (const char* device : {"away", "steady"}) {
    const auto points = points_of(store, device);
    for (std::size_t k = 1; k < points.size(); ++k) {
      EXPECT_LT(points[k - 1].TimeNs, points[k].TimeNs) << device << ": a point twice, or out of order";
    }
  }
  const auto steady = points_of(store, "steady");
  milliseconds gap{};
  // A pair counts when its later point is at or after `away`: with `away` at 10.0 s, points at 9.5
  // and 10.7 s give 1200 ms, so the gap straddling the start is measured whole.
  for (std::size_t k = 1; k < steady.size(); ++k) {
    if (stamp_of(steady[k]) < away) continue;
    gap = std::max(gap, std::chrono::duration_cast<milliseconds>(stamp_of(steady[k]) - stamp_of(steady[k - 1])));
  }
  const auto after = points_of(store, "away");
  // The first wait above already saw a point later than `back`, which is why the result is
  // dereferenced without a check for end().
  const auto first = std::find_if(after.begin(), after.end(), [&](const sent_line& p) { return stamp_of(p) > back; });
  out.OthersLargestGap = gap;
  out.FirstPointAfter = std::chrono::duration_cast<milliseconds>(stamp_of(*first) - back);
  std::cout << "-- away for " << outage.count() << " s: the steady device's largest gap " << gap.count()
            << " ms; the device's first point " << out.FirstPointAfter.count() << " ms after it was back\n";

  // Retried in the background: the first failure logged, later ones once a minute.
  const auto restarts = static_cast<long>(c.count_messages("failed to restart: "));
  // The cast drops part minutes and the last 1 allows for them: 20 s permits 1 + 0 + 1 = 2
  // messages, five minutes 7.
  EXPECT_LE(restarts, 1 + std::chrono::duration_cast<std::chrono::minutes>(outage).count() + 1) << c.err();
  EXPECT_EQ(c.count_messages("trying to restart modbus client"), 1u) << c.err();
}

}  // namespace

void measure_dead_path(std::chrono::seconds outage, outage_figures& out) {
  if (const std::string why = network_namespace_unavailable(); !why.empty()) FIELDPOLL_SKIP_UNLESS_REQUIRED(why);
  // Declared first so that it is destroyed last, after the collector and the peers that use it.
  network_namespace ns;
  if (!ns.made()) FIELDPOLL_SKIP_UNLESS_REQUIRED("cannot make a network namespace here (ip netns add failed)");
  std::unique_ptr<server> away, steady;
  std::unique_ptr<scripted_http_server> store;
  {
    // A socket belongs to the namespace its thread is in at creation, so the peers are built
    // inside this block; the pointers let them outlive it.
    inside in(ns);
    ASSERT_TRUE(in.entered());
    away = std::make_unique<server>([](const server::request& r) { return normal_reply(r); });
    steady = std::make_unique<server>([](const server::request& r) { return normal_reply(r); });
    store = std::make_unique<scripted_http_server>();
  }
  collector_process::options o;
  o.Prefix = ns.exec_prefix();
  collector_process c(
      config_text(1, store->port(),
                  {{"away", away->port(), {{"r0", 0}, {"r1", 1}}}, {"steady", steady->port(), {{"r5", 5}}}}),
      o);
  ASSERT_TRUE(wait_until([&] { return points_of(*store, "away").size() >= 2; }, 10s)) << c.err();

  const auto dropped = wall::now();
  ASSERT_TRUE(ns.drop(away->port(), away->port()));
  std::this_thread::sleep_for(outage);
  // Taken before the path reopens, so no point sent over the restored path can predate it.
  const auto back = wall::now();
  ASSERT_TRUE(ns.undrop());
  take_figures(c, *store, dropped, back, outage, out);
  EXPECT_EQ(away->connection_count(), 2u) << "one reopen after the kernel gave the dead connection up";
}

void measure_refusing_device(std::chrono::seconds outage, outage_figures& out) {
  server meter([](const server::request& r) { return normal_reply(r); });
  server steady([](const server::request& r) { return normal_reply(r); });
  scripted_http_server store;
  // The collector is given the relay's port, so the outage is staged there while the meter itself
  // keeps running.
  tcp_relay relay(meter.port());
  collector_process c(config_text(
      1, store.port(), {{"away", relay.port(), {{"r0", 0}, {"r1", 1}}}, {"steady", steady.port(), {{"r5", 5}}}}));
  ASSERT_TRUE(wait_until([&] { return points_of(store, "away").size() >= 2; }, 10s)) << c.err();

  const auto reset = wall::now();
  relay.set_mode(tcp_relay::mode::down);  // the open connection reset, new ones refused
  std::this_thread::sleep_for(outage);
  const auto back = wall::now();
  relay.set_mode(tcp_relay::mode::forward);
  take_figures(c, store, reset, back, outage, out);
  EXPECT_GE(c.count_messages("failed to restart: "), 1u) << c.err();
}

}  // namespace fieldpoll::test
