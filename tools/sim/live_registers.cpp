/*
 * Answers register reads from a map of patterns. The constructor spreads the entries over a table
 * with one slot per address, and read checks a request against that table before it computes
 * anything. value_bits then gives each covered entry's bits, which read cuts into 16-bit
 * registers. Counters move with the read counts kept here, ramps and sines with the seconds the
 * caller passes.
 */
#include "sim/live_registers.h"

#include <algorithm>
#include <cmath>
#include <numbers>

namespace fieldpoll::sim {
namespace {

// -1 arrives as 64 one bits and leaves as 0xffff for one word or 0xffffffff for two.
std::uint32_t low_bits(std::uint64_t bits, std::uint16_t words) {
  return static_cast<std::uint32_t>(words == 2 ? bits & 0xffffffffu : bits & 0xffffu);
}

std::uint32_t rounded_bits(double v, std::uint16_t words) {
  const double low = static_cast<double>(lowest_value(words));
  const double high = static_cast<double>(highest_value(words));
  // Clamping first keeps the conversion in range, and the signed step is needed because a negative
  // double has no defined conversion to unsigned. For one word 70000.4 gives 65535, and -2.5
  // rounds to -3, which is 0xfffd.
  const auto n = static_cast<std::int64_t>(std::clamp(std::round(v), low, high));
  return low_bits(static_cast<std::uint64_t>(n), words);
}

}  // namespace

std::uint32_t value_bits(const register_entry& entry, double seconds, std::uint64_t reads) {
  switch (entry.Pattern) {
    case pattern::constant:
      return low_bits(static_cast<std::uint64_t>(entry.Value), entry.Words);
    case pattern::counter:
      // Unsigned arithmetic: the counter wraps like a meter's register does.
      return low_bits(static_cast<std::uint64_t>(entry.Start) +
                          static_cast<std::uint64_t>(entry.Step) * reads,
                      entry.Words);
    case pattern::ramp: {
      // The phase starts again at 0 after each period, so the value jumps back to From: from 0 to
      // 100 in 10 seconds, second 13 has phase 0.3 and gives 30. Period must not be 0.
      const double phase = std::fmod(seconds, entry.Period) / entry.Period;
      return rounded_bits(entry.From + (entry.To - entry.From) * phase, entry.Words);
    }
    case pattern::sine:
      return rounded_bits(
          entry.Offset + entry.Amplitude * std::sin(2 * std::numbers::pi * seconds / entry.Period),
          entry.Words);
  }
  return 0;
}

// reads_ takes its size from map_, not from the parameter, which has been moved from by then; this
// relies on map_ being declared first.
live_registers::live_registers(register_map map)
    : map_(std::move(map)), reads_(map_.Entries.size(), 0), owner_(0x10000, -1) {
  for (std::size_t i = 0; i < map_.Entries.size(); ++i) {
    const auto& e = map_.Entries[i];
    // Entries must end within the 0x10000 slots and not overlap, as parse_register_map ensures.
    // The 32-bit index lets an entry at 65535 end at 65536 without wrapping.
    for (std::uint32_t a = e.Address; a < std::uint32_t{e.Address} + e.Words; ++a) {
      owner_[a] = static_cast<int>(i);
    }
    register_count_ += e.Words;
  }
}

std::optional<std::vector<std::uint16_t>> live_registers::read(std::uint16_t address,
                                                               std::uint16_t quantity,
                                                               double seconds) {
  const std::uint32_t end = std::uint32_t{address} + quantity;
  if (end > owner_.size()) return std::nullopt;
  // The whole range is checked before any read count rises, so a refused read leaves the counters
  // as they were.
  for (std::uint32_t a = address; a < end; ++a) {
    if (owner_[a] < 0) return std::nullopt;
  }

  std::vector<std::uint16_t> values;
  values.reserve(quantity);
  int current = -1;
  std::uint32_t bits = 0;
  for (std::uint32_t a = address; a < end; ++a) {
    const int i = owner_[a];
    const auto& e = map_.Entries[static_cast<std::size_t>(i)];
    if (i != current) {  // each value once per read, so both words come from one moment
      bits = value_bits(e, seconds, reads_[static_cast<std::size_t>(i)]);
      ++reads_[static_cast<std::size_t>(i)];
      current = i;
    }
    // The high word comes first: 0x00012345 at address 100 gives 0x0001 there and 0x2345 at 101. A
    // read that starts at 101 gets the low word alone.
    const bool high_word = e.Words == 2 && a == e.Address;
    values.push_back(static_cast<std::uint16_t>(high_word ? bits >> 16 : bits & 0xffffu));
  }
  return values;
}

}  // namespace fieldpoll::sim
