// Store-side faults against the running collector: the store down at start, going down
// and coming back, error answers, slow answers, and an answer that never comes.
#include <gtest/gtest.h>

#include <chrono>
#include <iostream>
#include <string>
#include <vector>

#include "peers/scripted_modbus_server.h"
#include "reliability/collector_harness.h"
#include "reliability/store_fault_support.h"
#include "peers/tcp_relay.h"
#include "peers/scripted_http_server.h"
#include "support/victoria_metrics.h"

namespace fieldpoll::test {
namespace {

using namespace std::chrono_literals;
using server = scripted_modbus_server;

TEST(StoreFault, DownAtStartThenDownMidRunPointsOfThosePassesAreLostLaterOnesStored) {
  victoria_metrics vm;
  ASSERT_TRUE(vm.ready()) << vm.log();
  tcp_relay relay(vm.port());
  relay.set_mode(tcp_relay::mode::down);
  two_devices devices;
  collector_process c(config_text(1, relay.port(), devices.config()));
  const std::string failure = send_failure_prefix(relay.port());

  // Down at start: each pass logs one failed send per device and goes on at its pace.
  ASSERT_TRUE(c.wait_for_messages(failure, 4, 6s)) << c.err();
  const auto first_up = now_ms();
  relay.set_mode(tcp_relay::mode::forward);
  ASSERT_TRUE(wait_until([&] { return stored_times(vm, "a_r0").size() >= 2; }, 6s)) << c.err();

  const auto down = now_ms();
  relay.set_mode(tcp_relay::mode::down);
  const std::size_t failures_before = c.count_messages(failure);
  ASSERT_TRUE(c.wait_for_messages(failure, failures_before + 4, 6s)) << c.err();
  const auto back_up = now_ms();
  relay.set_mode(tcp_relay::mode::forward);
  ASSERT_TRUE(wait_until([&] { return !stored_times(vm, "a_r0", back_up).empty(); }, 6s)) << c.err();

  std::cout << "-- store down at start: " << c.messages().front() << "\n"
            << "-- store gone mid-run: " << c.messages()[failures_before] << "\n";
  // Nothing is kept and sent later: no point stamped while the store was away arrived.
  for (const char* series : {"a_r0", "b_r5"}) {
    for (const auto t : stored_times(vm, series)) {
      EXPECT_FALSE(t < first_up - 50) << series << " " << t;
      EXPECT_FALSE(t > down + 1050 && t < back_up - 50) << series << " " << t;
    }
  }
  for (const auto& m : c.messages()) EXPECT_TRUE(m.starts_with(failure)) << m;
  EXPECT_TRUE(c.child().running());
}

TEST(StoreFault, ErrorAnswersAreLoggedOnceEachAndNotRetried) {
  scripted_http_server store;
  store.push(scripted_answer::with("500 Internal Server Error", {{"Content-Type", "text/plain"}}, "oops"));
  store.push(scripted_answer::with("429 Too Many Requests",
                                   {{"Content-Type", "application/json"}, {"Retry-After", "1"}}, "{}"));
  store.push(scripted_answer::with("503 Service Unavailable", {{"Content-Type", "application/json"}}, "{}"));
  server device([](const server::request& r) { return normal_reply(r); });
  collector_process c(config_text(0, store.port(), {{"a", device.port(), {{"r0", 0}}}}));

  ASSERT_TRUE(store.wait_for_requests(6, 10s)) << c.err();
  const std::vector<std::string> expected = {"500 Internal Server Error: oops",
                                             "too many requests: exceeded rate limit",
                                             "unavailable: service temporarily unavailable"};
  EXPECT_EQ(c.messages(), expected);
  // Every request carries a point of its own pass: a refused point is never sent again.
  const auto points = points_of(store, "a");
  ASSERT_GE(points.size(), 6u);
  for (std::size_t i = 1; i < points.size(); ++i) EXPECT_LT(points[i - 1].TimeNs, points[i].TimeNs);
  // The error answers' bodies were read, so the connection served on.
  EXPECT_EQ(store.connections(), 1);
  EXPECT_TRUE(c.child().running());
}

TEST(StoreFault, SlowAnswersWithinTheLimitDelayPassesAndLoseNothing) {
  victoria_metrics vm;
  ASSERT_TRUE(vm.ready()) << vm.log();
  tcp_relay relay(vm.port());
  relay.set_answer_delay(700ms);
  two_devices devices;
  collector_process c(config_text(0, relay.port(), devices.config()));

  ASSERT_TRUE(wait_until([&] { return stored_times(vm, "b_r5").size() >= 2; }, 10s)) << c.err();
  const auto a = stored_times(vm, "a_r0");
  const auto b = stored_times(vm, "b_r5");
  ASSERT_GE(a.size(), 2u);
  // Each send waits for its answer: a pass takes two slow answers.
  EXPECT_GE(a[1] - a[0], 1300);
  EXPECT_GE(b[0] - a[0], 650);
  EXPECT_TRUE(c.messages().empty()) << c.err();
  EXPECT_TRUE(c.child().running());
}

// The collector puts no deadline of its own on a send, and the store's 20 s limit is
// fixed: here the pass is shown blocked, then freed when the store drops the connection.
// The full 20 s wait is a case of its own, labelled slow.
TEST(StoreFault, StoreThatNeverAnswersBlocksThePassUntilTheConnectionEnds) {
  victoria_metrics vm;
  ASSERT_TRUE(vm.ready()) << vm.log();
  tcp_relay relay(vm.port());
  relay.set_mode(tcp_relay::mode::swallow);
  two_devices devices;
  collector_process c(config_text(0, relay.port(), devices.config()));

  ASSERT_TRUE(devices.a.wait_for_requests(1, 5s));
  ASSERT_TRUE(wait_until([&] { return relay.accepted() >= 1; }, 5s));
  std::this_thread::sleep_for(2s);
  EXPECT_EQ(devices.a.requests().size(), 1u);
  EXPECT_EQ(devices.b.requests().size(), 0u);
  EXPECT_TRUE(c.messages().empty()) << c.err();
  EXPECT_TRUE(c.child().running());

  const auto freed = now_ms();
  relay.set_mode(tcp_relay::mode::forward);  // the swallowed connection is reset
  ASSERT_TRUE(c.wait_for_messages(send_failure_prefix(relay.port()), 1, 3s)) << c.err();
  std::cout << "-- store connection reset while waiting: " << c.messages().front() << "\n";
  ASSERT_TRUE(devices.b.wait_for_requests(1, 3s));
  ASSERT_TRUE(wait_until([&] { return !stored_times(vm, "a_r0", freed).empty(); }, 5s)) << c.err();
  EXPECT_TRUE(stored_times(vm, "a_r0", 0, freed).empty());
  EXPECT_EQ(c.count_messages(send_failure_prefix(relay.port())), 1u);
  EXPECT_TRUE(c.child().running());
}

}  // namespace
}  // namespace fieldpoll::test
