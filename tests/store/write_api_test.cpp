/*
 * Checks the store writer over real sockets: a test scripts a loopback HTTP server, sends points
 * through a writer built by writer_for, then compares the returned result and the requests the
 * server recorded with exact texts. Answers must be pushed before the send that is to receive
 * them. The constants query and sample_line are the expected target and body for writer_for and
 * sample_point, so each pair has to change together. All suites are aliases of one fixture that
 * blanks the proxy variables first, because a proxy from the developer's shell would otherwise
 * take the requests away from the scripted server.
 */
#include "store/write_api.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <regex>

#include "peers/scripted_http_server.h"
#include "support/child_process.h"

namespace fieldpoll {
namespace {

using test::scripted_answer;
using test::scripted_http_server;
using namespace std::chrono_literals;

// Compared as one string, so the order of the parameters counts as well as their values. The
// bucket and org must match the arguments in writer_for.
const std::string query = "/api/v2/write?bucket=home&org=vantor&precision=ns";
const std::vector<std::pair<std::string, std::string>> json_type = {{"Content-Type", "application/json"}};

// 123.5 is exact as a float but 230.1 is not, so the two fields cover both a short decimal and one
// that shows its rounding once widened to double.
point sample_point() {
  point p = make_point("Heat Pump");
  add_field(p, "power", 123.5f);
  add_field(p, "voltage", 230.1f);
  set_point_time(p, std::int64_t{1700000000123456789});
  return p;
}
// The blank in the measurement is escaped because an unescaped one would end the name in line
// protocol. 230.1f is really 230.100006103515625, and the expected text is the shortest decimal
// that reads back as that same double.
const std::string sample_line = "Heat\\ Pump power=123.5,voltage=230.10000610351562 1700000000123456789\n";

// The organization comes before the bucket in this call, and both are plain strings, so swapping
// them would still compile. The default token is the one the Authorization check expects after
// "Token ".
write_api writer_for(const std::string& server_url, const std::string& token = "secret",
                     std::chrono::milliseconds limit = default_request_limit) {
  return write_api(make_db_client(server_url, token), "vantor", "home", limit);
}

// Sets environment variables for one test and restores them afterwards.
class environment {
 public:
  ~environment() {
    for (const auto& [name, old] : saved_) {
      if (old) {
        ::setenv(name.c_str(), old->c_str(), 1);
      } else {
        ::unsetenv(name.c_str());
      }
    }
  }
  void set(const std::string& name, const std::string& value) {
    const char* old = std::getenv(name.c_str());
    // The old value is copied before setenv runs, since the pointer from getenv may no longer be
    // valid afterwards. nullopt records that the variable was absent, which is different from
    // being set to an empty string.
    saved_.emplace_back(name, old ? std::optional<std::string>(old) : std::nullopt);
    ::setenv(name.c_str(), value.c_str(), 1);
  }

