// Keys that users expect to work and fieldpoll reads otherwise: slave_address, and a
// register's free-text type naming a number format.
#pragma once

#include <optional>
#include <string>

#include "config/config.h"

namespace fieldpoll::probe {

// "warning: ..." when the device's slave_address is set (not 0) and is not the unit its
// requests go to (unit_id, else 85), with the key that addresses that unit.
std::optional<std::string> slave_address_warning(const device& d);

// "warning: ..." when a register without `format` has a `type` that names a number format
// (uint32, float, int16, ...; letter case aside) other than the one its quantity is read
// as (1: unsigned 16-bit; 2: signed 32-bit, high word first), with the format that reads it
// as named.
std::optional<std::string> register_type_warning(const device& d, const register_& r);

}  // namespace fieldpoll::probe
