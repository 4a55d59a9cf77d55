// One device away while another keeps answering, seen from a collector polling every
// second: how long the other went without a point, and how soon the device gave one
// again once it was back. Shared by the short cases and the slow ones.
#pragma once

#include <chrono>

namespace fieldpoll::test {

struct outage_figures {
  std::chrono::milliseconds OthersLargestGap{};  // between two points of the steady device
  std::chrono::milliseconds FirstPointAfter{};   // the away device's, after it came back
};

// The device's path black-holed (nftables in a network namespace) for `outage`: its
// requests and connects go unanswered. Skips where no namespace can be made.
void measure_dead_path(std::chrono::seconds outage, outage_figures& out);

// The device resets its connection and refuses new ones for `outage`, as one restarting.
void measure_refusing_device(std::chrono::seconds outage, outage_figures& out);

}  // namespace fieldpoll::test
