// One device read once into one point: the register loop the collector and the probe share.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "base/error.h"
#include "config/config.h"
#include "modbus/modbus_client.h"
#include "poll/poll_step.h"
#include "store/point.h"

namespace fieldpoll::poll {

// A register that gave no field: its read failed (`ReadFailure` set) or its quantity is
// not one that makes a value (`ReadFailure` null).
struct register_miss {
  const register_& Register;
  const error* ReadFailure;
};

// Told of each miss as it happens; stop ends the reading at once.
using miss_handler = std::function<poll_step(const register_miss&)>;

// Told of each register's integer as read, before it is scaled into its field.
using reading_handler = std::function<void(const register_&, std::int32_t raw)>;

struct device_reading {
  point Point;                        // stamped with the time after the last read
  poll_step Step = poll_step::go_on;  // stop when a miss handler asked for it
};

// Reads every register in order with the low 16 bits of Address and Quantity, decodes and
// scales each answer into a field of a point named `name`, then stamps the point.
device_reading read_device(modbus::device_link& client, const std::string& name,
                           const std::vector<register_>& registers, const miss_handler& on_miss,
                           const reading_handler& on_reading = {});

}  // namespace fieldpoll::poll
