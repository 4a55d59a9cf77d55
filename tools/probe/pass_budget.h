// What one pass of the collector takes, from the probe's own exchanges with each device,
// and what one silent device makes of it.
#pragma once

#include <chrono>
#include <cstdint>
#include <string>
#include <vector>

#include "config/config.h"

namespace fieldpoll::probe {

// A device the probe connected to, and how long its connection and reads took.
struct device_time {
  const device* Device = nullptr;
  std::chrono::nanoseconds Took{0};
};

// The registers of `d` that go to the device as a request: on a silent device each of
// them waits out the collector's 1 s time limit.
std::size_t requests_per_pass(const device& d);

// For standard error: "pass time: ..." (every device answering, and the worst single
// device going silent, next to sample_rate), then "warning: ..." when that silent device
// would make the time from one pass to the next more than twice as long. Nothing for no devices.
std::vector<std::string> pass_budget_lines(const std::vector<device_time>& devices, std::int64_t sample_rate);

}  // namespace fieldpoll::probe
