/*
 * Checks how encode_line turns a point into one line of text, or refuses it with a failure. Each
 * test is a table: a row becomes a point through make_point, add_field and set_point_time, is
 * encoded, and is compared byte for byte with the whole expected line or with the refusal's text.
 * The first table covers names, field order, escapes, times and refusals; the second covers the
 * tags that stand between the measurement and the fields.
 */
#include "store/line_protocol.h"

#include <gtest/gtest.h>

#include <limits>
#include <map>
#include <utility>
#include <vector>

namespace fieldpoll {
namespace {

constexpr float nan_value = std::numeric_limits<float>::quiet_NaN();
constexpr float inf_value = std::numeric_limits<float>::infinity();

struct line_case {
  const char* what;
  std::string measurement;
  // Pairs in a vector keep the order and the repeated names, which a map would lose and some rows
  // depend on.
  std::vector<std::pair<std::string, float>> fields;
  std::optional<std::int64_t> time;
  std::string expected;  // the line, or the refusal's text
  bool refused = false;
};

point build(const line_case& c) {
  point p = make_point(c.measurement);
  for (const auto& [name, value] : c.fields) add_field(p, name, value);
  // Tests whether a time is present, not its value, so a row with time 0 still gets a time part.
  if (c.time) set_point_time(p, *c.time);
  return p;
}

TEST(EncodeLine, Lines) {
  const std::int64_t t = 1700000000123456789;
  // 230.1f is not exactly 230.1: as a double it prints as 230.10000610351562. An equals sign is
  // escaped in a field name but not in a measurement. The key rows turn on the escaped form: two
  // bytes starting with a backslash are refused, so a space, which becomes backslash and space,
  // fails like a backslash followed by a, while a lone backslash or three bytes pass.
  const line_case cases[] = {
      {"worked example", "Heat Pump", {{"power", 123.5f}, {"voltage", 230.1f}}, t,
       "Heat\\ Pump power=123.5,voltage=230.10000610351562 1700000000123456789\n"},
      {"fields keep insertion order", "m", {{"voltage", 1.0f}, {"current", 2.0f}}, t,
       "m voltage=1,current=2 1700000000123456789\n"},
      {"duplicate name: first place, last value", "m", {{"a", 1.0f}, {"b", 2.0f}, {"a", 3.0f}}, t,
       "m a=3,b=2 1700000000123456789\n"},
      {"measurement escapes", std::string("a b,c=d\te\nf\fg\rh"), {{"x", 1.0f}}, t,
       "a\\ b\\,c=d\\te\\nf\\fg\\rh x=1 1700000000123456789\n"},
      {"field name escapes", "m", {{std::string("a b,c=d\te\nf\fg\rh"), 1.0f}}, t,
       "m a\\ b\\,c\\=d\\te\\nf\\fg\\rh=1 1700000000123456789\n"},
      {"backslash, quote and non-ASCII unchanged", "\\\"\xc3\xa9", {{"\\\"\xc3\xa9", 1.0f}}, t,
       "\\\"\xc3\xa9 \\\"\xc3\xa9=1 1700000000123456789\n"},
      {"a lone backslash is a valid key", "m", {{"\\", 1.0f}}, t, "m \\=1 1700000000123456789\n"},
      {"three bytes are accepted, a trailing backslash too", "m", {{"ab\\", 1.0f}}, t,
       "m ab\\=1 1700000000123456789\n"},
      {"negative zero", "m", {{"x", -0.0f}}, t, "m x=-0 1700000000123456789\n"},
      {"no time stamp, no time part", "m", {{"x", 1.0f}}, std::nullopt, "m x=1\n"},
      {"time zero is still a time", "m", {{"x", 1.0f}}, 0, "m x=1 0\n"},

      {"empty measurement", "", {{"x", 1.0f}}, t, "invalid name", true},
      {"empty measurement wins over bad fields", "", {{"", nan_value}}, t, "invalid name", true},
      {"empty measurement wins over no fields", "", {}, t, "invalid name", true},
      {"no fields", "m", {}, t, "no serializable fields", true},
      {"empty field key", "m", {{"", 1.0f}}, t, "invalid field key", true},
      {"key escaping to backslash space", "m", {{" ", 1.0f}}, t, "invalid field key", true},
      {"key escaping to backslash equals", "m", {{"=", 1.0f}}, t, "invalid field key", true},
      {"two bytes starting with a backslash", "m", {{"\\a", 1.0f}}, t, "invalid field key", true},
      {"NaN", "m", {{"x", nan_value}}, t, "is NaN", true},
      {"Inf", "m", {{"x", inf_value}}, t, "is Inf", true},
      {"-Inf", "m", {{"x", -inf_value}}, t, "is Inf", true},
      {"key checked before value", "m", {{"", nan_value}}, t, "invalid field key", true},
      {"first bad field decides", "m", {{"ok", 1.0f}, {"x", inf_value}, {"y", nan_value}}, t, "is Inf", true},
      {"a bad field refuses the finite ones too", "m", {{"a", 1.0f}, {"b", nan_value}}, t, "is NaN", true},
  };
  for (const auto& c : cases) {
    const auto line = encode_line(build(c));
    if (c.refused) {
      // Stops the test here, because the next lines read a failure that exists only when the line
      // was refused.
      ASSERT_FALSE(line.ok()) << c.what;
      EXPECT_EQ(line.failure().text(), c.expected) << c.what;
      EXPECT_EQ(line.failure().kind(), error_kind::refused_point) << c.what;
    } else {
      // The streamed failure text is evaluated only when the assertion fails, so a good line is
      // never asked for its failure.
      ASSERT_TRUE(line.ok()) << c.what << ": " << line.failure().text();
      EXPECT_EQ(line.value(), c.expected) << c.what;
    }
  }
}

TEST(EncodeLine, TagsFollowTheMeasurementSortedAndEscaped) {
  struct tag_case {
    const char* what;
    std::map<std::string, std::string> tags;
    std::string expected;
  };
  // Bytes compare as unsigned: R (0x52) comes before s, and 0xc3 comes after z. Unlike in a
  // measurement, an equals sign is escaped here, in keys and values alike.
  const tag_case cases[] = {
      {"none: the line of a point without tags", {}, "Heat\\ Pump x=1 7\n"},
      {"sorted by key, byte for byte", {{"site", "north"}, {"Room", "2"}, {"\xc3\xa9t", "1"}, {"zone", "a"}},
       "Heat\\ Pump,Room=2,site=north,zone=a,\xc3\xa9t=1 x=1 7\n"},
      {"keys and values escaped as field names",
       {{"a b,c=d", "e f,g=h"}, {"t\tn\n", "\"q\"\\"}},
       "Heat\\ Pump,a\\ b\\,c\\=d=e\\ f\\,g\\=h,t\\tn\\n=\"q\"\\ x=1 7\n"},
      {"an empty key or value is left out", {{"", "x"}, {"empty", ""}, {"k", "v"}}, "Heat\\ Pump,k=v x=1 7\n"},
  };
  for (const auto& c : cases) {
    point p = make_point("Heat Pump");
    p.Tags = c.tags;
    add_field(p, "x", 1.0f);
    set_point_time(p, 7);
    const auto line = encode_line(p);
    ASSERT_TRUE(line.ok()) << c.what;
    EXPECT_EQ(line.value(), c.expected) << c.what;
  }
  // A valid field is added so that the empty measurement is the only ground for refusal.
  point untagged = make_point("");
  untagged.Tags = {{"k", "v"}};
  add_field(untagged, "x", 1.0f);
  EXPECT_EQ(encode_line(untagged).failure().text(), "invalid name") << "tags do not make a name";
}

}  // namespace
}  // namespace fieldpoll
