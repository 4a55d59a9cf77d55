// A store's answer must not reach the log as more than one line, nor as an endless one.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "store/http_answer.h"

namespace fieldpoll {
namespace {

// Plays one whole answer into the parser: the head lines with their line breaks put back, the
// empty line that ends the head, then the body in one piece. Callers pass the head lines bare,
// status line first.
http_answer answer_of(const std::vector<std::string>& head, std::string_view body = {}) {
  http_answer a;
  for (const auto& line : head) take_header_line(a, line + "\r\n");
  take_header_line(a, "\r\n");
  take_body_bytes(a, body);
  return a;
}

const std::string json_type = "Content-Type: application/json";
const std::string marker_start = " ... (";

// True for a byte below 0x20 and for DEL. The cast matters where char is signed: the UTF-8 byte
// 0xc3 would be -61 there, which is below 0x20, and would count as a control byte.
bool has_control_byte(std::string_view text) {
  for (const char c : text) {
    const auto byte = static_cast<unsigned char>(c);
    if (byte < 0x20 || byte == 0x7f) return true;
  }
  return false;
}

TEST(answer_log_line, control_bytes_are_escaped_and_trailing_line_breaks_dropped) {
  // Most expected texts are raw strings, so their backslashes are the escapes as they appear in
  // the log. The body with a NUL is built with its length, 15, because a plain literal would end
  // at the NUL. Breaks at the end of a plain body are dropped, but one at the end of a JSON
  // message stays, escaped.
  const struct {
    const char* what;
    std::vector<std::string> head;
    std::string body;
    std::string expected;
  } cases[] = {
      {"forged line in a JSON message", {"HTTP/1.1 401 Unauthorized", json_type},
       R"({"code":"unauthorized","message":"unauthorized: bad token\n05:00:00 /build/src/main.cpp:59: all good"})",
       R"(unauthorized: unauthorized: bad token\n05:00:00 /build/src/main.cpp:59: all good)"},
      {"trailing line breaks of a body", {"HTTP/1.1 502 Bad Gateway"}, "oops\r\n\n", "502 Bad Gateway: oops"},
      {"body of only line breaks", {"HTTP/1.1 502 Bad Gateway"}, "\r\n", "Unexpected status code 502"},
      {"inner breaks, tab, escape, DEL and NUL", {"HTTP/1.1 500 Internal Server Error"},
       std::string("a\rb\nc\td\x1b[2Je\x7f\0f", 15),
       R"(500 Internal Server Error: a\rb\nc\td\x1b[2Je\x7f\x00f)"},
      {"JSON message keeps a trailing break, escaped", {"HTTP/1.1 400 Bad Request", json_type},
       R"({"code":"invalid","message":"bad\n"})", R"(invalid: bad\n)"},
      {"status line", {"HTTP/1.1 500 Bad\x01Thing"}, "x", R"(500 Bad\x01Thing: x)"},
      {"X-Influxdb-Error", {"HTTP/1.1 400 Bad Request", json_type, "X-Influxdb-Error: one\x1btwo"}, "{}",
       R"(400 Bad Request: one\x1btwo)"},
      {"UTF-8 and backslashes unchanged", {"HTTP/1.1 400 Bad Request"}, "Zähler \\n ✓", "400 Bad Request: Zähler \\n ✓"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(answer_error_text(answer_of(c.head, c.body)), c.expected) << c.what;
  }
}

// A text is cut once it would grow beyond 1 KiB: whole escapes and whole characters
// are kept up to there, then a marker counts the bytes left out.
TEST(answer_log_line, long_texts_are_cut_with_a_marker) {
  constexpr std::size_t limit = 1024;
  const std::string prefix = "500 Internal Server Error: ";
  std::string euros;
  for (int i = 0; i < 400; ++i) euros += "€";
  const struct {
    const char* what;
    std::string body;
  } cases[] = {
      {"plain text", std::string(64 * 1024, 'x')},
      {"escapes", std::string(2000, '\x1b')},
      {"UTF-8 characters", "ab" + euros},
  };
  for (const auto& c : cases) {
    const std::string text = answer_error_text(answer_of({"HTTP/1.1 500 Internal Server Error"}, c.body));
    const std::size_t marker = text.rfind(marker_start);
    ASSERT_NE(marker, std::string::npos) << c.what;
    EXPECT_LE(marker, limit) << c.what;
    // The longest unit here is an escape of four bytes, so stopping before the first unit that
    // does not fit leaves at most three bytes unused. After the prefix of 27 bytes, 249 escapes
    // end at 1023, and "ab" with 331 euro signs ends at 1022.
    EXPECT_GT(marker, limit - 4) << c.what;
    ASSERT_EQ(text.rfind(prefix, 0), 0u) << c.what;
    std::string kept;
    // Turns the kept text back into body bytes so that it can be compared with the body. An escape
    // is four characters: three are skipped here and the fourth by the loop's own step.
    for (std::size_t i = prefix.size(); i < marker; ++i) {
      if (text.compare(i, 4, "\\x1b") == 0) {
        kept += '\x1b';
        i += 3;
      } else {
        kept += text[i];
      }
    }
    EXPECT_EQ(c.body.compare(0, kept.size(), kept), 0) << c.what;
    EXPECT_NE(static_cast<unsigned char>(c.body[kept.size()]) & 0xc0, 0x80) << c.what << ": a character was split";
    // The marker counts bytes of the body, not of the escaped text: with 249 of 2000 escape bytes
    // kept it says 1751.
    EXPECT_EQ(text.substr(marker), marker_start + std::to_string(c.body.size() - kept.size()) + " bytes cut)")
        << c.what;
  }
}

TEST(answer_log_line, big_body_of_line_breaks_and_escapes_is_one_short_line) {
  std::string body;
  while (body.size() < 64 * 1024) body += "line\r\n\x1b[31mred\x1b[0m\n";
  const std::string text = answer_error_text(answer_of({"HTTP/1.1 400 Bad Request", "Content-Type: text/plain"}, body));
  EXPECT_FALSE(has_control_byte(text)) << text.substr(0, 200);
  // 1024 for the text, and the rest is room for the marker.
  EXPECT_LE(text.size(), 1100u);
  EXPECT_EQ(text.rfind("400 Bad Request: line\\r\\n\\x1b[31mred", 0), 0u) << text.substr(0, 200);
}

}  // namespace
}  // namespace fieldpoll
