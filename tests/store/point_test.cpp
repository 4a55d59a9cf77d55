/*
 * Checks how a point is put together before it is encoded: measurement, fields in order of first
 * insertion, and an optional time.
 */
#include "store/point.h"

#include <gtest/gtest.h>

namespace fieldpoll {
namespace {

TEST(Point, StartsWithoutFieldsAndTime) {
  const point p = make_point("Heat Pump");
  EXPECT_EQ(p.Measurement, "Heat Pump");
  EXPECT_TRUE(p.Fields.empty());
  EXPECT_FALSE(p.TimeNs.has_value());
}

TEST(Point, SameNameReplacesInPlaceAndOrderIsFirstInsertion) {
  point p = make_point("m");
  add_field(p, "voltage", 1.0f);
  add_field(p, "current", 2.0f);
  add_field(p, "voltage", 3.0f);
  // Differs from "voltage" in case alone, so it becomes a third field.
  add_field(p, "Voltage", 4.0f);  // names compare byte for byte
  ASSERT_EQ(p.Fields.size(), 3u);
  EXPECT_EQ(p.Fields[0].Name, "voltage");
  EXPECT_EQ(p.Fields[0].Value, 3.0);
  EXPECT_EQ(p.Fields[1].Name, "current");
  EXPECT_EQ(p.Fields[2].Name, "Voltage");
}

TEST(Point, HoldsTheExactValueOfTheFloat) {
  point p = make_point("m");
  add_field(p, "x", 0.1f);
  // Widening a float to double is exact, so the value is that of 0.1f, about 0.1000000015, and not
  // the double closest to 0.1.
  EXPECT_EQ(p.Fields[0].Value, static_cast<double>(0.1f));
  EXPECT_NE(p.Fields[0].Value, 0.1);
}

TEST(Point, TimeIsNanosecondsSinceTheEpoch) {
  point p = make_point("m");
  const std::chrono::system_clock::time_point t{std::chrono::duration_cast<std::chrono::system_clock::duration>(
      std::chrono::nanoseconds(1700000000123456789))};
  set_point_time(p, t);
  // Computed from t and not from the literal, because a system clock coarser than nanoseconds has
  // already dropped the last digits.
  const auto expected = std::chrono::duration_cast<std::chrono::nanoseconds>(t.time_since_epoch()).count();
  EXPECT_EQ(p.TimeNs, expected);
  set_point_time(p, std::int64_t{1700000000123456789});
  EXPECT_EQ(p.TimeNs, 1700000000123456789);
}

}  // namespace
}  // namespace fieldpoll
