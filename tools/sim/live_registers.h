// The current register values of fieldpoll-sim: the map's patterns evaluated at a time.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <vector>

#include "sim/register_map.h"

namespace fieldpoll::sim {

// The bits a value of `entry` holds `seconds` after start, after `reads` earlier reads
// of it: the low 16, 32 or 64 bits of the two's complement (one bit for coils and
// discrete inputs), or the IEEE 754 bits of a float format. Whole-number ramps and sines
// are rounded to the nearest whole number and held within the entry's range; a counter
// wraps around.
std::uint64_t value_bits(const register_entry& entry, double seconds, std::uint64_t reads);

// The registers of a value's bits, first register first, in the entry's byte order.
std::vector<std::uint16_t> register_words(const register_entry& entry, std::uint64_t bits);

class live_registers {
 public:
  explicit live_registers(register_map map);

  std::size_t value_count() const { return map_.Entries.size(); }
  std::size_t register_count() const { return register_count_; }  // bits included

  // The values of `quantity` registers (or bits, 0 or 1) of `table` from `address` at
  // `seconds` after start, or nullopt when any of them is not in the map. A read raises
  // the read count of every value it covers, whole or in part; a refused read changes
  // nothing.
  std::optional<std::vector<std::uint16_t>> read(std::uint16_t address, std::uint16_t quantity, double seconds,
                                                 sim::table table = table::holding);

 private:
  register_map map_;
  std::vector<std::uint64_t> reads_;                 // per entry
  std::array<std::vector<int>, table_count> owner_;  // per table and register: entry, -1 unmapped
  std::size_t register_count_ = 0;
};

}  // namespace fieldpoll::sim
