/*
 * Checks how parse turns the inside of a JSON string into UTF-8. The test body puts quotes around
 * each literal, parses it and compares the text of the resulting value. One table holds backslash
 * escapes and surrogate pairs, the other bytes that stand in the input directly. Undecodable input
 * does not fail the parse; it becomes U+FFFD.
 */
#include <gtest/gtest.h>

#include <string>

#include "json/json.h"

namespace fieldpoll::json {
namespace {

const std::string fffd = "\xEF\xBF\xBD";

struct string_case {
  std::string literal;  // between the quotes
  std::string decoded;
};

void PrintTo(const string_case& c, std::ostream* os) { *os << ::testing::PrintToString(c.literal); }

class Strings : public ::testing::TestWithParam<string_case> {};

TEST_P(Strings, DecodeToUtf8) {
  const auto& c = GetParam();
  auto parsed = parse("\"" + c.literal + "\"");
  ASSERT_TRUE(parsed.ok()) << c.literal;
  EXPECT_EQ(parsed.value().type, kind::string);
  EXPECT_EQ(parsed.value().text, c.decoded) << c.literal;
}

// A surrogate pair joins into one code point: D83D and DE00 give 0x10000 + (0x3D << 10) + 0x200 =
// U+1F600. A half without its partner becomes one U+FFFD and what follows is decoded afresh, so in
// D83D D83D DE00 only the first is replaced and the other two still pair up.
INSTANTIATE_TEST_SUITE_P(
    Escapes, Strings,
    ::testing::Values(string_case{"plain", "plain"},
                      string_case{"\\\"\\\\\\/\\b\\f\\n\\r\\t", "\"\\/\b\f\n\r\t"},
                      string_case{"\\u0041\\u00e9\\u20AC", "A\xC3\xA9\xE2\x82\xAC"},
                      string_case{"\\u0000", std::string(1, '\0')},
                      string_case{"\\uD83D\\uDE00", "\xF0\x9F\x98\x80"},
                      string_case{"\\ud83d\\ude00", "\xF0\x9F\x98\x80"},
                      // surrogates without their partner
                      string_case{"\\uD83D", fffd}, string_case{"\\uDE00", fffd},
                      string_case{"\\uD83Dx", fffd + "x"}, string_case{"\\uD83D\\u0041", fffd + "A"},
                      string_case{"\\uD83D\\n", fffd + "\n"},
                      string_case{"\\uD83D\\uD83D\\uDE00", fffd + "\xF0\x9F\x98\x80"},
                      string_case{"\\uDE00\\uD83D", fffd + fffd}));

// Replacement goes byte by byte, not once per broken sequence: the cut-off E2 82 gives two U+FFFD
// and F4 90 80 80 gives four. Literals are split before "b" and "A" because those letters are hex
// digits and would extend the escape.
INSTANTIATE_TEST_SUITE_P(
    RawBytes, Strings,
    ::testing::Values(string_case{"\xC3\xA9\xE2\x82\xAC\xF0\x9F\x98\x80", "\xC3\xA9\xE2\x82\xAC\xF0\x9F\x98\x80"},
                      string_case{"\xFF", fffd}, string_case{"a\x80" "b", "a" + fffd + "b"},
                      string_case{"\xC3", fffd},                              // cut short at the end
                      string_case{"\xE2\x82", fffd + fffd},                  // each byte on its own
                      string_case{"\xE2\x82" "A", fffd + fffd + "A"},
                      string_case{"\xC0\x80", fffd + fffd},                  // overlong
                      string_case{"\xE0\x9F\xBF", fffd + fffd + fffd},       // overlong
                      string_case{"\xED\xA0\x80", fffd + fffd + fffd},       // encoded surrogate
                      string_case{"\xF4\x90\x80\x80", fffd + fffd + fffd + fffd},  // above U+10FFFF
                      string_case{"\xF4\x8F\xBF\xBF", "\xF4\x8F\xBF\xBF"},   // U+10FFFF itself
                      string_case{"\xEF\xBF\xBD", fffd}));

}  // namespace
}  // namespace fieldpoll::json
