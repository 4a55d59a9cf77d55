/*
 * Feeds JSON text to parse_register_map and checks both outcomes of its result. An accepted map
 * tests true and holds its Entries in the order of the JSON array, so the checks go by index. A
 * refused map tests false and carries a failure text that names the entry and the fault. The
 * accepting tests cover parameters, tables, formats, defaults and range edges, and one table of
 * cases covers the refusals. Nothing is shared between tests, since each parses its own text.
 */
#include "sim/register_map.h"

#include <gtest/gtest.h>

#include <string>

namespace fieldpoll::sim {
namespace {

// Wraps the text of the array's elements, not one object, so several entries joined by commas pass
// through unchanged. It does no checking, which lets a case put a bare 3 where an object belongs.
std::string map_of(const std::string& entries) { return R"({"registers": [)" + entries + "]}"; }

// The numbers are mixed on purpose: whole, negative, fractional and with an exponent. Address
// 65535 is the last one a single word can take.
TEST(SimRegisterMap, ReadsEveryPatternWithItsParameters) {
  auto map = parse_register_map(map_of(R"(
    {"name": "v", "address": 0, "pattern": "constant", "value": -2},
    {"address": 10, "words": 2, "pattern": "counter", "start": 100000, "step": -3},
    {"address": 12, "pattern": "ramp", "from": 5, "to": 1.5, "period": 30},
    {"address": 65535, "pattern": "sine", "offset": -7, "amplitude": 2.5e2, "period": 0.5})"));
  // Has to be an ASSERT, as value() is read right after it. The streamed text is evaluated only
  // when the check fails, so failure() is not called on a map that parsed.
  ASSERT_TRUE(map) << map.failure().text();
  const auto& e = map.value().Entries;
  // Stops the test on a wrong count, since the checks below index up to e[3].
  ASSERT_EQ(e.size(), 4u);
  EXPECT_EQ(e[0].Name, "v");
  EXPECT_EQ(e[0].Pattern, pattern::constant);
  EXPECT_EQ(e[0].Value, -2);
  // The entry gives no "words", so this is the default width of one register.
  EXPECT_EQ(e[0].Words, 1);
  EXPECT_EQ(e[1].Pattern, pattern::counter);
  EXPECT_EQ(e[1].Address, 10);
  EXPECT_EQ(e[1].Words, 2);
  EXPECT_EQ(e[1].Start, 100000);
  EXPECT_EQ(e[1].Step, -3);
  EXPECT_EQ(e[2].Pattern, pattern::ramp);
  EXPECT_EQ(e[2].From, 5);
  EXPECT_EQ(e[2].To, 1.5);
  EXPECT_EQ(e[2].Period, 30);
  EXPECT_EQ(e[3].Pattern, pattern::sine);
  EXPECT_EQ(e[3].Address, 65535);
  EXPECT_EQ(e[3].Offset, -7);
  // 2.5e2 is 250, and this, 1.5 and 0.5 are exact in binary floating point, so plain equality is
  // enough.
  EXPECT_EQ(e[3].Amplitude, 250);
  EXPECT_EQ(e[3].Period, 0.5);
}

// None of these entries gives "words". The width follows from the format: 2 for float32, 4 for
// uint64 and float64. Address 0 occurs four times without a clash because each time it lies in
// another table.
TEST(SimRegisterMap, ReadsTablesFormatsAndByteOrders) {
  auto map = parse_register_map(map_of(R"(
    {"address": 0, "table": "input", "format": "float32", "byte_order": "CDAB", "pattern": "constant", "value": 230.5},
    {"address": 0, "table": "holding", "format": "uint64", "pattern": "constant", "value": 18446744073709551615},
    {"address": 0, "table": "coil", "pattern": "constant", "value": 1},
    {"address": 0, "table": "discrete_input", "pattern": "counter"},
    {"address": 4, "format": "int16", "byte_order": "BA", "pattern": "constant", "value": -32768},
    {"address": 8, "format": "float64", "byte_order": "DCBA", "pattern": "sine", "amplitude": 1.5, "period": 2})"));
  ASSERT_TRUE(map) << map.failure().text();
  const auto& e = map.value().Entries;
  ASSERT_EQ(e.size(), 6u);
  EXPECT_EQ(e[0].Table, table::input);
  EXPECT_EQ(e[0].Format, value_format::float32);
  EXPECT_EQ(e[0].Words, 2);
  EXPECT_EQ(e[0].ByteOrder, byte_order::cdab);
  // The constant of a float format is found in Real, while the integer and bit entries are checked
  // through Value.
  EXPECT_EQ(e[0].Real, 230.5);
  EXPECT_EQ(e[1].Words, 4);
  // Value also holds negative numbers, so the largest uint64 is compared after a cast to unsigned.
  // All 64 bits are set, which would read as -1 in a signed 64-bit integer.
  EXPECT_EQ(static_cast<std::uint64_t>(e[1].Value), 18446744073709551615u);
  EXPECT_EQ(e[2].Table, table::coil);
  EXPECT_EQ(e[2].Value, 1);
  EXPECT_EQ(e[3].Table, table::discrete_input);
  // A 16-bit value has no word order to swap, so "BA" is stored as the order that swaps the two
  // bytes inside each word.
  EXPECT_EQ(e[4].ByteOrder, byte_order::badc);
  EXPECT_EQ(e[4].Value, -32768);
  EXPECT_EQ(e[5].Words, 4);
  EXPECT_EQ(e[5].ByteOrder, byte_order::dcba);
}

TEST(SimRegisterMap, CounterAndSineHaveDefaults) {
  auto map = parse_register_map(map_of(R"(
    {"address": 0, "pattern": "counter"},
    {"address": 1, "pattern": "sine", "amplitude": 3, "period": 1})"));
  ASSERT_TRUE(map) << map.failure().text();
  EXPECT_EQ(map.value().Entries[0].Start, 0);
  EXPECT_EQ(map.value().Entries[0].Step, 1);
  EXPECT_EQ(map.value().Entries[1].Offset, 0);
}

// Without a "format", an integer may be signed or unsigned, so one word takes -32768 to 65535 and
// two words take -2147483648 to 4294967295. The two-word entry at 65534 fills registers 65534 and
// 65535 and so ends exactly on the last one.
TEST(SimRegisterMap, AcceptsTheEdgesOfEachRange) {
  for (const char* entry : {
           R"({"address": 65535, "pattern": "constant", "value": 65535})",
           R"({"address": 0, "pattern": "constant", "value": -32768})",
           R"({"address": 65534, "words": 2, "pattern": "constant", "value": 4294967295})",
           R"({"address": 0, "words": 2, "pattern": "counter", "start": -2147483648})",
       }) {
    auto map = parse_register_map(map_of(entry));
    EXPECT_TRUE(map) << entry << ": " << map.failure().text();
  }
}

// Apart from the map-level cases, the inputs mostly differ from a valid entry in one point, so the
// message found belongs to that point.
TEST(SimRegisterMap, RefusesMapsWithTheFaultNamed) {
  struct bad_case {
    std::string text;
    // Searched for inside the failure text, so it may be just the telling part of it. Rewording a
    // parser message breaks the cases that quote it.
    std::string message;
  };
  // The highest address shrinks with the width: 65535 for one word, 65534 for two, 65532 for the
  // four of an int64. Numbers sit one step outside their range, such as 65536 or
  // 18446744073709551616, while 1e999 overflows a double and 1e39 a float32. In the last two cases
  // overlap is judged per table and per register: the middle entry at holding register 0 does not
  // collide with input register 0, and a two-word entry at 10 also takes 11.
  const bad_case cases[] = {
      {"[]", "the map must be a JSON object"},
      {"{", "not valid JSON"},
      {R"({"registers": [], "unit": 1})", "unknown key \"unit\""},
      {R"({"registers": {}})", "\"registers\" must be an array"},
      {"{}", "\"registers\" must be an array"},
      {map_of("3"), "registers[0]: must be an object"},
      {map_of(R"({"address": 0})"), "registers[0]: \"pattern\" must be one of"},
      {map_of(R"({"address": 0, "pattern": "square"})"), "unknown pattern \"square\""},
      {map_of(R"({"pattern": "counter"})"), "\"address\" is missing"},
      {map_of(R"({"address": 0, "pattern": "constant"})"), "pattern \"constant\" needs \"value\""},
      {map_of(R"({"address": 0, "pattern": "ramp", "from": 0, "to": 1})"), "needs \"period\""},
      {map_of(R"({"address": 0, "pattern": "constant", "value": 1, "period": 2})"),
       "key \"period\" does not belong to pattern \"constant\""},
      {map_of(R"({"address": 0, "pattern": "counter", "stpe": 2})"), "key \"stpe\" does not belong"},
      {map_of(R"({"address": 0, "words": 3, "pattern": "counter"})"), "\"words\" must be 1 or 2"},
      {map_of(R"({"address": 65536, "pattern": "counter"})"), "\"address\" must be from 0 to 65535"},
      {map_of(R"({"address": -1, "pattern": "counter"})"), "\"address\" must be from 0 to 65535"},
      {map_of(R"({"address": 65535, "words": 2, "pattern": "counter"})"),
       "\"address\" must be from 0 to 65534"},
      {map_of(R"({"address": 0, "pattern": "constant", "value": 65536})"),
       "\"value\" must be from -32768 to 65535"},
      {map_of(R"({"address": 0, "pattern": "counter", "start": -32769})"),
       "\"start\" must be from -32768 to 65535"},
      {map_of(R"({"address": 0, "words": 2, "pattern": "constant", "value": 4294967296})"),
       "\"value\" must be from -2147483648 to 4294967295"},
      {map_of(R"({"address": 0, "pattern": "constant", "value": 1.5})"), "\"value\" must be a whole number"},
      {map_of(R"({"address": "0", "pattern": "counter"})"), "\"address\" must be a whole number"},
      {map_of(R"({"address": 0, "pattern": "sine", "amplitude": 1, "period": 0})"),
       "\"period\" must be above 0"},
      {map_of(R"({"address": 0, "pattern": "ramp", "from": 0, "to": "9", "period": 1})"),
       "\"to\" must be a finite number"},
      {map_of(R"({"address": 0, "pattern": "ramp", "from": 0, "to": 1e999, "period": 1})"),
       "\"to\" must be a finite number"},
      {map_of(R"({"name": 7, "address": 0, "pattern": "counter"})"), "\"name\" must be a string"},
      {map_of(R"({"address": 0, "table": "Input", "pattern": "counter"})"), "\"table\" must be one of"},
      {map_of(R"({"address": 0, "format": "float", "pattern": "counter"})"), "\"format\" must be one of"},
      {map_of(R"({"address": 0, "format": "int32", "byte_order": "BA", "pattern": "counter"})"),
       "\"byte_order\" must be one of \"ABCD\", \"CDAB\", \"BADC\", \"DCBA\""},
      {map_of(R"({"address": 0, "format": "int16", "byte_order": "CDAB", "pattern": "counter"})"),
       "\"byte_order\" must be one of \"AB\", \"BA\""},
      {map_of(R"({"address": 0, "byte_order": "CDAB", "pattern": "counter"})"), "\"byte_order\" needs a \"format\""},
      {map_of(R"({"address": 0, "format": "int32", "words": 2, "pattern": "counter"})"), "give one of them"},
      {map_of(R"({"address": 0, "table": "coil", "format": "int16", "pattern": "counter"})"),
       "not to coils or discrete inputs"},
      {map_of(R"({"address": 0, "table": "coil", "pattern": "constant", "value": 2})"),
       "\"value\" must be from 0 to 1"},
      {map_of(R"({"address": 0, "table": "discrete_input", "words": 2, "pattern": "counter"})"),
       "\"words\" of a bit must be 1"},
      {map_of(R"({"address": 65533, "format": "int64", "pattern": "counter"})"), "\"address\" must be from 0 to 65532"},
      {map_of(R"({"address": 0, "format": "int16", "pattern": "constant", "value": 32768})"),
       "\"value\" must be from -32768 to 32767"},
      {map_of(R"({"address": 0, "format": "uint32", "pattern": "counter", "start": -1})"),
       "\"start\" must be from 0 to 4294967295"},
      {map_of(R"({"address": 0, "format": "uint64", "pattern": "constant", "value": 18446744073709551616})"),
       "\"value\" must be from 0 to 18446744073709551615"},
      {map_of(R"({"address": 0, "format": "float32", "pattern": "constant", "value": 1e39})"),
       "beyond the range of a float32"},
      {map_of(R"({"address": 0, "format": "float64", "pattern": "counter"})"), "counts whole numbers"},
      {map_of(R"({"address": 0, "table": "input", "pattern": "counter"},
                 {"address": 0, "pattern": "counter"},
                 {"address": 0, "table": "input", "pattern": "counter"})"),
       "registers[2]: register 0 is already taken by registers[0]"},
      {map_of(R"({"address": 10, "words": 2, "pattern": "counter"},
                 {"address": 11, "pattern": "counter"})"),
       "registers[1]: register 11 is already taken by registers[0]"},
  };
  for (const auto& c : cases) {
    auto map = parse_register_map(c.text);
    // Ends the test at once if a bad map is accepted, because failure() is read next.
    ASSERT_FALSE(map) << c.text;
    EXPECT_NE(map.failure().text().find(c.message), std::string::npos)
        << c.text << "\n  gave: " << map.failure().text() << "\n  want: " << c.message;
  }
}

}  // namespace
}  // namespace fieldpoll::sim
