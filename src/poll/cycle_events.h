// What the roster and the cycle tell about the site as it runs. They report events and
// format nothing; main wires in a sink (systemd's status and watchdog) or none.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include "base/error.h"

namespace fieldpoll::poll {

class cycle_events {
 public:
  virtual ~cycle_events() = default;

  // Set-up's first round of connects has ended: `connected` of the `polled` devices.
  virtual void set_up_done(std::size_t /*connected*/, std::size_t /*polled*/) {}
  // The device in configuration place `index` of the polled devices gave a point.
  virtual void device_answered(std::size_t /*index*/, const std::string& /*name*/) {}
  // It could not be read, or not be connected; `why` is the last error.
  virtual void device_failed(std::size_t /*index*/, const std::string& /*name*/, const error& /*why*/) {}
  // The store accepted a point stamped `time_ns` (nanoseconds since the epoch).
  virtual void point_stored(std::int64_t /*time_ns*/) {}
  // A write failed; `why` is its error.
  virtual void write_failed(const error& /*why*/) {}
  // A pass ended: `answered` of the `polled` devices gave a point.
  virtual void pass_ended(std::size_t /*answered*/, std::size_t /*polled*/) {}
  // Progress: called at least once a second while the collector waits or works, and
  // never while it is stuck, so that a watchdog can tell the two apart.
  virtual void alive() {}
};

// The sink of a collector that tells nobody (run by hand, the probe, the tests).
inline cycle_events& no_cycle_events() {
  static cycle_events none;
  return none;
}

}  // namespace fieldpoll::poll
