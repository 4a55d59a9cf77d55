// The collector's endless cycle: every connected device in turn, one point each, a pause.
#pragma once

#include <cstddef>
#include <cstdint>

#include "poll/cycle_events.h"
#include "poll/device_roster.h"
#include "poll/timing.h"
#include "store/write_api.h"

namespace fieldpoll::poll {

// The turn of connected device `i` in a pass: read every register, then send and flush
// the device's point, unless `stamps` finds its time before the build (then it is
// dropped). Failed reads are logged; a broken connection goes back to the roster to be
// reopened, and when it is not open again at once the rest of the device's registers wait
// for a later pass and what was read is sent. True when the device answered.
bool poll_device(device_roster& devices, std::size_t i, write_api& writer, clock_check& stamps,
                 cycle_events& events = no_cycle_events());

// Passes and pauses. Between device turns and during the pause the roster's connect
// attempts are serviced; a pass with no device connected is followed by a wait for one
// instead of another pass.
class poll_cycle {
 public:
  poll_cycle(device_roster& devices, write_api& writer, std::int64_t sample_rate,
             cycle_events& events = no_cycle_events());
  // Every device in configuration order, the connected ones polled.
  void pass();
  // The pause after a pass.
  void pause();

 private:
  device_roster& devices_;
  write_api& writer_;
  std::int64_t sample_rate_;
  cycle_events& events_;
  clock_check stamps_;
  bool polled_ = false;  // some device was polled in the last pass
};

// Runs until a signal ends the process.
[[noreturn]] void run_poll_cycle(device_roster& devices, write_api& writer, std::int64_t sample_rate,
                                 cycle_events& events = no_cycle_events());

}  // namespace fieldpoll::poll
