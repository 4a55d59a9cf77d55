// One device read once into one point: the register loop the collector and the probe share.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "base/error.h"
#include "config/config.h"
#include "modbus/modbus_client.h"
#include "poll/poll_step.h"
#include "poll/read_plan.h"
#include "store/point.h"

namespace fieldpoll::poll {

// A register that gave no field: its read failed (`ReadFailure` set), its quantity is
// not one that makes a value (`ReadFailure` null), or, with a format, its reading is NaN
// or infinite (`NotFinite`). A failed request that several registers share is one miss,
// told of its first register; none of them gives a field.
struct register_miss {
  const register_& Register;
  const error* ReadFailure;
  bool NotFinite = false;
  double Reading = 0.0;   // the reading that is not finite
  std::size_t Index = 0;  // the register's place in the plan
};

// Told of each miss as it happens; stop ends the reading at once.
using miss_handler = std::function<poll_step(const register_miss&)>;

// Told of each register's integer as read, before it is scaled into its field (registers
// without a format only).
using reading_handler = std::function<void(const register_&, std::int32_t raw)>;

// Told of each request the device answered.
using answer_handler = std::function<void()>;

struct device_reading {
  point Point;                        // stamped with the time after the last read
  poll_step Step = poll_step::go_on;  // stop when a miss handler asked for it
};

// Sends the plan's requests in order and decodes each answer: a register without a
// format by the quantity table into a 32-bit float times Factor; one with a format, or a
// coil or discrete input (0 or 1), in double precision times its factor. The fields go
// into a point named `name` in register order; then the point is stamped. A group that
// answers "illegal data address" is read one register at a time, then and from then on.
device_reading read_device(modbus::device_link& client, const std::string& name, read_plan& plan,
                           const miss_handler& on_miss, const reading_handler& on_reading = {},
                           const answer_handler& on_answer = {});

// The same for registers with no device-wide settings, each read on its own.
device_reading read_device(modbus::device_link& client, const std::string& name,
                           const std::vector<register_>& registers, const miss_handler& on_miss,
                           const reading_handler& on_reading = {});

}  // namespace fieldpoll::poll
