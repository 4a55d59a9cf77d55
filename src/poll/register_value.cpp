#include "poll/register_value.h"

namespace fieldpoll::poll {

std::optional<std::int32_t> combine_registers(std::int64_t quantity, const std::vector<std::uint16_t>& values) {
  if (quantity == 1 && values.size() == 1) return static_cast<std::int32_t>(values[0]);
  if (quantity == 2 && values.size() == 2) {
    const std::uint32_t word = (std::uint32_t{values[0]} << 16) | values[1];
    return static_cast<std::int32_t>(word);  // two's complement, defined since C++20
  }
  return std::nullopt;
}

float scale_reading(std::int32_t raw, float factor) {
  // Kept as two float steps: widening to double first would round differently.
  const float as_float = static_cast<float>(raw);
  return as_float * factor;
}

}  // namespace fieldpoll::poll
