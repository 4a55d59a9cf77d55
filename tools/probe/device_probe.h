// One device read once, as one pass of fieldpoll reads it, and the line it would send.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "config/config.h"
#include "modbus/modbus_client.h"
#include "store/point.h"

namespace fieldpoll::probe {

struct device_report {
  // For standard output: the line of line protocol, or "# MEASUREMENT: REFUSAL" when the
  // store would refuse the point (MEASUREMENT escaped as in a line); empty when the
  // device could not be connected.
  std::string Line;
  // For standard error, one line each: a failed connect or a failed read.
  std::vector<std::string> Errors;
  // For standard error, one line each: readings the store gets rounded.
  std::vector<std::string> Warnings;
  // Reads that waited out the time limit.
  std::size_t TimedOut = 0;
  // The device answered every register and its point would be sent.
  bool Complete = false;
  // The point as read, stamped; none when the device could not be connected.
  std::optional<point> Point;
};

// Connects with fieldpoll's client and unit identifier, reads every register once with
// the low 16 bits of Address and Quantity, decodes and scales as the poll cycle does,
// stamps the point with the current time and encodes it. Nothing is retried. The
// client's own lines go to `client_lines`.
device_report probe_device(const device& d, const modbus::line_sink& client_lines);

}  // namespace fieldpoll::probe
