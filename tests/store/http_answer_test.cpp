/*
 * Feeds made-up HTTP answers of a store through the header and body intake and checks the single
 * line of text that comes out for the log. An answer is built up by calls in wire order: status
 * line, header lines, the blank line that ends them, then body bytes. The tests first pin down
 * which part of the answer supplies the text, then how that text is escaped and cut so that it
 * stays one short line. The last ones look at the collected fields themselves: the final status,
 * the limit on the kept body and the media type.
 */
#include "store/http_answer.h"

#include <gtest/gtest.h>

#include <vector>

#include "json/json.h"

namespace fieldpoll {
namespace {

// Builds an answer as if it had arrived complete: the lines in head come without line ends and get
// CRLF here. An empty string in head becomes a blank line, which is how a case ends an interim
// answer's headers before the next status line.
http_answer answer_of(const std::vector<std::string>& head, std::string_view body = {}) {
  http_answer a;
  for (const auto& line : head) take_header_line(a, line + "\r\n");
  // Ends the headers of the final answer; the body bytes must come after this.
  take_header_line(a, "\r\n");
  take_body_bytes(a, body);
  return a;
}

const std::string json_type = "Content-Type: application/json";

// The rows show the order of choice. A JSON body with code and message gives "code: message". An
// empty JSON object gives a fixed text for 429 and 503, else the status line with
// X-Influxdb-Error, else "Unexpected status code N". A body that is not JSON follows the status
// line, and an empty one falls back to "Unexpected status code N" too.
TEST(AnswerErrorText, Texts) {
  const struct {
    const char* what;
    std::vector<std::string> head;
    // A std::string rather than a C string because one row holds a NUL: it is built with its
    // length, 15, so the bytes from the NUL on are kept.
    std::string body;
    std::string expected;
  } cases[] = {
      {"503 JSON {} default", {"HTTP/1.1 503 Service Unavailable", json_type}, "{}",
       "unavailable: service temporarily unavailable"},
      {"429 JSON {} default", {"HTTP/1.1 429 Too Many Requests", json_type}, "{}",
       "too many requests: exceeded rate limit"},
      {"429 text, empty body", {"HTTP/1.1 429 Too Many Requests", "Content-Type: text/plain"}, "",
       "Unexpected status code 429"},
      {"502 empty body", {"HTTP/1.1 502 Bad Gateway", "Content-Type: text/plain"}, "",
       "Unexpected status code 502"},
      {"502 oops", {"HTTP/1.1 502 Bad Gateway", "Content-Type: text/plain"}, "oops", "502 Bad Gateway: oops"},
      {"no Content-Type at all", {"HTTP/1.1 502 Bad Gateway"}, "oops", "502 Bad Gateway: oops"},
      {"non-standard reason phrase kept", {"HTTP/1.1 502 Quite  Broken Here"}, "x", "502 Quite  Broken Here: x"},
      {"no reason phrase", {"HTTP/1.1 500"}, "x", "500: x"},
      {"HTTP/1.0 status line", {"HTTP/1.0 404 Not Found"}, "gone", "404 Not Found: gone"},
      {"body of several lines on one line", {"HTTP/1.1 400 Bad Request"}, "a\nb\r\nc", "400 Bad Request: a\\nb\\r\\nc"},
      {"JSON code and message", {"HTTP/1.1 400 Bad Request", json_type},
       R"({"code":"invalid","message":"unable to parse"})", "invalid: unable to parse"},
      {"member names in any case, last wins", {"HTTP/1.1 400 Bad Request", json_type},
       R"({"CODE":"a","Message":"m1","mEsSaGe":"m2","other":1})", "a: m2"},
      {"JSON code without message", {"HTTP/1.1 400 Bad Request", json_type}, R"({"code":"invalid"})",
       "Unexpected status code 400"},
      {"JSON with parameters and odd case", {"HTTP/1.1 401 Unauthorized", "content-type:  Application/JSON; charset=utf-8"},
       R"({"code":"unauthorized","message":"unauthorized access"})", "unauthorized: unauthorized access"},
      {"JSON {} uses X-Influxdb-Error", {"HTTP/1.1 400 Bad Request", json_type, "x-influxdb-error: bad thing"}, "{}",
       "400 Bad Request: bad thing"},
      {"JSON {} without X-Influxdb-Error", {"HTTP/1.1 400 Bad Request", json_type}, "{}",
       "Unexpected status code 400"},
      {"JSON null counts as empty", {"HTTP/1.1 503 Service Unavailable", json_type}, "null",
       "unavailable: service temporarily unavailable"},
      {"JSON not an object", {"HTTP/1.1 400 Bad Request", json_type}, "[1]", "json: error body is not an object"},
      {"JSON member not a text", {"HTTP/1.1 400 Bad Request", json_type}, R"({"code":5})",
       "json: member \"code\" is not a string"},
      {"first Content-Type counts", {"HTTP/1.1 400 Bad Request", "Content-Type: text/plain", json_type}, "{}",
       "400 Bad Request: {}"},
      {"interim answer forgotten", {"HTTP/1.1 100 Continue", "", "HTTP/1.1 418 I'm a teapot"}, "tea",
       "418 I'm a teapot: tea"},
      // One log line whatever the store sends: control bytes escaped, trailing breaks dropped.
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

// The expected text comes from running the same reader on the body, so a change of its wording
// does not break this test. An empty body counts as a decoding failure here because the type is
// JSON; as plain text it would give "Unexpected status code 500".
TEST(AnswerErrorText, JsonDecodingFailureIsTheReadersOwnText) {
  for (const std::string& body : std::vector<std::string>{"", "{", "not json", std::string(100000, '[')}) {
    const auto expected = json::parse(body);
    ASSERT_FALSE(expected.ok());
    const http_answer a = answer_of({"HTTP/1.1 500 Internal Server Error", json_type}, body);
    EXPECT_EQ(answer_error_text(a), expected.failure().text()) << body.substr(0, 20);
  }
}

// A store's answer must not reach the log as more than one line, nor as an endless one.
const std::string marker_start = " ... (";

// Finds ASCII controls and DEL only. The cast matters: where char is signed, bytes from 0x80 up
// would be negative and pass for controls.
bool has_control_byte(std::string_view text) {
  for (const char c : text) {
    const auto byte = static_cast<unsigned char>(c);
    if (byte < 0x20 || byte == 0x7f) return true;
  }
  return false;
}

// A text is cut once it would grow beyond 1 KiB: whole escapes and whole characters
// are kept up to there, then a marker counts the bytes left out.
TEST(AnswerLogLine, LongTextsAreCutWithAMarker) {
  constexpr std::size_t limit = 1024;
  // These 27 bytes count towards the limit, which leaves 997 for the body.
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
    // The longest unit in these bodies is a four-byte escape, so at most three bytes may stay
    // unused. 249 escapes end at 27 + 996 = 1023; "ab" and 331 euro signs end at 27 + 2 + 993 =
    // 1022.
    EXPECT_GT(marker, limit - 4) << c.what;
    ASSERT_EQ(text.rfind(prefix, 0), 0u) << c.what;
    // Turns the shown text back into body bytes, so that it can be compared with the start of the
    // body and its length taken in source bytes.
    std::string kept;
    for (std::size_t i = prefix.size(); i < marker; ++i) {
      if (text.compare(i, 4, "\\x1b") == 0) {
        kept += '\x1b';
        // With the loop's own step this passes the four characters of the escape.
        i += 3;
      } else {
        kept += text[i];
      }
    }
    EXPECT_EQ(c.body.compare(0, kept.size(), kept), 0) << c.what;
    // The first byte left out must not be a UTF-8 continuation byte (binary 10xxxxxx).
    EXPECT_NE(static_cast<unsigned char>(c.body[kept.size()]) & 0xc0, 0x80) << c.what << ": a character was split";
    // The marker counts body bytes, not escaped ones: 2000 escapes with 249 kept give 1751. The
    // count also needs the whole 64 KiB body to have been kept on intake.
    EXPECT_EQ(text.substr(marker), marker_start + std::to_string(c.body.size() - kept.size()) + " bytes cut)")
        << c.what;
  }
}

TEST(AnswerLogLine, BigBodyOfLineBreaksAndEscapesIsOneShortLine) {
  std::string body;
  while (body.size() < 64 * 1024) body += "line\r\n\x1b[31mred\x1b[0m\n";
  const std::string text = answer_error_text(answer_of({"HTTP/1.1 400 Bad Request", "Content-Type: text/plain"}, body));
  EXPECT_FALSE(has_control_byte(text)) << text.substr(0, 200);
  // 1024 bytes of text plus room for the marker.
  EXPECT_LE(text.size(), 1100u);
  EXPECT_EQ(text.rfind("400 Bad Request: line\\r\\n\\x1b[31mred", 0), 0u) << text.substr(0, 200);
}

// Characters that terminals or viewers act on: C1 controls (as UTF-8, or as lone bytes
// an 8-bit terminal reads) and the Unicode line and paragraph separators. Their neighbours
// in the code space pass unchanged.
TEST(AnswerLogLine, TerminalControlsBeyondAsciiAreEscaped) {
  const struct {
    std::string text;
    std::string expected;
  } cases[] = {
      {"a\xc2\x85"
       "b",
       "a\\u0085b"},
      {"\xc2\x9b[2J", "\\u009b[2J"},
      {"\xc2\x80|\xc2\x9f|\xc2\xa0", "\\u0080|\\u009f|\xc2\xa0"},
      {"x\xe2\x80\xa8y\xe2\x80\xa9z\xe2\x80\xa7", "x\\u2028y\\u2029z\xe2\x80\xa7"},
      {"\x9b"
       "31m \x85 \xa0 \xc2",
       "\\x9b31m \\x85 \xa0 \xc2"},
      {"\xc3\xa9\xe2\x82\xac\xf0\x9f\x98\x80", "\xc3\xa9\xe2\x82\xac\xf0\x9f\x98\x80"},
  };
  for (const auto& c : cases) EXPECT_EQ(one_line_answer_text(c.text), c.expected) << c.expected;

  const http_answer a = answer_of({"HTTP/1.1 500 Internal Server Error", json_type},
                                  R"({"code":"internal","message":"a\u009b[2Jb\u2028c"})");
  EXPECT_EQ(answer_error_text(a), "internal: a\\u009b[2Jb\\u2028c");

  // An escape is never cut through: 170 of six bytes fill 1020, the 171st does not fit.
  std::string nels;
  for (int i = 0; i < 200; ++i) nels += "\xc2\x85";
  std::string expected;
  for (int i = 0; i < 170; ++i) expected += "\\u0085";
  // 30 of the 200 characters are left out, at two source bytes each.
  EXPECT_EQ(one_line_answer_text(nels), expected + " ... (60 bytes cut)");
}

// The empty line ends the interim headers; the next status line must then clear what they set,
// here the early X-Influxdb-Error.
TEST(Answer, KeepsTheStatusOfTheFinalAnswerOnly) {
  const http_answer a = answer_of({"HTTP/1.1 100 Continue", "X-Influxdb-Error: early", "",
                                   "HTTP/1.1 500 Oh No", "Content-Type: text/plain"});
  EXPECT_EQ(a.StatusCode, 500);
  EXPECT_EQ(a.StatusLine, "500 Oh No");
  EXPECT_EQ(a.InfluxdbError, "");
  EXPECT_TRUE(a.HeadersComplete);
}

// Three pieces make 120000 bytes, so the limit must be below that for the cut to show, and it
// falls inside a piece or between two without an error.
TEST(Answer, BodyKeptUpToTheLimit) {
  http_answer a;
  const std::string piece(40000, 'x');
  take_body_bytes(a, piece);
  take_body_bytes(a, piece);
  take_body_bytes(a, piece);
  EXPECT_EQ(a.Body.size(), max_kept_body);
}

TEST(MediaType, DropsParametersAndCase) {
  EXPECT_EQ(media_type(" Application/Json ; charset=utf-8"), "application/json");
  EXPECT_EQ(media_type("text/plain"), "text/plain");
  EXPECT_EQ(media_type(""), "");
}

}  // namespace
}  // namespace fieldpoll
