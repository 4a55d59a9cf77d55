/*
 * Runs quote() over a table of inputs and expected quoted forms: control bytes become short or \x
 * escapes, valid UTF-8 stays as it is, and a byte that is not UTF-8 is escaped in hexadecimal.
 */
#include "base/quote.h"

#include <gtest/gtest.h>

#include <string>

namespace fieldpoll {
namespace {

struct quote_case {
  std::string in;
  std::string out;
};

TEST(Quote, EscapesLikeGoQ) {
  const quote_case cases[] = {
      {"", "\"\""},
      {"../config/config.json", "\"../config/config.json\""},
      {"a\"b\\c", "\"a\\\"b\\\\c\""},
      {"\a\b\f\n\r\t\v", "\"\\a\\b\\f\\n\\r\\t\\v\""},
      {std::string("\x01\x1f\x7f", 3), "\"\\x01\\x1f\\x7f\""},
      {std::string(1, '\0'), "\"\\x00\""},
      {"\xC3\xA9", "\"\xC3\xA9\""},
      {"\xFF" "a", "\"\\xffa\""},
  };
  for (const auto& c : cases) EXPECT_EQ(quote(c.in), c.out) << ::testing::PrintToString(c.in);
}

}  // namespace
}  // namespace fieldpoll
