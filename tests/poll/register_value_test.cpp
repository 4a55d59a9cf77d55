/*
 * Checks how raw registers become an integer and then a scaled float, including rounding, signed
 * zero and overflow.
 */
#include "poll/register_value.h"

#include <gtest/gtest.h>

#include <cmath>

namespace fieldpoll {
namespace {

using poll::combine_registers;
using poll::scale_reading;

// One register is unsigned, so 0xFFFE is 65534; two form a signed 32-bit number, high word first,
// so 0x0001 0x86A0 is 65536 + 34464 = 100000.
struct decoding_case {
  std::int64_t quantity;
  std::vector<std::uint16_t> values;
  float factor;
  std::int32_t raw;
  double exact;  // the field value, exactly
};

TEST(RegisterValue, DecodesAndScalesLikeTheCollectorPromises) {
  const decoding_case cases[] = {
      {1, {0xFFFE}, 0.1f, 65534, 6553.39990234375},
      {1, {0x8000}, 1.0f, 32768, 32768.0},
      {1, {0x04D2}, 0.1f, 1234, 123.40000152587890625},
      {2, {0xFFFF, 0xFFFE}, 0.1f, -2, -0.20000000298023223876953125},
      {2, {0x0001, 0x86A0}, 0.01f, 100000, 1000.0},
      {2, {0x0100, 0x0001}, 1.0f, 16777217, 16777216.0},
      {2, {0x8000, 0x0000}, 1.0f, -2147483648, -2147483648.0},
      {2, {0x7FFF, 0xFFFF}, 1.0f, 2147483647, 2147483648.0},
  };
  for (const auto& c : cases) {
    const auto raw = combine_registers(c.quantity, c.values);
    ASSERT_TRUE(raw.has_value()) << c.quantity;
    EXPECT_EQ(*raw, c.raw);
    // Widening to double is exact, so the float's own rounding shows: 16777217 needs 25 bits and
    // becomes 16777216.
    EXPECT_EQ(static_cast<double>(scale_reading(*raw, c.factor)), c.exact) << c.raw;
  }
}

TEST(RegisterValue, ZeroTimesNegativeFactorIsNegativeZero) {
  const float v = scale_reading(0, -1.0f);
  EXPECT_EQ(v, 0.0f);
  // Negative zero compares equal to zero, so only the sign bit tells them apart.
  EXPECT_TRUE(std::signbit(v));
}

TEST(RegisterValue, OnlyConfiguredQuantitiesOneAndTwoAreSupported) {
  // 65537 reads one register on the wire but is still not a supported quantity.
  for (const std::int64_t q : {0LL, 3LL, 125LL, 65537LL, 65538LL, -1LL}) {
    // Trying both one and two values shows that the quantity itself is refused, not a mismatch in
    // length.
    EXPECT_FALSE(combine_registers(q, {1}).has_value()) << q;
    EXPECT_FALSE(combine_registers(q, {1, 2}).has_value()) << q;
  }
}

TEST(RegisterValue, HugeFactorOverflowsToInfinity) {
  // The product, about 6.6e38, is beyond the largest float, about 3.4e38.
  EXPECT_TRUE(std::isinf(scale_reading(65535, 1e34f)));
}

}  // namespace
}  // namespace fieldpoll
