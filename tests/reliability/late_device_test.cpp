// A device that is down when the collector starts: tried again while the collector runs,
// polled soon after it comes up, in its own place in the pass.
#include <gtest/gtest.h>

#include <chrono>
#include <iostream>
#include <string>
#include <thread>

#include "peers/scripted_http_server.h"
#include "peers/scripted_modbus_server.h"
#include "peers/tcp_relay.h"
#include "reliability/collector_harness.h"

namespace fieldpoll::test {
namespace {

using namespace std::chrono_literals;
using server = scripted_modbus_server;
using clock_type = std::chrono::steady_clock;

TEST(LateDevice, DownAtStartIsPolledSoonAfterItComesUpInItsPlaceWithOneLogLine) {
  server late([](const server::request& r) { return normal_reply(r); });
  server steady([](const server::request& r) { return normal_reply(r); });
  tcp_relay relay(late.port());  // the late device's address, refusing until it comes up
  relay.set_mode(tcp_relay::mode::down);
  scripted_http_server store;
  collector_process c(config_text(1, store.port(),
                                   {{"late", relay.port(), {{"r0", 0}}}, {"steady", steady.port(), {{"r5", 5}}}}));

  ASSERT_TRUE(wait_until([&] { return !points_of(store, "steady").empty(); }, 5s)) << c.err();
  ASSERT_EQ(c.messages().size(), 1u) << c.err();
  EXPECT_EQ(c.messages()[0], "failed to connect: dial tcp 127.0.0.1:" + std::to_string(relay.port()) +
                                 ": connect: connection refused");
  // Down long enough for a few attempts, so that the back-off has grown.
  std::this_thread::sleep_for(4s);
  relay.set_mode(tcp_relay::mode::forward);
  const auto up = clock_type::now();
  ASSERT_TRUE(wait_until([&] { return !points_of(store, "late").empty(); }, 40s)) << c.err();
  const auto to_first_point = clock_type::now() - up;
  std::cout << "device up -> first stored point: "
            << std::chrono::duration_cast<std::chrono::milliseconds>(to_first_point).count() << " ms\n";
  ASSERT_TRUE(wait_until([&] { return points_of(store, "late").size() >= 3; }, 5s)) << c.err();

  // Later failed attempts within the minute added no line.
  EXPECT_EQ(c.messages().size(), 1u) << c.err();
  EXPECT_EQ(late.connection_count(), 1u);
  // From its first point on, the late device comes first in every pass, as configured.
  const auto requests = store.requests();
  std::vector<std::string> order;
  for (const auto& r : requests) {
    const auto p = parse_sent_line(r.Body);
    ASSERT_TRUE(p.has_value()) << r.Body;
    if (p->Measurement == "late" || !order.empty()) {
      order.push_back(p->Measurement);
    }
    if (p->Measurement == "late") {
      EXPECT_EQ(p->FieldsText, "r0=" + std::to_string(register_value(0)));
    }
  }
  for (std::size_t i = 0; i < order.size(); ++i) EXPECT_EQ(order[i], i % 2 ? "steady" : "late") << i;
  EXPECT_TRUE(c.child().running());
}

}  // namespace
}  // namespace fieldpoll::test
