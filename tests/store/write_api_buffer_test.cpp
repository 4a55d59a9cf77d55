// The writer with buffer_points: which failed points it keeps, and how it sends them again.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <string>
#include <string_view>
#include <vector>

#include "peers/scripted_http_server.h"
#include "peers/tcp_relay.h"
#include "store/line_protocol.h"
#include "store/write_api.h"
#include "support/fd_capture.h"

namespace fieldpoll {
namespace {

using test::scripted_answer;
using test::scripted_http_server;
using namespace std::chrono_literals;

constexpr std::int64_t t0 = 1700000000000000000;

// A point of `fields` fields named after `name_length` letters, stamped t0 + i.
point point_at(std::int64_t i, int fields = 1, std::size_t name_length = 1) {
  point p = make_point("m");
  for (int f = 0; f < fields; ++f) {
    add_field(p, std::string(name_length, 'f') + std::to_string(f), static_cast<float>(f));
  }
  set_point_time(p, t0 + i);
  return p;
}

std::string line_at(std::int64_t i) { return "m f0=0 " + std::to_string(t0 + i) + "\n"; }

write_api buffered_writer(const std::string& url, std::size_t buffer_points,
                          std::chrono::milliseconds limit = default_request_limit) {
  return write_api(make_db_client(url, ""), "vantor", "home", limit, buffer_points);
}

std::vector<std::string> bodies(const scripted_http_server& server) {
  std::vector<std::string> out;
  for (const auto& r : server.requests()) out.push_back(r.Body);
  return out;
}

scripted_answer status(const char* line) { return scripted_answer::with(line, {{"Content-Type", "text/plain"}}, "no"); }

// A point is kept when the store was away, slow or overloaded, and not when it refused
// the point itself; the failure's text is the same as without a buffer.
TEST(WriteBuffer, KeepsAPointOnlyWhenTheStoreMayTakeItLater) {
  using k = error_kind;
  const struct {
    const char* what;
    scripted_answer answer;
    error_kind kind;
    int code;
    bool kept;
  } cases[] = {
      {"500", status("500 Internal Server Error"), k::http_status, 500, true},
      {"502", status("502 Bad Gateway"), k::http_status, 502, true},
      {"503", status("503 Service Unavailable"), k::http_status, 503, true},
      {"429", status("429 Too Many Requests"), k::http_status, 429, true},
      {"reset", scripted_answer::resetting(), k::reset, 0, true},
      {"closed unanswered", scripted_answer::raw_answer("", true), k::end_of_stream, 0, true},
      {"silent", scripted_answer::silent(), k::timed_out, 0, true},
      {"400", status("400 Bad Request"), k::http_status, 400, false},
      {"401", status("401 Unauthorized"), k::http_status, 401, false},
      {"403", status("403 Forbidden"), k::http_status, 403, false},
      {"404", status("404 Not Found"), k::http_status, 404, false},
      {"413", status("413 Request Entity Too Large"), k::http_status, 413, false},
      {"422", status("422 Unprocessable Entity"), k::http_status, 422, false},
  };
  for (const auto& c : cases) {
    scripted_http_server server;
    server.push(c.answer);
    server.push(c.answer);
    const auto unbuffered =
        write_api(make_db_client(server.url(), ""), "vantor", "home", 300ms).send_point(point_at(1));
    ASSERT_FALSE(unbuffered.ok()) << c.what;
    const std::string unbuffered_text = unbuffered.failure().text();
    write_api writer = buffered_writer(server.url(), 10, 300ms);
    const auto failed = writer.send_point(point_at(1));
    ASSERT_FALSE(failed.ok()) << c.what;
    // (A time-out's text holds the milliseconds it took.)
    if (std::string_view(c.what) != "silent") {
      EXPECT_EQ(failed.failure().text(), unbuffered_text) << c.what;
    }
    EXPECT_EQ(failed.failure().kind(), c.kind) << c.what;
    EXPECT_EQ(failed.failure().code(), c.code) << c.what;
    EXPECT_EQ(writer.buffered_points(), c.kept ? 1u : 0u) << c.what;
    ASSERT_TRUE(writer.send_point(point_at(2)).ok()) << c.what;
    EXPECT_EQ(bodies(server).back(), (c.kept ? line_at(1) : "") + line_at(2)) << c.what;
    EXPECT_EQ(writer.buffered_points(), 0u) << c.what;
  }
}

TEST(WriteBuffer, RefusedConnectionKeepsThePointUntilTheStoreListens) {
  scripted_http_server server;
  test::tcp_relay relay(server.port());
  relay.set_mode(test::tcp_relay::mode::down);
  write_api writer = buffered_writer("http://127.0.0.1:" + std::to_string(relay.port()), 10);
  for (int i = 1; i <= 3; ++i) {
    const auto refused = writer.send_point(point_at(i));
    ASSERT_FALSE(refused.ok());
    EXPECT_EQ(refused.failure().kind(), error_kind::refused) << refused.failure().text();
  }
  relay.set_mode(test::tcp_relay::mode::forward);
  ASSERT_TRUE(writer.send_point(point_at(4)).ok());
  EXPECT_EQ(bodies(server), std::vector<std::string>{line_at(1) + line_at(2) + line_at(3) + line_at(4)});
}

// A write on a kept-alive connection that ends unanswered may have been taken: it is not
// sent again within the call, but kept, and its text says so.
TEST(WriteBuffer, WriteCutOffOnAReusedConnectionIsKeptAndSaysSo) {
  scripted_http_server server;
  server.push(scripted_answer::with("204 No Content"));
  server.push(scripted_answer::raw_answer("", true));
  write_api writer = buffered_writer(server.url(), 10);
  ASSERT_TRUE(writer.send_point(point_at(1)).ok());
  const auto cut = writer.send_point(point_at(2));
  ASSERT_FALSE(cut.ok());
  EXPECT_EQ(cut.failure().text(), "Post \"" + writer.write_url() +
                                      "\": connection ended before any answer; the write may have reached the "
                                      "store and is kept to be sent again");
  ASSERT_TRUE(writer.send_point(point_at(3)).ok());
  EXPECT_EQ(bodies(server), (std::vector<std::string>{line_at(1), line_at(2), line_at(2) + line_at(3)}));
}

TEST(WriteBuffer, WithoutBufferPointsAFailedPointIsLost) {
  scripted_http_server server;
  server.push(status("503 Service Unavailable"));
  write_api writer = buffered_writer(server.url(), 0);
  ASSERT_FALSE(writer.send_point(point_at(1)).ok());
  ASSERT_TRUE(writer.send_point(point_at(2)).ok());
  EXPECT_EQ(bodies(server), (std::vector<std::string>{line_at(1), line_at(2)}));
}

// The kept points go first, oldest first, each with its own time stamp, and the new one
// after them in the same POST: a full buffer makes no room for a point not yet tried.
TEST(WriteBuffer, CatchUpSendsTheKeptPointsThenTheNewOneWithoutDroppingAny) {
  scripted_http_server server;
  for (int i = 0; i < 3; ++i) server.push(status("503 Service Unavailable"));
  write_api writer = buffered_writer(server.url(), 3);
  for (int i = 1; i <= 3; ++i) ASSERT_FALSE(writer.send_point(point_at(i)).ok());
  test::fd_capture err(2);
  ASSERT_TRUE(writer.send_point(point_at(4)).ok());
  EXPECT_EQ(bodies(server).back(), line_at(1) + line_at(2) + line_at(3) + line_at(4));
  EXPECT_EQ(server.requests().size(), 4u);
  EXPECT_EQ(err.text(), "");
}

TEST(WriteBuffer, FullBufferDropsTheOldestAndSaysSoOnce) {
  scripted_http_server server;
  for (int i = 0; i < 6; ++i) server.push(status("503 Service Unavailable"));
  write_api writer = buffered_writer(server.url(), 3);
  test::fd_capture err(2);
  for (int i = 1; i <= 6; ++i) ASSERT_FALSE(writer.send_point(point_at(i)).ok());
  ASSERT_TRUE(writer.send_point(point_at(7)).ok());
  EXPECT_EQ(bodies(server).back(), line_at(4) + line_at(5) + line_at(6) + line_at(7));
  // The first drop is told at once; the next two fall within the same minute.
  const std::string text = err.text();
  EXPECT_NE(text.find(": store buffer full: 1 oldest points dropped\n"), std::string::npos) << text;
  EXPECT_EQ(std::count(text.begin(), text.end(), '\n'), 1) << text;
}

TEST(WriteBuffer, FailedCatchUpKeepsEveryPointInOrder) {
  scripted_http_server server;
  server.push(status("503 Service Unavailable"));
  server.push(scripted_answer::resetting());
  write_api writer = buffered_writer(server.url(), 10);
  ASSERT_FALSE(writer.send_point(point_at(1)).ok());
  ASSERT_FALSE(writer.send_point(point_at(2)).ok());
  ASSERT_TRUE(writer.send_point(point_at(3)).ok());
  const auto all = bodies(server);  // the reset one ended before its body was read
  ASSERT_EQ(all.size(), 3u);
  EXPECT_EQ(all[0], line_at(1));
  EXPECT_EQ(all[2], line_at(1) + line_at(2) + line_at(3));
}

TEST(WriteBuffer, CatchUpRefusedForWhatItHoldsIsDroppedAndItsTextReturned) {
  scripted_http_server server;
  server.push(status("503 Service Unavailable"));
  server.push(scripted_answer::with("400 Bad Request", {{"Content-Type", "text/plain"}}, "bad"));
  write_api writer = buffered_writer(server.url(), 10);
  ASSERT_FALSE(writer.send_point(point_at(1)).ok());
  const auto refused = writer.send_point(point_at(2));
  ASSERT_FALSE(refused.ok());
  EXPECT_EQ(refused.failure().text(), "400 Bad Request: bad");
  ASSERT_TRUE(writer.send_point(point_at(3)).ok());
  EXPECT_EQ(bodies(server), (std::vector<std::string>{line_at(1), line_at(1) + line_at(2), line_at(3)}));
}

// A backlog goes in POSTs of at most 5 000 lines or 1 MiB, every line once, in order.
TEST(WriteBuffer, BacklogGoesInBoundedPostsEveryLineOnceInOrder) {
  const struct {
    const char* what;
    int points;
    int fields;
    std::size_t name_length;
  } cases[] = {
      {"short lines", 6001, 1, 1},
      {"long lines", 60, 4, 4500},
  };
  for (const auto& c : cases) {
    scripted_http_server server;
    test::tcp_relay relay(server.port());
    relay.set_mode(test::tcp_relay::mode::down);
    write_api writer = buffered_writer("http://127.0.0.1:" + std::to_string(relay.port()), 100000);
    std::string expected;
    for (int i = 0; i < c.points; ++i) {
      ASSERT_FALSE(writer.send_point(point_at(i, c.fields, c.name_length)).ok()) << c.what;
      expected += encode_line(point_at(i, c.fields, c.name_length)).value();
    }
    relay.set_mode(test::tcp_relay::mode::forward);
    ASSERT_TRUE(writer.send_point(point_at(c.points, c.fields, c.name_length)).ok()) << c.what;
    expected += encode_line(point_at(c.points, c.fields, c.name_length)).value();
    const auto all = bodies(server);
    ASSERT_GT(all.size(), 1u) << c.what << ": one POST held it all";
    std::string got;
    for (std::size_t i = 0; i < all.size(); ++i) {
      EXPECT_LE(std::count(all[i].begin(), all[i].end(), '\n'), 5000) << c.what;
      EXPECT_LE(all[i].size(), 1024u * 1024u) << c.what;
      got += all[i];
    }
    EXPECT_EQ(got, expected) << c.what;
    EXPECT_EQ(writer.buffered_points(), 0u) << c.what;
  }
}

// A device's turn spends no more than one request's limit on the backlog: against a slow
// store the catch-up stops after a few POSTs, the new point waits behind the rest, and
// the next turns send that, every line once and in order.
TEST(WriteBuffer, SlowCatchUpStopsWithinTheRequestLimitAndGoesOnNextTurn) {
  scripted_http_server server;
  test::tcp_relay relay(server.port());
  relay.set_mode(test::tcp_relay::mode::down);
  write_api writer = buffered_writer("http://127.0.0.1:" + std::to_string(relay.port()), 100000, 2000ms);
  constexpr int backlog = 200;  // lines of about 18 KB: four POSTs of up to 1 MiB
  std::string expected;
  for (int i = 0; i < backlog; ++i) {
    ASSERT_FALSE(writer.send_point(point_at(i, 4, 4500)).ok());
    expected += encode_line(point_at(i, 4, 4500)).value();
  }
  relay.set_mode(test::tcp_relay::mode::forward);
  relay.set_answer_delay(600ms);
  ASSERT_TRUE(writer.send_point(point_at(backlog, 4, 4500)).ok());
  expected += encode_line(point_at(backlog, 4, 4500)).value();
  const std::size_t left = writer.buffered_points();
  EXPECT_GT(left, 1u) << "the whole backlog went in one turn";
  EXPECT_LT(left, static_cast<std::size_t>(backlog)) << "nothing went";
  relay.set_answer_delay(0ms);
  for (int turn = 1; turn <= 3 && writer.buffered_points() > 0; ++turn) {
    ASSERT_TRUE(writer.send_point(point_at(backlog + turn, 4, 4500)).ok());
    expected += encode_line(point_at(backlog + turn, 4, 4500)).value();
  }
  EXPECT_EQ(writer.buffered_points(), 0u);
  std::string got;
  for (const auto& body : bodies(server)) got += body;
  EXPECT_EQ(got, expected);
}

}  // namespace
}  // namespace fieldpoll
