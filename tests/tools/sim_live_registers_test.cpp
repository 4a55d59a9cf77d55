/*
 * Checks how the simulator turns a register entry into what a client reads, in three stages:
 * value_bits works out the number for a moment and a read count, register_words splits it into
 * 16-bit words in the entry's byte order, and live_registers answers range reads over a whole map.
 * The first two get time and count as arguments, so their results are exact and need no clock.
 * live_registers keeps the read counts itself, so in the counter tests the order of the reads
 * matters.
 */
#include "sim/live_registers.h"

#include <gtest/gtest.h>

#include <vector>

namespace fieldpoll::sim {
namespace {

// `value` is 64 bits wide so that the same helper can hold negative numbers and the full 32-bit
// range.
register_entry constant(std::uint16_t address, std::int64_t value, std::uint16_t words = 1) {
  register_entry e;
  e.Address = address;
  e.Words = words;
  e.Pattern = pattern::constant;
  e.Value = value;
  return e;
}
// No address is set: BothWordsOfACounterComeFromOneCount reads at 0 and so relies on that being
// the default.
register_entry counter(std::int64_t start, std::int64_t step, std::uint16_t words = 1) {
  register_entry e;
  e.Words = words;
  e.Pattern = pattern::counter;
  e.Start = start;
  e.Step = step;
  return e;
}
// Runs in a line from `from` to `to` within `period` seconds and then starts again; `to` may be
// the lower one.
register_entry ramp(double from, double to, double period, std::uint16_t words = 1) {
  register_entry e;
  e.Words = words;
  e.Pattern = pattern::ramp;
  e.From = from;
  e.To = to;
  e.Period = period;
  return e;
}
// Swings by `amplitude` around `offset`, with the top at a quarter of `period` and the bottom at
// three quarters.
register_entry sine(double offset, double amplitude, double period, std::uint16_t words = 1) {
  register_entry e;
  e.Words = words;
  e.Pattern = pattern::sine;
  e.Offset = offset;
  e.Amplitude = amplitude;
  e.Period = period;
  return e;
}

// Ramp and sine follow `seconds`, counters follow `reads`; several rows set the other argument to
// a non-zero value to show that it has no effect.
TEST(SimValueBits, EachPatternGivesItsValueAtATime) {
  struct value_case {
    const char* what;
    register_entry entry;
    double seconds;
    std::uint64_t reads;
    std::uint32_t bits;
  };
  // Counters wrap while sines are held at the limit. A counter at its fourth read has 3 reads
  // behind it: 10 + 3 * 5 = 25. The ramp at 12 s is 2 s into its second round, so 20. A 16-bit
  // entry without a format takes signed and unsigned values alike, so its sine is held between
  // -32768 (0x8000) and 65535.
  const value_case cases[] = {
      {"unsigned 16 bits", constant(0, 65534), 0, 0, 0xfffe},
      {"negative 16 bits as two's complement", constant(0, -2), 0, 0, 0xfffe},
      {"negative 32 bits", constant(0, -2, 2), 0, 0, 0xfffffffe},
      {"32 bits beyond a float's precision", constant(0, 16777217, 2), 0, 0, 0x01000001},
      {"32-bit lowest", constant(0, -2147483648LL, 2), 0, 0, 0x80000000},
      {"counter, first read", counter(10, 5), 100, 0, 10},
      {"counter, fourth read", counter(10, 5), 0, 3, 25},
      {"counter wraps in 16 bits", counter(65535, 1), 0, 1, 0},
      {"counter wraps in 32 bits", counter(-1, 1, 2), 0, 1, 0},
      {"counter counting down", counter(0, -1, 2), 0, 1, 0xffffffff},
      {"ramp start", ramp(0, 100, 10), 0, 0, 0},
      {"ramp quarter", ramp(0, 100, 10), 2.5, 7, 25},
      {"ramp rounds to nearest", ramp(0, 100, 10), 9.99, 0, 100},
      {"ramp starts again", ramp(0, 100, 10), 12, 0, 20},
      {"ramp downwards", ramp(100, 0, 10), 2, 0, 80},
      {"ramp of negatives", ramp(-10, -30, 4), 1, 0, 0xfff1},  // -15
      {"sine at zero", sine(100, 50, 4), 0, 0, 100},
      {"sine at its top", sine(100, 50, 4), 1, 0, 150},
      {"sine half way", sine(100, 50, 4), 2, 0, 100},
      {"sine at its bottom", sine(100, 50, 4), 3, 0, 50},
      {"sine held at the highest 16-bit value", sine(0, 100000, 4), 1, 0, 65535},
      {"sine held at the lowest 16-bit value", sine(0, 100000, 4), 3, 0, 0x8000},
      {"negative sine in 32 bits", sine(-70000, 10, 4, 2), 2, 0, 0xfffeee90},
  };
  for (const auto& c : cases) {
    // The expected bits are widened with zeros, so a negative 16-bit value must come back as
    // 0xfffe, without sign bits above its own width.
    EXPECT_EQ(value_bits(c.entry, c.seconds, c.reads), c.bits) << c.what;
  }
}

// The word count follows from the format: 1 for 16 bits, 2 for 32, 4 for 64. Integer formats take
// their number from `value`, float formats from `real`. Tests that need another pattern set it on
// the result.
register_entry formatted(value_format format, byte_order order, std::int64_t value, double real = 0) {
  register_entry e;
  e.Format = format;
  e.ByteOrder = order;
  e.Words = format == value_format::int16 || format == value_format::uint16 ? 1
            : format == value_format::int32 || format == value_format::uint32 || format == value_format::float32
                ? 2
                : 4;
  e.Value = value;
  e.Real = real;
  return e;
}

// Every byte of each value differs from the others, so any wrong order gives other words.
TEST(SimRegisterWords, EachFormatInEachByteOrder) {
  using v = value_format;
  using o = byte_order;
  using words = std::vector<std::uint16_t>;
  struct words_case {
    register_entry entry;
    words want;
  };
  // abcd sends the value as it is, cdab reverses the order of the registers, badc swaps the two
  // bytes inside each register, and dcba does both. For 0x89abcdef, badc gives ab89 efcd and dcba
  // gives efcd ab89.
  const words_case cases[] = {
      {formatted(v::int16, o::abcd, -2), {0xfffe}},
      {formatted(v::uint16, o::badc, 0x1234), {0x3412}},
      {formatted(v::int32, o::abcd, -123456789), {0xf8a4, 0x32eb}},
      {formatted(v::int32, o::cdab, -123456789), {0x32eb, 0xf8a4}},
      {formatted(v::uint32, o::badc, 0x89abcdef), {0xab89, 0xefcd}},
      {formatted(v::uint32, o::dcba, 0x89abcdef), {0xefcd, 0xab89}},
      {formatted(v::float32, o::abcd, 0, 230.5), {0x4366, 0x8000}},  // 0x43668000
      {formatted(v::float32, o::cdab, 0, 230.5), {0x8000, 0x4366}},
      {formatted(v::float32, o::badc, 0, -1.5e-3), {0xc4ba, 0xa69b}},  // 0xbac49ba6
      {formatted(v::float32, o::dcba, 0, -1.5e-3), {0xa69b, 0xc4ba}},
      {formatted(v::int64, o::abcd, 0x0102030405060708), {0x0102, 0x0304, 0x0506, 0x0708}},
      {formatted(v::int64, o::cdab, 0x0102030405060708), {0x0708, 0x0506, 0x0304, 0x0102}},
      {formatted(v::uint64, o::badc, -2), {0xffff, 0xffff, 0xffff, 0xfeff}},
      {formatted(v::uint64, o::dcba, 0x0102030405060708), {0x0807, 0x0605, 0x0403, 0x0201}},
      {formatted(v::float64, o::abcd, 0, 12345.678), {0x40c8, 0x1cd6, 0xc8b4, 0x3958}},  // 0x40c81cd6c8b43958
      {formatted(v::float64, o::cdab, 0, 12345.678), {0x3958, 0xc8b4, 0x1cd6, 0x40c8}},
      {formatted(v::float64, o::badc, 0, 12345.678), {0xc840, 0xd61c, 0xb4c8, 0x5839}},
      {formatted(v::float64, o::dcba, 0, 12345.678), {0x5839, 0xb4c8, 0xd61c, 0xc840}},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(register_words(c.entry, value_bits(c.entry, 0, 0)), c.want)
        << "format " << static_cast<int>(*c.entry.Format) << " order " << static_cast<int>(c.entry.ByteOrder);
  }
}

TEST(SimValueBits, FormatsHoldTheirRangeAndFloatsAreNotRounded) {
  // The amplitude lies far beyond 64 bits, so top and bottom must be held at the signed limits;
  // converting such a double to an integer directly would be undefined.
  auto sine64 = formatted(value_format::int64, byte_order::abcd, 0);
  sine64.Pattern = pattern::sine;
  sine64.Amplitude = 1e30;
  sine64.Period = 4;
  EXPECT_EQ(value_bits(sine64, 1, 0), 0x7fffffffffffffffu);
  EXPECT_EQ(value_bits(sine64, 3, 0), 0x8000000000000000u);
  // Starts below the unsigned range, so the first value is held at 0. Near 2^64 doubles are 2048
  // apart, which swallows the -10 and leaves exactly three quarters of 2^64.
  auto ramp_u64 = formatted(value_format::uint64, byte_order::abcd, 0);
  ramp_u64.Pattern = pattern::ramp;
  ramp_u64.From = -10;
  ramp_u64.To = 0x1p64;
  ramp_u64.Period = 4;
  EXPECT_EQ(value_bits(ramp_u64, 0, 0), 0u);
  EXPECT_EQ(value_bits(ramp_u64, 3, 0), 0xc000000000000000u);  // 3/4 of the way, in a double
  auto ramp_f32 = formatted(value_format::float32, byte_order::abcd, 0);
  ramp_f32.Pattern = pattern::ramp;
  ramp_f32.From = 0;
  ramp_f32.To = 1;
  ramp_f32.Period = 4;
  EXPECT_EQ(value_bits(ramp_f32, 1, 0), 0x3e800000u);  // 0.25, not rounded to 0
  // Step is not set, so the expected result relies on a default step of 1.
  auto count64 = formatted(value_format::uint64, byte_order::abcd, 0);
  count64.Pattern = pattern::counter;
  count64.Start = 0x00000000ffffffff;
  EXPECT_EQ(value_bits(count64, 0, 1), 0x0000000100000000u);  // no wrap at 32 bits
}

TEST(SimLiveRegisters, TwoRegisterValuesComeHighWordFirst) {
  register_map map;
  map.Entries = {constant(10, 0x00010002, 2), constant(12, -2, 2)};
  live_registers regs(std::move(map));
  EXPECT_EQ(regs.read(10, 4, 0), (std::vector<std::uint16_t>{0x0001, 0x0002, 0xffff, 0xfffe}));
  // A client may read half of a value: the word it gets depends on the address, not on where the
  // read starts.
  EXPECT_EQ(regs.read(10, 1, 0), (std::vector<std::uint16_t>{0x0001}));
  EXPECT_EQ(regs.read(11, 1, 0), (std::vector<std::uint16_t>{0x0002}));
  // Registers are counted by words, values by entries: two entries of two words each.
  EXPECT_EQ(regs.register_count(), 4u);
  EXPECT_EQ(regs.value_count(), 2u);
}

TEST(SimLiveRegisters, RefusesAnyRangeWithAnUnmappedRegister) {
  register_map map;
  // 65535 is the last address there is, so a range check that computes the end in 16 bits would
  // wrap to 0 here.
  map.Entries = {constant(10, 1, 2), constant(65535, 7)};
  live_registers regs(std::move(map));
  // Register 10 is mapped but 9 is not, and a partly mapped range is refused whole, without a
  // partial answer.
  EXPECT_FALSE(regs.read(9, 2, 0));
  EXPECT_FALSE(regs.read(12, 1, 0));
  EXPECT_FALSE(regs.read(10, 3, 0));
  EXPECT_FALSE(regs.read(0, 1, 0));
  EXPECT_EQ(regs.read(65535, 1, 0), (std::vector<std::uint16_t>{7}));
}

// The state under test lasts across the reads, so their order is part of the test: 100, 102, 104.
TEST(SimLiveRegisters, CounterStepsOncePerReadThatCoversIt) {
  register_map map;
  map.Entries = {counter(100, 2, 2)};
  map.Entries[0].Address = 0;
  live_registers regs(std::move(map));
  EXPECT_FALSE(regs.read(0, 3, 0));  // refused: counts nothing
  EXPECT_EQ(regs.read(0, 2, 0), (std::vector<std::uint16_t>{0, 100}));
  EXPECT_EQ(regs.read(1, 1, 0), (std::vector<std::uint16_t>{102}));  // the low word alone counts too
  EXPECT_EQ(regs.read(0, 2, 0), (std::vector<std::uint16_t>{0, 104}));
}

TEST(SimLiveRegisters, BothWordsOfACounterComeFromOneCount) {
  register_map map;
  map.Entries = {counter(0xffff, 1, 2)};
  live_registers regs(std::move(map));
  EXPECT_EQ(regs.read(0, 2, 0), (std::vector<std::uint16_t>{0x0000, 0xffff}));
  // The carry from 0xffff to 0x10000 changes both words. If each word took its own count, a read
  // could mix the two values, such as an old high word 0 with a new low word 0.
  EXPECT_EQ(regs.read(0, 2, 0), (std::vector<std::uint16_t>{0x0001, 0x0000}));
}

}  // namespace
}  // namespace fieldpoll::sim
