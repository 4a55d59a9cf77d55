// Shared pieces of the store fault cases: two healthy devices, the text of a failed send,
// and the time stamps a victoria-metrics store holds for a series.
#pragma once

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <limits>
#include <string>
#include <vector>

#include "peers/scripted_modbus_server.h"
#include "reliability/collector_harness.h"
#include "support/victoria_metrics.h"

namespace fieldpoll::test {

// Devices "a" (register 0) and "b" (register 5), both answering every request.
struct two_devices {
  scripted_modbus_server a{[](const auto& r) { return normal_reply(r); }};
  scripted_modbus_server b{[](const auto& r) { return normal_reply(r); }};
  std::vector<device_spec> config() const {
    return {{"a", a.port(), {{"r0", 0}}}, {"b", b.port(), {{"r5", 5}}}};
  }
};

// How every failed exchange with the store at `port` begins.
inline std::string send_failure_prefix(int port) {
  return "Post \"http://127.0.0.1:" + std::to_string(port) +
         "/api/v2/write?bucket=home&org=vantor&precision=ns\": ";
}

inline std::int64_t now_ms() {
  return std::chrono::duration_cast<std::chrono::milliseconds>(
             std::chrono::system_clock::now().time_since_epoch())
      .count();
}

// Time stamps (ms) of `series` within [from, to).
inline std::vector<std::int64_t> stored_times(const victoria_metrics& vm, const std::string& series,
                                              std::int64_t from = 0,
                                              std::int64_t to = std::numeric_limits<std::int64_t>::max()) {
  std::vector<std::int64_t> out;
  for (const auto& s : vm.export_all()) {
    if (s.Name != series) continue;
    for (const auto t : s.TimestampsMs) {
      if (t >= from && t < to) out.push_back(t);
    }
  }
  std::sort(out.begin(), out.end());
  return out;
}

}  // namespace fieldpoll::test
