// The collector's endless cycle: every connected device in turn, one point each, a pause.
#pragma once

#include <cstdint>
#include <vector>

#include "poll/clock_check.h"
#include "poll/device_setup.h"
#include "poll/poll_step.h"
#include "store/write_api.h"

namespace fieldpoll::poll {

// One device's turn in a pass: read every register, then send and flush the device's
// point, unless `stamps` finds its time before the build (then it is dropped). Failed
// reads are logged; a broken connection is reopened, and stop is returned when that fails.
poll_step poll_device(remote& dev, write_api& writer, clock_check& stamps);

// Passes until a device's connection cannot be reopened; then gives the exit status.
int run_poll_cycle(std::vector<remote>& remotes, write_api& writer, std::int64_t sample_rate);

}  // namespace fieldpoll::poll