 private:
  std::vector<std::pair<std::string, std::optional<std::string>>> saved_;
};

// googletest builds a fresh fixture object for each test, so env lives exactly as long as one
// test, and a test may set further variables through it.
class clean_proxy_environment : public ::testing::Test {
 protected:
  void SetUp() override {
    // Both spellings are blanked because the writer honours both, as the WriteProxy cases show.
    for (const char* name : {"HTTP_PROXY", "http_proxy", "NO_PROXY", "no_proxy", "ALL_PROXY", "all_proxy"}) {
      env.set(name, "");
    }
  }
  environment env;
};

using WriteRequest = clean_proxy_environment;

TEST_F(WriteRequest, IsExactlyThePostOfOneLine) {
  scripted_http_server server;
  write_api writer = writer_for(server.url());
  ASSERT_TRUE(writer.send_point(sample_point()).ok());
  // ASSERT rather than EXPECT, as the next line indexes the first request and must not run on an
  // empty list.
  ASSERT_EQ(server.requests().size(), 1u);
  const auto r = server.requests()[0];
  EXPECT_EQ(r.Method, "POST");
  EXPECT_EQ(r.Target, query);
  EXPECT_EQ(r.Version, "HTTP/1.1");
  EXPECT_EQ(r.Body, sample_line);
  EXPECT_EQ(r.header("Content-Length"), std::to_string(sample_line.size()));
  EXPECT_EQ(r.header("Authorization"), "Token secret");
  // The whole header has to match, for example "fieldpoll/1.2.3 (linux; amd64)"; the version
  // digits are left open so that a release does not break the test.
  EXPECT_TRUE(std::regex_match(r.header("User-Agent"), std::regex(R"(fieldpoll/\d+\.\d+\.\d+ \(linux; (amd64|arm64|armhf)\))")))
      << r.header("User-Agent");
  // Content-Length alone delimits the body, so there is no chunked coding, and without Expect the
  // body goes out with no wait for an interim answer.
  for (const char* absent : {"Content-Type", "Content-Encoding", "Transfer-Encoding", "Expect"}) {
    EXPECT_FALSE(r.has_header(absent)) << absent << ": " << r.header(absent);
  }
}

// An empty token must leave the header out altogether instead of sending "Token " with nothing
// behind it.
TEST_F(WriteRequest, HasNoAuthorizationWithAnEmptyToken) {
  scripted_http_server server;
  write_api writer = writer_for(server.url(), "");
  ASSERT_TRUE(writer.send_point(sample_point()).ok());
  ASSERT_EQ(server.requests().size(), 1u);
  EXPECT_FALSE(server.requests()[0].has_header("Authorization"));
}

// The error answer sits between two successes on purpose: HTTP/1.1 can reuse a connection only
// once the previous body has been read to its end. Two answers are scripted for three sends, so
// the third relies on the server's default answer being a success.
TEST_F(WriteRequest, WritesShareOneConnection) {
  scripted_http_server server;
  server.push(scripted_answer::with("204 No Content"));
  server.push(scripted_answer::with("500 Internal Server Error", {}, "an error body read to its end"));
  write_api writer = writer_for(server.url());
  EXPECT_TRUE(writer.send_point(sample_point()).ok());
  EXPECT_FALSE(writer.send_point(sample_point()).ok());
  EXPECT_TRUE(writer.send_point(sample_point()).ok());
  const auto requests = server.requests();
  ASSERT_EQ(requests.size(), 3u);
  EXPECT_EQ(server.connections(), 1);
  for (const auto& r : requests) EXPECT_EQ(r.Connection, 1);
}

// A point without fields has no valid line. Zero connections shows that it is refused before the
// network is touched, and the flush afterwards must find nothing left to send.
TEST_F(WriteRequest, RefusedPointSendsNothing) {
  scripted_http_server server;
  write_api writer = writer_for(server.url());
  const auto failure = writer.send_point(make_point("m"));
  ASSERT_FALSE(failure.ok());
  EXPECT_EQ(failure.failure().text(), "no serializable fields");
  EXPECT_TRUE(writer.flush_writes().ok());
  EXPECT_EQ(server.connections(), 0);
}

TEST_F(WriteRequest, InvalidServerUrlFailsEverySend) {
  // A negative port, a blank in the host and a control character. The last literal is split in two
  // because "\x7fb" would be read as one longer hex escape.
  for (const std::string& url : std::vector<std::string>{"http://127.0.0.1:-5", "http://bad host:8086", std::string("http://a\x7f" "b:1")}) {
    write_api writer = writer_for(url);
    // Sent twice to show that the failure stays with the writer and is not reported just once.
    for (int i = 0; i < 2; ++i) {
      const auto failure = writer.send_point(sample_point());
      ASSERT_FALSE(failure.ok()) << url;
      // rfind with position 0 looks at the start of the text only, so this is a prefix test; the
      // cause after the URL is left open.
      EXPECT_EQ(failure.failure().text().rfind("invalid server URL \"" + url + "\": ", 0), 0u) << failure.failure().text();
    }
    EXPECT_TRUE(writer.flush_writes().ok());
  }
}

// CR LF inside a header value would end that header and begin another, so the writer has to fail
// before it connects. The error names the header but does not repeat the token.
TEST_F(WriteRequest, TokenWithALineBreakIsNeverSent) {
  scripted_http_server server;
  write_api writer = writer_for(server.url(), "abc\r\nX-Injected: 1");
  const auto failure = writer.send_point(sample_point());
  ASSERT_FALSE(failure.ok());
  EXPECT_EQ(failure.failure().text(), "Post \"" + server.url() + query + "\": invalid header field value for \"Authorization\"");
  EXPECT_EQ(server.connections(), 0);
}

using WriteAnswer = clean_proxy_environment;

// Each row pairs a scripted answer with the exact error text. Together they fix where the text
// comes from: a JSON code and message, the X-Influxdb-Error header, a plain body after the status
// line, or the bare status code when the answer holds nothing usable.
TEST_F(WriteAnswer, SuccessAndErrorTexts) {
  const struct {
    const char* what;
    scripted_answer answer;
    std::string expected;  // "" for success
  } cases[] = {
      {"204 empty", scripted_answer::with("204 No Content"), ""},
      {"200 with a body", scripted_answer::with("200 OK", {}, "ignored"), ""},
      {"299", scripted_answer::with("299 Whatever"), ""},
      {"503 JSON {}", scripted_answer::with("503 Service Unavailable", json_type, "{}"),
       "unavailable: service temporarily unavailable"},
      {"429 JSON {}", scripted_answer::with("429 Too Many Requests", json_type, "{}"),
       "too many requests: exceeded rate limit"},
      {"502 empty", scripted_answer::with("502 Bad Gateway", {{"Content-Type", "text/plain"}}),
       "Unexpected status code 502"},
      {"502 oops", scripted_answer::with("502 Bad Gateway", {{"Content-Type", "text/plain"}}, "oops"),
       "502 Bad Gateway: oops"},
      {"reason phrase as sent", scripted_answer::with("502 Gateway Fell Over", {}, "oops"),
       "502 Gateway Fell Over: oops"},
      {"JSON code, no message", scripted_answer::with("400 Bad Request", json_type, R"({"code":"invalid"})"),
       "Unexpected status code 400"},
      {"JSON with charset",
       scripted_answer::with("400 Bad Request", {{"Content-Type", "application/json; charset=utf-8"}},
                             R"({"code":"invalid","message":"unable to parse 'x'"})"),
       "invalid: unable to parse 'x'"},
      {"X-Influxdb-Error",
       scripted_answer::with("500 Internal Server Error",
                             {{"Content-Type", "application/json"}, {"X-Influxdb-Error", "engine: disk full"}}, "{}"),
       "500 Internal Server Error: engine: disk full"},
      {"3xx is no success", scripted_answer::with("307 Temporary Redirect", {{"Location", "/elsewhere"}}),
       "Unexpected status code 307"},
      {"body cut short after the head",
       scripted_answer::raw_answer("HTTP/1.1 500 Internal Server Error\r\nContent-Length: 100\r\n\r\nshort", true),
       "*"},  // the cause alone: checked below
      {"2xx whose body is cut short", scripted_answer::raw_answer("HTTP/1.1 204 No Content\r\n\r\n", true), ""},
  };
  // A new server and writer for each row, so that no leftover connection or queued answer reaches
  // the next one.
  for (const auto& c : cases) {
    scripted_http_server server;
    server.push(c.answer);
    write_api writer = writer_for(server.url());
    const auto failure = writer.send_point(sample_point());
    if (c.expected.empty()) {
      // The text behind << is evaluated only when the check fails, so failure() is not called on a
      // successful result.
      EXPECT_TRUE(failure.ok()) << c.what << ": " << failure.failure().text();
    } else if (c.expected == "*") {
      ASSERT_FALSE(failure.ok()) << c.what;
      EXPECT_FALSE(failure.failure().text().empty());
      // The status line and headers did arrive, so the error must not carry the prefix used for
      // exchanges that got no usable answer.
      EXPECT_EQ(failure.failure().text().find("Post \""), std::string::npos) << failure.failure().text();
    } else {
      ASSERT_FALSE(failure.ok()) << c.what;
      EXPECT_EQ(failure.failure().text(), c.expected) << c.what;
    }
    // Holds for 429 and 503 too, where a client might be expected to try again on its own.
    EXPECT_EQ(server.requests().size(), 1u) << c.what << ": nothing is retried";
  }
}

// Two kinds of bad answer are told apart: one that is no HTTP response, reported with the Post
// prefix, and a proper error response with an unreadable body, reported without it. The binary
// body is built with an explicit length because it begins with a NUL. The 100000 open brackets
// must yield an error text, not exhaust the stack of a recursive parser.
TEST_F(WriteAnswer, BadAnswersGiveAnErrorText) {
  const struct {
    const char* what;
    scripted_answer answer;
    bool exchange_failed;  // true: `Post "URL": CAUSE`
  } cases[] = {
      {"garbage instead of a status line", scripted_answer::raw_answer("garbage\r\n\r\n", true), true},
      {"closed without a word", scripted_answer::raw_answer("", true), true},
      {"binary body", scripted_answer::with("500 X", {}, std::string("\0\xff\x01\n", 4)), false},
      {"invalid JSON", scripted_answer::with("500 X", json_type, "{\"code\":"), false},
      {"JSON nested 100000 deep", scripted_answer::with("500 X", json_type, std::string(100000, '[')), false},
  };
  for (const auto& c : cases) {
    scripted_http_server server;
    server.push(c.answer);
    write_api writer = writer_for(server.url());
    const auto failure = writer.send_point(sample_point());
    ASSERT_FALSE(failure.ok()) << c.what;
    const std::string prefix = "Post \"" + server.url() + query + "\": ";
    if (c.exchange_failed) {
      EXPECT_EQ(failure.failure().text().rfind(prefix, 0), 0u) << failure.failure().text();
      // Something must follow the prefix, as an error without its cause would be of no use in a
      // log.
      EXPECT_GT(failure.failure().text().size(), prefix.size());
    } else {
      EXPECT_FALSE(failure.failure().text().empty()) << c.what;
      EXPECT_EQ(failure.failure().text().find("Post \""), std::string::npos) << failure.failure().text();
    }
  }
}

// Covers a body far larger than what is kept: the text must be bounded, yet the rest has to be
// consumed, or the second send would need a new connection.
TEST_F(WriteAnswer, HugeBodyIsCutAndTheConnectionKept) {
  scripted_http_server server;
  const std::string body(10 * 1024 * 1024, 'x');
  server.push(scripted_answer::with("500 Internal Server Error", {}, body));
  write_api writer = writer_for(server.url());
  const auto failure = writer.send_point(sample_point());
  ASSERT_FALSE(failure.ok());
  // 64 KiB of the body are read into the answer; its first 1 KiB of text is logged.
  const std::string head = "500 Internal Server Error: ";
  // The limit of 1024 includes the status prefix. That prefix is 27 characters, so 997 of the x's
  // are shown and 65536 - 997 = 64539 are reported as cut; the count refers to the 64 KiB that
  // were read, not to the 10 MiB sent.
  EXPECT_EQ(failure.failure().text(), head + body.substr(0, 1024 - head.size()) + " ... (" +
                                          std::to_string(64 * 1024 - (1024 - head.size())) + " bytes cut)");
  EXPECT_TRUE(writer.send_point(sample_point()).ok());
  EXPECT_EQ(server.connections(), 1);
}

using WriteExchange = clean_proxy_environment;

TEST_F(WriteExchange, RefusedConnection) {
  // Nothing listens on a port that was just found free, so the connect itself is refused.
  const std::string url = "http://127.0.0.1:" + std::to_string(test::free_tcp_port());
  write_api writer = writer_for(url);
  const auto failure = writer.send_point(sample_point());
  ASSERT_FALSE(failure.ok());
  const std::string prefix = "Post \"" + url + query + "\": ";
  EXPECT_EQ(failure.failure().text().rfind(prefix, 0), 0u) << failure.failure().text();
  EXPECT_GT(failure.failure().text().size(), prefix.size());
}

TEST_F(WriteExchange, SilentServerHitsTheRequestLimit) {
  scripted_http_server server;
  server.push(scripted_answer::silent());
  // A limit of one second in place of the default keeps the test short.
  write_api writer = writer_for(server.url(), "secret", 1s);
  const auto start = std::chrono::steady_clock::now();
  const auto failure = writer.send_point(sample_point());
  const auto took = std::chrono::steady_clock::now() - start;
  ASSERT_FALSE(failure.ok());
  EXPECT_EQ(failure.failure().text().rfind("Post \"" + server.url() + query + "\": ", 0), 0u) << failure.failure().text();
  // The lower bound shows that the writer really waited, with 100 ms of slack for timer rounding;
  // the upper one is loose so that a busy machine does not fail the test.
  EXPECT_GE(took, 900ms);
  EXPECT_LT(took, 5s);
  // The request did arrive, so it was the wait for the answer that ran out, and it was not sent a
  // second time.
  EXPECT_EQ(server.requests().size(), 1u);
}

// A reset connection must give an error, never a SIGPIPE that ends the process: the
// large body is still being written when the reset arrives.
TEST_F(WriteExchange, ResetConnectionIsAnErrorNotASignal) {
  scripted_http_server server;
  point big = make_point("m");
  const std::string long_name(60, 'f');
  // Each field takes 60 name characters, up to 4 digits and "=1.5,", about 69 bytes, and 4000 of
  // them make some 275000.
  for (int i = 0; i < 4000; ++i) add_field(big, long_name + std::to_string(i), 1.5f);  // about 280 KB
  set_point_time(big, std::int64_t{1});
  for (int i = 0; i < 3; ++i) server.push(scripted_answer::resetting());
  write_api writer = writer_for(server.url());
  // One scripted reset is used up per send. The small point between the two large ones covers a
  // reset that meets a short request.
  for (const point& p : {big, sample_point(), big}) {
    const auto failure = writer.send_point(p);
    ASSERT_FALSE(failure.ok());
    EXPECT_EQ(failure.failure().text().rfind("Post \"" + server.url() + query + "\": ", 0), 0u) << failure.failure().text();
  }
}

TEST_F(WriteExchange, WritesNothingOnStandardOutputOrError) {
  scripted_http_server server;
  server.push(scripted_answer::with("500 Internal Server Error", {}, "boom"));
  server.push(scripted_answer::resetting());
  // mkstemp replaces the X's in place, so this has to be a writable array and not a pointer to a
  // literal.
  char path[] = "/tmp/fieldpoll-store-out-XXXXXX";
  const int capture = ::mkstemp(path);
  ASSERT_GE(capture, 0);
  // Duplicates of the real descriptors, needed to put them back. No googletest check stands
  // between here and the restore, because its message would land in the capture file.
  const int saved_out = ::dup(1);
  const int saved_err = ::dup(2);
  ::dup2(capture, 1);
  ::dup2(capture, 2);
  {
    // The sends meet an error answer, a reset, the default answer and a point with no name or
    // fields. The writers are destroyed at the end of this block, while the capture is still on,
    // so output from their destructors would be caught as well.
    write_api writer = writer_for(server.url());
    (void)writer.send_point(sample_point());
    (void)writer.send_point(sample_point());
    (void)writer.send_point(sample_point());
    (void)writer.send_point(make_point(""));
    write_api unreachable = writer_for("http://127.0.0.1:" + std::to_string(test::free_tcp_port()));
    (void)unreachable.send_point(sample_point());
  }
  ::dup2(saved_out, 1);
  ::dup2(saved_err, 2);
  ::close(saved_out);
  ::close(saved_err);
  ::close(capture);
  // Read after the real descriptors are back, so that a failure message reaches the terminal.
  EXPECT_EQ(test::read_file(path), "");
  ::unlink(path);
}

using WriteProxy = clean_proxy_environment;

// Each row starts two servers, one as the store and one as the proxy, and exactly one of them may
// be contacted. In "upper case wins" the lower-case variable points at another port, so preferring
// it would leave the proxy server without its request.
TEST_F(WriteProxy, VariablesAreHonoured) {
  const struct {
    const char* what;
    std::vector<std::pair<std::string, std::string>> vars;  // "PROXY" stands for the proxy's URL
    bool via_proxy;
  } cases[] = {
      {"upper case", {{"HTTP_PROXY", "PROXY"}}, true},
      {"lower case", {{"http_proxy", "PROXY"}}, true},
      {"upper case wins", {{"HTTP_PROXY", "PROXY"}, {"http_proxy", "http://127.0.0.1:1"}}, true},
      {"NO_PROXY bypasses", {{"HTTP_PROXY", "PROXY"}, {"NO_PROXY", "127.0.0.1"}}, false},
      {"no_proxy bypasses", {{"http_proxy", "PROXY"}, {"no_proxy", "localhost,127.0.0.1"}}, false},
      {"other hosts still proxied", {{"HTTP_PROXY", "PROXY"}, {"NO_PROXY", "example.com"}}, true},
      {"no variables, direct", {}, false},
  };
  for (const auto& c : cases) {
    scripted_http_server direct;
    scripted_http_server proxy;
    {
      // Declared before the writer so that the variables are in place when it is built and are put
      // back only after it is gone, before the next row begins.
      environment vars;
      // The proxy's port is known only at run time, so the table holds a placeholder that is
      // replaced here.
      for (const auto& [name, value] : c.vars) vars.set(name, value == "PROXY" ? proxy.url() : value);
      write_api writer = writer_for(direct.url());
      EXPECT_TRUE(writer.send_point(sample_point()).ok()) << c.what;
    }
    const auto& seen = c.via_proxy ? proxy : direct;
    const auto& unseen = c.via_proxy ? direct : proxy;
    ASSERT_EQ(seen.requests().size(), 1u) << c.what;
    EXPECT_EQ(unseen.connections(), 0) << c.what;
    const std::string target = c.via_proxy ? direct.url() + query : query;
    EXPECT_EQ(seen.requests()[0].Target, target) << c.what;
    EXPECT_EQ(seen.requests()[0].Body, sample_line) << c.what;
  }
}

// The top-level domain "invalid" is reserved and has no addresses, so this passes only if the
// writer hands the name to the proxy without looking it up first.
TEST_F(WriteProxy, ProxyReachesNamesTheHostCannotResolve) {
  scripted_http_server proxy;
  env.set("HTTP_PROXY", proxy.url());
  write_api writer = writer_for("http://influx.invalid:8086");
  EXPECT_TRUE(writer.send_point(sample_point()).ok());
  ASSERT_EQ(proxy.requests().size(), 1u);
  EXPECT_EQ(proxy.requests()[0].Target, "http://influx.invalid:8086" + query);
}

}  // namespace
}  // namespace fieldpoll
