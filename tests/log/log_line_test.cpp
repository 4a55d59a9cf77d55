#include "log/log_line.h"

#include <gtest/gtest.h>

#include <string>

namespace fieldpoll {
namespace {

std::tm clock_at(int h, int m, int s) {
  std::tm t{};
  t.tm_hour = h;
  t.tm_min = m;
  t.tm_sec = s;
  return t;
}

struct line_case {
  std::tm time;
  std::uint_least32_t line;
  std::string message;
  std::string expected;
};

TEST(MakeLogLine, HasTheFixedForm) {
  const std::string file = "/src/dir/file.cpp";
  const line_case cases[] = {
      {clock_at(9, 5, 3), 42, "trying to restart modbus client",
       "09:05:03 /src/dir/file.cpp:42: trying to restart modbus client\n"},
      {clock_at(0, 0, 0), 1, "midnight", "00:00:00 /src/dir/file.cpp:1: midnight\n"},
      {clock_at(23, 59, 59), 1, "x", "23:59:59 /src/dir/file.cpp:1: x\n"},
      {clock_at(12, 0, 0), 7, "x", "12:00:00 /src/dir/file.cpp:7: x\n"},
      {clock_at(12, 0, 0), 57, "x", "12:00:00 /src/dir/file.cpp:57: x\n"},
      {clock_at(12, 0, 0), 129, "x", "12:00:00 /src/dir/file.cpp:129: x\n"},
      {clock_at(12, 0, 0), 100000, "x", "12:00:00 /src/dir/file.cpp:100000: x\n"},
      // a message's own final newline is the line's end; no second one
      {clock_at(1, 2, 3), 5, "failed to read: timeout\n", "01:02:03 /src/dir/file.cpp:5: failed to read: timeout\n"},
      // an empty message still gives a line
      {clock_at(1, 2, 3), 5, "", "01:02:03 /src/dir/file.cpp:5: \n"},
      // inner newlines are kept; only the first physical line has the header
      {clock_at(1, 2, 3), 5, "first\nsecond", "01:02:03 /src/dir/file.cpp:5: first\nsecond\n"},
      // an error text ending in a newline, in a format ending in one, leaves an empty line
      {clock_at(1, 2, 3), 5, "failed: eof\n\n", "01:02:03 /src/dir/file.cpp:5: failed: eof\n\n"},
      {clock_at(1, 2, 3), 5, "\n", "01:02:03 /src/dir/file.cpp:5: \n"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(make_log_line(c.time, file, c.line, c.message), c.expected) << ::testing::PrintToString(c.message);
  }
}

struct format_case {
  std::string format;
  log_arg arg;
  std::string expected;
};

TEST(FormatMessage, ReplacesThePlaceholderWithTheArgument) {
  const format_case cases[] = {
      {"Unable to read %s", log_arg("../config/config.json"), "Unable to read ../config/config.json"},
      {"Unable to read %s", log_arg(""), "Unable to read "},
      {"failed to read: %v\n", log_arg(error("i/o timeout")), "failed to read: i/o timeout\n"},
      {"failed to read: %v\n", log_arg(error("eof\n")), "failed to read: eof\n\n"},
      {"Unsupported quantity of registers (%d)", log_arg(std::int64_t{3}), "Unsupported quantity of registers (3)"},
      {"Unsupported quantity of registers (%d)", log_arg(std::int64_t{-12}), "Unsupported quantity of registers (-12)"},
      {"Unsupported quantity of registers (%d)", log_arg(std::int64_t{0}), "Unsupported quantity of registers (0)"},
      {"(%d)", log_arg(INT64_MIN), "(-9223372036854775808)"},
      {"no placeholder", log_arg("x"), "no placeholder"},
      {"%s", log_arg("100% %d"), "100% %d"},  // the argument's text is not formatted again
      {"ends in %", log_arg("x"), "ends in %"},
  };
  for (const auto& c : cases) EXPECT_EQ(format_message(c.format, c.arg), c.expected) << c.format;
}

}  // namespace
}  // namespace fieldpoll
