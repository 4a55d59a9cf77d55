/*
 * Works out what a simulated device answers to a register read at a given time. The constructor
 * turns the map into an index from address to entry for each table; read finds the entries behind
 * the requested addresses, value_bits evaluates their patterns, and register_words cuts the bits
 * into registers. After construction only the read counts change, and they drive the counters.
 */
#include "sim/live_registers.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <numbers>

namespace fieldpoll::sim {
namespace {

unsigned width_of(const register_entry& entry) {
  if (entry.Table == table::coil || entry.Table == table::discrete_input) return 1;
  return 16u * entry.Words;
}

// Shifting a 64-bit value by 64 is undefined, so full width is returned as it is. At width 16, -2
// becomes 0xFFFE.
std::uint64_t low_bits(std::uint64_t bits, unsigned width) {
  return width >= 64 ? bits : bits & ((std::uint64_t{1} << width) - 1);
}

// A whole number near `v` within the entry's range, as its two's complement bits.
std::uint64_t rounded_bits(double v, const register_entry& entry) {
  const whole_range range = range_of(entry);
  const double r = std::round(v);
  std::uint64_t n = 0;
  if (!(r > static_cast<double>(range.Low))) {  // NaN too
    n = static_cast<std::uint64_t>(range.Low);
  } else if (r >= static_cast<double>(range.High)) {
    // The largest int64 becomes 2^63 as a double, so this comparison also keeps the signed cast
    // below from overflowing.
    n = range.High;
  } else if (r >= 0x1p63) {
    n = static_cast<std::uint64_t>(r);
  } else {
    // Negative numbers go through the signed type, since casting a negative double straight to
    // unsigned is undefined. For an int16, -5.4 rounds to -5 and ends as 0xFFFB.
    n = static_cast<std::uint64_t>(static_cast<std::int64_t>(r));
  }
  return low_bits(n, width_of(entry));
}

// A real number as the entry's float format, or rounded for a whole-number format.
std::uint64_t real_bits(double v, const register_entry& entry) {
  if (entry.Format == value_format::float32) return std::bit_cast<std::uint32_t>(static_cast<float>(v));
  if (entry.Format == value_format::float64) return std::bit_cast<std::uint64_t>(v);
  return rounded_bits(v, entry);
}

}  // namespace

std::uint64_t value_bits(const register_entry& entry, double seconds, std::uint64_t reads) {
  switch (entry.Pattern) {
    case pattern::constant:
      if (is_float(entry)) return real_bits(entry.Real, entry);
      return low_bits(static_cast<std::uint64_t>(entry.Value), width_of(entry));
    // In one word, start 65534 and step 1 give 65534, 65535 and 0 for 0, 1 and 2 earlier reads.
    case pattern::counter:
      // Unsigned arithmetic: the counter wraps like a meter's register does.
      return low_bits(static_cast<std::uint64_t>(entry.Start) + static_cast<std::uint64_t>(entry.Step) * reads,
                      width_of(entry));
    case pattern::ramp: {
      // The phase starts again at 0 after each period: from 0 to 100 with period 10, 25 seconds
      // give phase 0.5 and the value 50.
      const double phase = std::fmod(seconds, entry.Period) / entry.Period;
      return real_bits(entry.From + (entry.To - entry.From) * phase, entry);
    }
    case pattern::sine:
      return real_bits(entry.Offset + entry.Amplitude * std::sin(2 * std::numbers::pi * seconds / entry.Period), entry);
  }
  return 0;
}

std::vector<std::uint16_t> register_words(const register_entry& entry, std::uint64_t bits) {
  if (width_of(entry) == 1) return {static_cast<std::uint16_t>(bits & 1u)};
  std::vector<std::uint16_t> words(entry.Words);
  for (std::size_t i = 0; i < words.size(); ++i) {  // high word first
    words[i] = static_cast<std::uint16_t>(bits >> (16 * (words.size() - 1 - i)));
  }
  // 0x11223344 becomes 1122 3344 as abcd, 3344 1122 as cdab, 2211 4433 as badc and 4433 2211 as
  // dcba.
  const bool reversed = entry.ByteOrder == byte_order::cdab || entry.ByteOrder == byte_order::dcba;
  const bool swapped = entry.ByteOrder == byte_order::badc || entry.ByteOrder == byte_order::dcba;
  if (reversed) std::reverse(words.begin(), words.end());
  if (swapped) {
    for (auto& w : words) w = static_cast<std::uint16_t>((w << 8) | (w >> 8));
  }
  return words;
}

// reads_ is sized from map_, not from the moved-from parameter, which relies on map_ being
// declared first. Entries must not overlap and must end within 0x10000, as parse_register_map
// ensures.
live_registers::live_registers(register_map map) : map_(std::move(map)), reads_(map_.Entries.size(), 0) {
  for (auto& o : owner_) o.assign(0x10000, -1);
  for (std::size_t i = 0; i < map_.Entries.size(); ++i) {
    const auto& e = map_.Entries[i];
    auto& owner = owner_[static_cast<std::size_t>(e.Table)];
    for (std::uint32_t a = e.Address; a < std::uint32_t{e.Address} + e.Words; ++a) {
      owner[a] = static_cast<int>(i);
    }
    register_count_ += e.Words;
  }
}

std::optional<std::vector<std::uint16_t>> live_registers::read(std::uint16_t address, std::uint16_t quantity,
                                                               double seconds, sim::table table) {
  const auto& owner = owner_[static_cast<std::size_t>(table)];
  // Added in 32 bits: address 65535 with quantity 2 gives 65537 and is refused, where 16 bits
  // would wrap to 1.
  const std::uint32_t end = std::uint32_t{address} + quantity;
  if (end > owner.size()) return std::nullopt;
  // The whole span is checked before any value is evaluated, so a refused read leaves the counters
  // alone.
  for (std::uint32_t a = address; a < end; ++a) {
    if (owner[a] < 0) return std::nullopt;
  }

  std::vector<std::uint16_t> values;
  values.reserve(quantity);
  int current = -1;
  std::vector<std::uint16_t> words;
  for (std::uint32_t a = address; a < end; ++a) {
    const int i = owner[a];
    const auto& e = map_.Entries[static_cast<std::size_t>(i)];
    if (i != current) {  // each value once per read, so all its words come from one moment
      words = register_words(e, value_bits(e, seconds, reads_[static_cast<std::size_t>(i)]));
      ++reads_[static_cast<std::size_t>(i)];
      current = i;
    }
    // The offset is taken from the entry's own address, so a read may begin in the middle of a
    // value.
    values.push_back(words[a - e.Address]);
  }
  return values;
}

}  // namespace fieldpoll::sim
