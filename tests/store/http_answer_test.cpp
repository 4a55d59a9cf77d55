#include "store/http_answer.h"

#include <gtest/gtest.h>

#include <vector>

#include "json/json.h"

namespace fieldpoll {
namespace {

http_answer answer_of(const std::vector<std::string>& head, std::string_view body = {}) {
  http_answer a;
  for (const auto& line : head) take_header_line(a, line + "\r\n");
  take_header_line(a, "\r\n");
  take_body_bytes(a, body);
  return a;
}

const std::string json_type = "Content-Type: application/json";

TEST(answer_error_text, texts) {
  const struct {
    const char* what;
    std::vector<std::string> head;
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
  };
  for (const auto& c : cases) {
    EXPECT_EQ(answer_error_text(answer_of(c.head, c.body)), c.expected) << c.what;
  }
}

TEST(answer_error_text, json_decoding_failure_is_the_readers_own_text) {
  for (const std::string& body : std::vector<std::string>{"", "{", "not json", std::string(100000, '[')}) {
    const auto expected = json::parse(body);
    ASSERT_FALSE(expected.ok());
    const http_answer a = answer_of({"HTTP/1.1 500 Internal Server Error", json_type}, body);
    EXPECT_EQ(answer_error_text(a), expected.failure().text()) << body.substr(0, 20);
  }
}

TEST(answer, keeps_the_status_of_the_final_answer_only) {
  const http_answer a = answer_of({"HTTP/1.1 100 Continue", "X-Influxdb-Error: early", "",
                                   "HTTP/1.1 500 Oh No", "Content-Type: text/plain"});
  EXPECT_EQ(a.StatusCode, 500);
  EXPECT_EQ(a.StatusLine, "500 Oh No");
  EXPECT_EQ(a.InfluxdbError, "");
  EXPECT_TRUE(a.HeadersComplete);
}

TEST(answer, body_kept_up_to_the_limit) {
  http_answer a;
  const std::string piece(40000, 'x');
  take_body_bytes(a, piece);
  take_body_bytes(a, piece);
  take_body_bytes(a, piece);
  EXPECT_EQ(a.Body.size(), max_kept_body);
}

TEST(media_type, drops_parameters_and_case) {
  EXPECT_EQ(media_type(" Application/Json ; charset=utf-8"), "application/json");
  EXPECT_EQ(media_type("text/plain"), "text/plain");
  EXPECT_EQ(media_type(""), "");
}

}  // namespace
}  // namespace fieldpoll
