// Readings the store gets rounded: every value passes through a 32-bit float, which
// holds whole numbers exactly only up to 2^24.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "config/config.h"

namespace fieldpoll::probe {

// The spacing of 32-bit floats just above `value` in magnitude: the step in which the
// store's values go there.
float float_step_at(float value);

// A warning when the integer read (`raw`) or its scaled value is beyond 2^24 in
// magnitude, saying how coarse the stored steps are there; nothing otherwise.
std::optional<std::string> reading_precision_warning(const device& d, const register_& reg, std::int32_t raw);

}  // namespace fieldpoll::probe
