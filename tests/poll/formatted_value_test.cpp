/*
 * Checks how register words become a double, for each format and byte order in a table and then
 * for values where a plain comparison or a narrower type would hide a mistake. The table test gets
 * its byte order by passing the order's text through the configuration code, so it covers that
 * parsing together with the conversion. Each row is also read in the other orders of its length,
 * which must give a different number.
 */
#include "poll/formatted_value.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <string>
#include <vector>

#include "config/register_settings.h"

namespace fieldpoll::poll {
namespace {

// Order applies to the whole value: CDAB reverses the words, BADC swaps the two bytes within each
// word, and DCBA does both. For 64-bit formats CDAB therefore reverses all four words rather than
// swapping them in pairs.
struct row {
  value_format Format;
  const char* Order;
  std::vector<std::uint16_t> Words;  // as the device's registers hold them
  // A double, so the 64-bit integer rows expect the value rounded to the nearest double.
  double Number;
};

// Each value's bytes all differ, so that any other order reads another number.
const row rows[] = {
    {value_format::int16, "AB", {0xCFC7}, -12345},
    {value_format::int16, "BA", {0xC7CF}, -12345},
    {value_format::uint16, "AB", {0xB1A2}, 45474},
    {value_format::uint16, "BA", {0xA2B1}, 45474},
    {value_format::int32, "ABCD", {0xF8A4, 0x32EB}, -123456789},
    {value_format::int32, "CDAB", {0x32EB, 0xF8A4}, -123456789},
    {value_format::int32, "BADC", {0xA4F8, 0xEB32}, -123456789},
    {value_format::int32, "DCBA", {0xEB32, 0xA4F8}, -123456789},
    {value_format::uint32, "ABCD", {0xEFCD, 0xAB89}, 4023233417.0},
    {value_format::uint32, "CDAB", {0xAB89, 0xEFCD}, 4023233417.0},
    {value_format::uint32, "BADC", {0xCDEF, 0x89AB}, 4023233417.0},
    {value_format::uint32, "DCBA", {0x89AB, 0xCDEF}, 4023233417.0},
    {value_format::float32, "ABCD", {0x4366, 0x199A}, static_cast<double>(230.1f)},
    {value_format::float32, "CDAB", {0x199A, 0x4366}, static_cast<double>(230.1f)},
    {value_format::float32, "BADC", {0x6643, 0x9A19}, static_cast<double>(230.1f)},
    {value_format::float32, "DCBA", {0x9A19, 0x6643}, static_cast<double>(230.1f)},
    {value_format::int64, "ABCD", {0xEEDD, 0xEF0B, 0x8216, 0x7EEB}, static_cast<double>(-1234567890123456789LL)},
    {value_format::int64, "CDAB", {0x7EEB, 0x8216, 0xEF0B, 0xEEDD}, static_cast<double>(-1234567890123456789LL)},
    {value_format::int64, "BADC", {0xDDEE, 0x0BEF, 0x1682, 0xEB7E}, static_cast<double>(-1234567890123456789LL)},
    {value_format::int64, "DCBA", {0xEB7E, 0x1682, 0x0BEF, 0xDDEE}, static_cast<double>(-1234567890123456789LL)},
    {value_format::uint64, "ABCD", {0xF123, 0x4567, 0x89AB, 0xCDE7}, static_cast<double>(17375808098319191527ULL)},
    {value_format::uint64, "CDAB", {0xCDE7, 0x89AB, 0x4567, 0xF123}, static_cast<double>(17375808098319191527ULL)},
    {value_format::uint64, "BADC", {0x23F1, 0x6745, 0xAB89, 0xE7CD}, static_cast<double>(17375808098319191527ULL)},
    {value_format::uint64, "DCBA", {0xE7CD, 0xAB89, 0x6745, 0x23F1}, static_cast<double>(17375808098319191527ULL)},
    {value_format::float64, "ABCD", {0xC0C8, 0x1CD6, 0xE63C, 0x529F}, -12345.678901234},
    {value_format::float64, "CDAB", {0x529F, 0xE63C, 0x1CD6, 0xC0C8}, -12345.678901234},
    {value_format::float64, "BADC", {0xC8C0, 0xD61C, 0x3CE6, 0x9F52}, -12345.678901234},
    {value_format::float64, "DCBA", {0x9F52, 0x3CE6, 0xD61C, 0xC8C0}, -12345.678901234},
};

const char* format_name(value_format f) {
  // Indexed by the enumerator's value, so the names must stay in the order of value_format.
  constexpr const char* names[] = {"int16", "uint16", "int32", "uint32", "int64", "uint64", "float32", "float64"};
  return names[static_cast<int>(f)];
}

// The order as the configuration names it, through the configuration's own rules.
byte_order order_named(value_format f, const std::string& text) {
  register_ r{"r", "", 0, 1, 1.0f, ""};
  r.Format = format_name(f);
  r.ByteOrder = text;
  const auto s = settings_of(device{}, r);
  // EXPECT rather than ASSERT, since ASSERT needs a function returning void. A rejected order
  // fails the test here, and the fallback below avoids reading an empty result.
  EXPECT_TRUE(s.has_value()) << text;
  return s ? s->Order : byte_order{};
}

TEST(FormattedNumber, EachFormatInEachByteOrder) {
  for (const row& r : rows) {
    const std::string label = std::string(format_name(r.Format)) + " " + r.Order;
    // Stops the test before a row with the wrong number of words reaches the conversion.
    ASSERT_EQ(r.Words.size(), register_count(r.Format)) << label;
    // Exact equality is meant: the float32 rows expect 230.1f widened to double, which loses
    // nothing, and not 230.1.
    EXPECT_EQ(formatted_number(r.Format, order_named(r.Format, r.Order), r.Words), r.Number) << label;
    // No other order gives the number from the same words.
    for (const char* other : {"ABCD", "CDAB", "BADC", "DCBA", "AB", "BA"}) {
      // Skips the row's own order and those of the wrong length: a one-word row is tried with the
      // other two-letter order, a longer row with the other three four-letter ones.
      if (std::string(other) == r.Order || (std::string(other).size() == 2) != (r.Words.size() == 1)) continue;
      // For example, 0xB1A2 is 45474 as AB but 41649 as BA.
      EXPECT_NE(formatted_number(r.Format, order_named(r.Format, other), r.Words), r.Number)
          << label << " as " << other;
    }
  }
}

TEST(FormattedNumber, FloatsKeepTheirSpecialValues) {
  // The default byte_order stands for ABCD here, high word and high byte first.
  const byte_order abcd{};
  // NaN equals nothing, itself included, so EXPECT_EQ could not check it.
  EXPECT_TRUE(std::isnan(formatted_number(value_format::float32, abcd, std::vector<std::uint16_t>{0x7FC0, 0x0000})));
  EXPECT_EQ(formatted_number(value_format::float32, abcd, std::vector<std::uint16_t>{0xFF80, 0x0000}), -INFINITY);
  // Negative zero compares equal to 0.0; the sign bit alone tells them apart.
  EXPECT_TRUE(std::signbit(formatted_number(value_format::float64, abcd, std::vector<std::uint16_t>{0x8000, 0, 0, 0})));
  // Beyond 2^24, where a 32-bit float would round: the integer comes through whole.
  EXPECT_EQ(formatted_number(value_format::int32, abcd, std::vector<std::uint16_t>{0x0100, 0x0001}), 16777217.0);
  // The same word in both formats: the top bit adds 32768 when unsigned and makes the number
  // negative when signed.
  EXPECT_EQ(formatted_number(value_format::uint16, abcd, std::vector<std::uint16_t>{0x8000}), 32768.0);
  EXPECT_EQ(formatted_number(value_format::int16, abcd, std::vector<std::uint16_t>{0x8000}), -32768.0);
}

}  // namespace
}  // namespace fieldpoll::poll
