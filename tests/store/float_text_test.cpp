/*
 * Checks the decimal text of numbers in two ways: a table pins exact texts for chosen floats, and
 * a long run of generated bit patterns checks that reading the text back gives the same double.
 */
#include "store/float_text.h"

#include <gtest/gtest.h>

#include <cfloat>
#include <cstdint>
#include <cstdlib>
#include <cstring>

namespace fieldpoll {
namespace {

struct number_case {
  float value;
  const char* text;
};

TEST(NumberText, ShortestDigitsInPositionalNotation) {
  const number_case cases[] = {
      {230.0f, "230"},
      {123.5f, "123.5"},
      {230.1f, "230.10000610351562"},
      {0.1f, "0.10000000149011612"},
      {0.0f, "0"},
      {-0.0f, "-0"},
      {-1.5f, "-1.5"},
      {1e20f, "100000002004087730000"},
      {1e-7f, "0.00000010000000116860974"},
      {16777216.0f, "16777216"},
      {2147483648.0f, "2147483648"},
      {FLT_MAX, "340282346638528860000000000000000000000"},
      {-FLT_MAX, "-340282346638528860000000000000000000000"},
      {1.0f, "1"},
      {0.5f, "0.5"},
      {1234567.875f, "1234567.875"},
      {FLT_TRUE_MIN, "0.000000000000000000000000000000000000000000001401298464324817"},
  };
  // Each float is widened to double first, and the text shows that double: 0.1f gives
  // 0.10000000149011612, not 0.1.
  for (const auto& c : cases) {
    EXPECT_EQ(number_text(static_cast<double>(c.value)), c.text) << "float " << c.value;
  }
}

// Every text reads back to the very same double and never has an exponent.
TEST(NumberText, ReadsBackExactly) {
  std::uint32_t bits = 1;
  for (int i = 0; i < 200000; ++i) {
    // Unsigned arithmetic wraps, so this steps through the same bit patterns on every run, with
    // both signs and widely spread exponents.
    bits = bits * 1664525u + 1013904223u;
    float f;
    std::memcpy(&f, &bits, sizeof f);
    // Infinity minus infinity is NaN, which differs from 0, so the second test drops the
    // infinities.
    if (f != f || f - f != 0.0f) continue;  // NaN or infinite
    const double value = f;
    const std::string text = number_text(value);
    ASSERT_EQ(text.find_first_of("eE+"), std::string::npos) << text;
    ASSERT_EQ(std::strtod(text.c_str(), nullptr), value) << text;
  }
}

}  // namespace
}  // namespace fieldpoll
