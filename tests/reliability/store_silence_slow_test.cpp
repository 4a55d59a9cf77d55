// A store that accepts the connection and never answers holds the pass for the writer's
// full 20 s limit; then the pass goes on and the next sends are stored.
#include <gtest/gtest.h>

#include <chrono>
#include <iostream>

#include "reliability/collector_harness.h"
#include "reliability/store_fault_support.h"
#include "peers/tcp_relay.h"

namespace fieldpoll::test {
namespace {

using namespace std::chrono_literals;

TEST(StoreFaultSlow, StoreThatNeverAnswersCostsTwentySecondsThenThePassGoesOn) {
  victoria_metrics vm;
  ASSERT_TRUE(vm.ready()) << vm.log();
  tcp_relay relay(vm.port());
  relay.set_mode(tcp_relay::mode::swallow);
  two_devices devices;
  collector_process c(config_text(0, relay.port(), devices.config()));

  ASSERT_TRUE(devices.a.wait_for_requests(1, 5s));
  const auto asked = std::chrono::steady_clock::now();
  const std::string failure = send_failure_prefix(relay.port());
  EXPECT_FALSE(c.wait_for_messages(failure, 1, 19s)) << c.err();
  EXPECT_EQ(devices.b.requests().size(), 0u);  // the pass is held
  ASSERT_TRUE(c.wait_for_messages(failure, 1, 10s)) << c.err();
  const auto waited = std::chrono::steady_clock::now() - asked;
  std::cout << "-- silent store: " << c.messages().front() << " after "
            << std::chrono::duration_cast<std::chrono::milliseconds>(waited).count() << " ms\n";
  EXPECT_GT(waited, 19500ms);
  EXPECT_LT(waited, 23s);

  // The pass goes on at once with the next device, and a store that answers again gets
  // the later points.
  ASSERT_TRUE(devices.b.wait_for_requests(1, 2s));
  const auto freed = now_ms();
  relay.set_mode(tcp_relay::mode::forward);
  ASSERT_TRUE(wait_until([&] { return !stored_times(vm, "a_r0", freed).empty(); }, 45s)) << c.err();
  EXPECT_TRUE(c.child().running());
}

}  // namespace
}  // namespace fieldpoll::test
