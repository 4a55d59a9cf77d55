/*
 * Parses JSON register maps from text and checks the resulting entries or the reported fault. Most
 * inputs are bare entries that map_of wraps into a whole document; faults in the outer structure
 * are written out in full. Together the tests fix which keys each pattern takes, which have
 * defaults, and the exact number ranges for one and two words. Refusals are matched by a part of
 * the message, so the text around it may change without breaking them.
 */
#include "sim/register_map.h"

#include <gtest/gtest.h>

#include <string>

namespace fieldpoll::sim {
namespace {

// The entries are pasted in as they are, so a caller with several must put the commas between
// them. Broken entry text gives a broken document.
std::string map_of(const std::string& entries) { return R"({"registers": [)" + entries + "]}"; }

TEST(SimRegisterMap, ReadsEveryPatternWithItsParameters) {
  auto map = parse_register_map(map_of(R"(
    {"name": "v", "address": 0, "pattern": "constant", "value": -2},
    {"address": 10, "words": 2, "pattern": "counter", "start": 100000, "step": -3},
    {"address": 12, "pattern": "ramp", "from": 5, "to": 1.5, "period": 30},
    {"address": 65535, "pattern": "sine", "offset": -7, "amplitude": 2.5e2, "period": 0.5})"));
  ASSERT_TRUE(map) << map.failure().text();
  const auto& e = map.value().Entries;
  ASSERT_EQ(e.size(), 4u);
  EXPECT_EQ(e[0].Name, "v");
  EXPECT_EQ(e[0].Pattern, pattern::constant);
  EXPECT_EQ(e[0].Value, -2);
  // The first entry has no "words" key, so this is the default width.
  EXPECT_EQ(e[0].Words, 1);
  EXPECT_EQ(e[1].Pattern, pattern::counter);
  EXPECT_EQ(e[1].Address, 10);
  EXPECT_EQ(e[1].Words, 2);
  EXPECT_EQ(e[1].Start, 100000);
  EXPECT_EQ(e[1].Step, -3);
  EXPECT_EQ(e[2].Pattern, pattern::ramp);
  EXPECT_EQ(e[2].From, 5);
  // 1.5, like 250 and 0.5 below, has an exact binary form, so comparing doubles with == holds
  // here.
  EXPECT_EQ(e[2].To, 1.5);
  EXPECT_EQ(e[2].Period, 30);
  EXPECT_EQ(e[3].Pattern, pattern::sine);
  EXPECT_EQ(e[3].Address, 65535);
  EXPECT_EQ(e[3].Offset, -7);
  EXPECT_EQ(e[3].Amplitude, 250);
  EXPECT_EQ(e[3].Period, 0.5);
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

TEST(SimRegisterMap, AcceptsTheEdgesOfEachRange) {
  // The range of a value joins the signed and the unsigned reading of its width: -32768 to 65535
  // in one word, -2147483648 to 4294967295 in two. A two-word entry must start at 65534 at the
  // latest, because its second word then takes 65535.
  for (const char* entry : {
           R"({"address": 65535, "pattern": "constant", "value": 65535})",
           R"({"address": 0, "pattern": "constant", "value": -32768})",
           R"({"address": 65534, "words": 2, "pattern": "constant", "value": 4294967295})",
           R"({"address": 0, "words": 2, "pattern": "counter", "start": -2147483648})",
       }) {
    auto map = parse_register_map(map_of(entry));
    // The streamed text is evaluated only when the check fails, so failure() is not called on a
    // map that parsed.
    EXPECT_TRUE(map) << entry << ": " << map.failure().text();
  }
}

TEST(SimRegisterMap, RefusesMapsWithTheFaultNamed) {
  struct bad_case {
    std::string text;
    std::string message;
  };
  // Several rows lie one step outside a limit the test above accepts, such as 65536 for one word
  // or address 65535 with two words. A misspelt key like "stpe" must be refused, since otherwise
  // the counter would quietly run with its default step of 1. 1e999 is valid JSON grammar but too
  // large for a double, so it counts as not finite. In the last row the first entry takes
  // registers 10 and 11, and the second one asks for 11 again.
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
      {map_of(R"({"address": 10, "words": 2, "pattern": "counter"},
                 {"address": 11, "pattern": "counter"})"),
       "registers[1]: register 11 is already taken by registers[0]"},
  };
  for (const auto& c : cases) {
    auto map = parse_register_map(c.text);
    ASSERT_FALSE(map) << c.text;
    // A search, not an equality, because many expected texts leave out the "registers[0]: " prefix
    // or end before the list of allowed patterns.
    EXPECT_NE(map.failure().text().find(c.message), std::string::npos)
        << c.text << "\n  gave: " << map.failure().text() << "\n  want: " << c.message;
  }
}

}  // namespace
}  // namespace fieldpoll::sim
