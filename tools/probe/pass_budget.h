// What one pass of the collector takes, from the probe's own exchanges with each device,
// and what one silent device makes of it.
#pragma once

#include <chrono>
#include <cstdint>
#include <string>
#include <vector>

#include "config/config.h"

namespace fieldpoll::probe {

// A device the probe connected to, how long its connection and reads took, and how many
// of its reads waited out the time limit (each of those took the limit).
struct device_time {
  const device* Device = nullptr;
  std::chrono::nanoseconds Took{0};
  std::size_t TimedOut = 0;
};

// The registers of `d` that go to the device as a request: on a silent device each of
// them waits out the collector's 1 s time limit.
std::size_t requests_per_pass(const device& d);

// For standard error: "pass time: ..." (every device answering, and the single device
// that costs most going silent, next to sample_rate; when reads timed out, first the time
// the pass took now and where they did), then "warning: ..." when that silent device would
// make the time from one pass to the next more than twice as long. Nothing for no devices.
// A read that timed out counts as answered at once in "every device answers".
std::vector<std::string> pass_budget_lines(const std::vector<device_time>& devices, std::int64_t sample_rate);

}  // namespace fieldpoll::probe
