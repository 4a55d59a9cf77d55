// The requests one pass sends to a device: one per register, or, with group_reads, one
// per run of adjacent registers of a table. Made once at set-up.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "config/config.h"
#include "config/register_settings.h"

namespace fieldpoll::poll {

struct planned_request {
  std::uint8_t Function = 0;  // modbus_frame.h's read functions
  std::uint16_t Address = 0;
  std::uint16_t Quantity = 0;        // registers or bits
  std::vector<std::size_t> Members;  // the registers it answers, in configuration order
  bool ReadSingly = false;           // a group that answered "illegal data address"
};

struct read_plan {
  std::vector<register_> Registers;         // in configuration order
  std::vector<register_settings> Settings;  // one per register
  std::vector<planned_request> Requests;    // in the order they go out
};

// The function code that reads `table`.
std::uint8_t function_of(register_table table);

// What one register asks for on its own: the low 16 bits of Address; a format's register
// count, one bit for a coil or discrete input, else the low 16 bits of Quantity.
planned_request single_request(const register_& r, const register_settings& s, std::size_t index);

// The plan of the device's registers whose settings are in range. With group_reads, the
// registers of a table whose spans touch or overlap share a request of at most 125
// registers (2000 bits); a request goes out in the place of its first register.
read_plan plan_reads(const device& d);

}  // namespace fieldpoll::poll
