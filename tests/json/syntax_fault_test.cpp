// Where the syntax check stops: the byte, its line and its column in characters.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "json/json.h"

namespace fieldpoll::json {
namespace {

using reason = syntax_fault::reason;

TEST(SyntaxFault, LineColumnAndReasonOfTheFirstFault) {
  struct fault_case {
    std::string text;
    reason why;
    std::size_t offset, line, column;
  };
  const fault_case cases[] = {
      {R"({"sample_rate": 1,, })", reason::unexpected_byte, 18, 1, 19},
      {"{\n  \"a\": 1,\n}", reason::unexpected_byte, 12, 3, 1},   // a trailing comma
      {"{\r\n  \"a\": tru\r\n}", reason::unexpected_byte, 10, 2, 8},  // the word starts the fault
      {"{\"a\": 01}", reason::unexpected_byte, 7, 1, 8},            // after the leading zero
      {"{\"a\": \"x\ty\"}", reason::unexpected_byte, 8, 1, 9},      // a control byte in a string
      {"{\"a\": \"\\q\"}", reason::unexpected_byte, 8, 1, 9},       // a bad escape
      {"{\"é€\": 1 2}", reason::unexpected_byte, 12, 1, 10},      // columns count characters
      {"\xEF\xBB\xBF{}", reason::unexpected_byte, 0, 1, 1},
      {"{} x", reason::unexpected_byte, 3, 1, 4},
      {"", reason::unexpected_end, 0, 1, 1},
      {"{\"a\": [1,\n", reason::unexpected_end, 10, 2, 1},
      {"{\"a\": \"open", reason::unexpected_end, 11, 1, 12},
      {std::string(10001, '[') + std::string(10001, ']'), reason::too_deep, 10000, 1, 10001},
  };
  for (const fault_case& c : cases) {
    ASSERT_FALSE(parse(c.text).ok()) << c.text;
    const auto fault = find_syntax_fault(c.text);
    ASSERT_TRUE(fault.has_value()) << c.text;
    EXPECT_EQ(fault->Reason, c.why) << c.text;
    EXPECT_EQ(fault->Offset, c.offset) << c.text;
    EXPECT_EQ(fault->Line, c.line) << c.text;
    EXPECT_EQ(fault->Column, c.column) << c.text;
  }
}

TEST(SyntaxFault, NoneWhereTheTextParses) {
  for (const std::string& text : std::vector<std::string>{"null", " {\"a\": [1, {\"b\": \"\\u00e9\"}]}\n", std::string(10000, '[') + std::string(10000, ']')}) {
    ASSERT_TRUE(parse(text).ok()) << text.substr(0, 40);
    EXPECT_FALSE(find_syntax_fault(text).has_value()) << text.substr(0, 40);
  }
}

}  // namespace
}  // namespace fieldpoll::json
