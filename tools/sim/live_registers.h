// The current register values of fieldpoll-sim: the map's patterns evaluated at a time.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <vector>

#include "sim/register_map.h"

namespace fieldpoll::sim {

// The bits a value of `entry` holds `seconds` after start, after `reads` earlier reads
// of it: the low 16 bits (one word) or 32 bits (two words) of the two's complement.
// Ramp and sine values are rounded to the nearest whole number and held within
// lowest_value..highest_value; a counter wraps around.
std::uint32_t value_bits(const register_entry& entry, double seconds, std::uint64_t reads);

class live_registers {
 public:
  explicit live_registers(register_map map);

  std::size_t value_count() const { return map_.Entries.size(); }
  std::size_t register_count() const { return register_count_; }

  // The values of `quantity` registers from `address` at `seconds` after start, or
  // nullopt when any of them is not in the map. A read raises the read count of every
  // value it covers, whole or in part; a refused read changes nothing.
  std::optional<std::vector<std::uint16_t>> read(std::uint16_t address, std::uint16_t quantity,
                                                 double seconds);

 private:
  register_map map_;
  std::vector<std::uint64_t> reads_;  // per entry
  std::vector<int> owner_;            // per register: entry index, -1 when unmapped
  std::size_t register_count_ = 0;
};

}  // namespace fieldpoll::sim
