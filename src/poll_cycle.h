// The poll cycle: pass after pass over the connected devices, one point per device.
#pragma once

#include <cstdint>

#include "base/error.h"
#include "device/device_roster.h"
#include "store/write_api.h"

namespace fieldpoll {

// Runs for ever; returns only the error of a reopen that failed, after logging it
// ("failed to restart: ..."). Between device turns and during the pause, the roster's
// connect attempts are serviced; with no device connected, it waits for one.
error poll_cycle(device_roster& devices, write_api& writer, std::int64_t sample_rate);

}  // namespace fieldpoll
