// The register map of fieldpoll-sim: which holding registers exist and how their values
// move, read from a JSON file.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "base/error.h"

namespace fieldpoll::sim {

enum class pattern { constant, counter, ramp, sine };

// One value of the device, held in one register or in two (high word first).
struct register_entry {
  std::string Name;  // for the reader of the map only
  std::uint16_t Address = 0;
  std::uint16_t Words = 1;  // 1: 16 bits; 2: 32-bit signed, high word at Address
  sim::pattern Pattern = pattern::constant;
  std::int64_t Value = 0;   // constant
  std::int64_t Start = 0;   // counter: the value of the first read
  std::int64_t Step = 1;    // counter: added after every read that covers the value
  double From = 0;          // ramp: from From to To within Period, then again from From
  double To = 0;
  double Offset = 0;        // sine: Offset + Amplitude * sin(2 pi t / Period)
  double Amplitude = 0;
  double Period = 0;        // ramp and sine, in seconds
};

struct register_map {
  std::vector<register_entry> Entries;  // in file order, no two sharing a register
};

// The lowest and highest value a value of `words` registers can be given: 16-bit values
// may be written signed or unsigned, 32-bit values too (negative ones as two's complement).
std::int64_t lowest_value(std::uint16_t words);
std::int64_t highest_value(std::uint16_t words);

// Decodes a map file's text: {"registers": [{"address": 0, "pattern": "constant", ...}]}.
// Unknown keys, values out of range and registers claimed twice are errors.
result<register_map> parse_register_map(std::string_view text);

}  // namespace fieldpoll::sim
