// How the registers of a value with a configured format become its number, in double
// precision: the other decoding beside register_value.h, chosen per register.
#pragma once

#include <cstdint>
#include <span>

#include "config/register_settings.h"

namespace fieldpoll::poll {

// The bits of `values` (at most four registers) high word first, after undoing `order`:
// words in reverse for CDAB, each word's bytes swapped for BADC, both for DCBA.
std::uint64_t ordered_bits(byte_order order, std::span<const std::uint16_t> values);

// The number `values` stand for: register_count(format) registers as read, their bytes
// put in order by `order`, then taken as the format's integer or IEEE float.
double formatted_number(value_format format, byte_order order, std::span<const std::uint16_t> values);

}  // namespace fieldpoll::poll
