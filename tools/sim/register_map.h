// The register map of fieldpoll-sim: which registers and bits of the four tables exist,
// how their values are encoded and how they move, read from a JSON file.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/error.h"

namespace fieldpoll::sim {

enum class pattern { constant, counter, ramp, sine };

// The Modbus tables: holding and input registers of 16 bits, coils and discrete inputs of one.
enum class table { holding, input, coil, discrete_input };
inline constexpr std::size_t table_count = 4;

enum class value_format { int16, uint16, int32, uint32, int64, uint64, float32, float64 };

// How the value's big-endian bytes ABCDEFGH are laid into its registers: as they are,
// the registers in reverse order (CDAB), the two bytes of each register swapped (BADC),
// or both (DCBA). 16-bit values know only as they are (AB) and swapped (BA).
enum class byte_order { abcd, cdab, badc, dcba };

// One value of the device, held in one register or bit, or in two or four registers.
struct register_entry {
  std::string Name;  // for the reader of the map only
  sim::table Table = table::holding;
  std::uint16_t Address = 0;
  std::uint16_t Words = 1;  // registers of the value: 1, 2 or 4 (bits: 1)
  // None: 16 bits, or 32 bits high word first, written signed or unsigned.
  std::optional<value_format> Format;
  sim::byte_order ByteOrder = byte_order::abcd;
  sim::pattern Pattern = pattern::constant;
  std::int64_t Value = 0;  // constant of an integer (uint64 above 2^63 as two's complement)
  double Real = 0;         // constant of a float format
  std::int64_t Start = 0;  // counter: the value of the first read
  std::int64_t Step = 1;   // counter: added after every read that covers the value
  double From = 0;         // ramp: from From to To within Period, then again from From
  double To = 0;
  double Offset = 0;  // sine: Offset + Amplitude * sin(2 pi t / Period)
  double Amplitude = 0;
  double Period = 0;  // ramp and sine, in seconds
};

struct register_map {
  std::vector<register_entry> Entries;  // in file order, no two sharing a register
};

// The lowest and highest value a value of `words` registers can be given: 16-bit values
// may be written signed or unsigned, 32-bit values too (negative ones as two's complement).
std::int64_t lowest_value(std::uint16_t words);
std::int64_t highest_value(std::uint16_t words);

// The whole numbers an entry of an integer format holds: its format's range, 0 to 1 for a
// bit, else lowest_value..highest_value of its words.
struct whole_range {
  std::int64_t Low = 0;
  std::uint64_t High = 0;
};
whole_range range_of(const register_entry& entry);

bool is_float(const register_entry& entry);

// Decodes a map file's text: {"registers": [{"address": 0, "pattern": "constant", ...}]}.
// Unknown keys, values out of range and registers claimed twice are errors.
result<register_map> parse_register_map(std::string_view text);

}  // namespace fieldpoll::sim
