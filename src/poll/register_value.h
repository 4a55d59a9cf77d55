// How the 16-bit values of one register read become the scaled reading of a field.
#pragma once

#include <cstdint>
#include <optional>
#include <vector>

namespace fieldpoll::poll {

// The integer that `values` stand for under the configured quantity: one register is
// unsigned, two are a signed 32-bit word, high half first. Any other quantity is not
// supported and gives nothing. Decided on the configured value, not its low 16 bits.
std::optional<std::int32_t> combine_registers(std::int64_t quantity, const std::vector<std::uint16_t>& values);

// The field value: the integer rounded to a float, times the factor in float arithmetic.
float scale_reading(std::int32_t raw, float factor);

}  // namespace fieldpoll::poll
