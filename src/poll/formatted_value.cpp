/*
 * Joins a value's 16-bit registers into one integer, first word highest, then reads those bits as
 * the configured format.
 */
#include "poll/formatted_value.h"

#include <bit>
#include <cstddef>

namespace fieldpoll::poll {

std::uint64_t ordered_bits(byte_order order, std::span<const std::uint16_t> values) {
  const std::size_t count = values.size();
  std::uint64_t bits = 0;
  for (std::size_t i = 0; i < count; ++i) {
    // For CDAB, {0x0000, 0x41C8} is taken from the back: 0x41C8, then 0x0000, giving 0x41C80000,
    // which float32 reads as 25.0.
    std::uint16_t w = values[order.ReverseRegisters ? count - 1 - i : i];
    if (order.SwapBytes) w = static_cast<std::uint16_t>((w << 8) | (w >> 8));
    bits = (bits << 16) | w;
  }
  return bits;
}

double formatted_number(value_format format, byte_order order, std::span<const std::uint16_t> values) {
  // `values` must hold at least register_count(format) registers; extra ones are ignored.
  const std::uint64_t bits = ordered_bits(order, values.first(register_count(format)));
  switch (format) {
    // The cast to the signed width restores the sign: 0xFFFF becomes -1.
    case value_format::int16: return static_cast<std::int16_t>(bits);
    case value_format::uint16: return static_cast<double>(bits);
    case value_format::int32: return static_cast<std::int32_t>(bits);
    case value_format::uint32: return static_cast<double>(bits);
    case value_format::float32: return std::bit_cast<float>(static_cast<std::uint32_t>(bits));
    // Beyond 2^53 a double cannot hold every integer, so large 64-bit values are rounded.
    case value_format::int64: return static_cast<double>(static_cast<std::int64_t>(bits));
    case value_format::uint64: return static_cast<double>(bits);
    case value_format::float64: return std::bit_cast<double>(bits);
  }
  return 0.0;
}

}  // namespace fieldpoll::poll
