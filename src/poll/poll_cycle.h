// The collector's endless cycle: every connected device in turn, one point each, a pause.
#pragma once

#include <cstdint>

#include "poll/timing.h"
#include "poll/device_roster.h"
#include "poll/remote.h"
#include "poll/poll_step.h"
#include "store/write_api.h"

namespace fieldpoll::poll {

// One device's turn in a pass: read every register, then send and flush the device's
// point, unless `stamps` finds its time before the build (then it is dropped). Failed
// reads are logged; a broken connection is reopened, and stop is returned when that fails.
poll_step poll_device(remote& dev, write_api& writer, clock_check& stamps);

// Passes until a device's connection cannot be reopened; then gives the exit status.
// Between device turns and during the pause, the roster's connect attempts are serviced;
// a pass with no device connected is followed by a wait for one instead of another pass.
int run_poll_cycle(device_roster& devices, write_api& writer, std::int64_t sample_rate);

}  // namespace fieldpoll::poll
