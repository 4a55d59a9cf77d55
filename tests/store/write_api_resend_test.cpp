// A store whose reused connection ends after it read a write, before any answer byte:
// the write may have been taken, so it is never sent a second time.
#include <gtest/gtest.h>

#include <set>

#include "peers/scripted_http_server.h"
#include "store/write_api.h"

namespace fieldpoll {
namespace {

using test::scripted_answer;
using test::scripted_http_server;

point point_at(std::int64_t time_ns) {
  point p = make_point("m");
  add_field(p, "f", 1.0f);
  set_point_time(p, time_ns);
  return p;
}

const std::string not_sent_again =
    "connection ended before any answer; the write may have reached the store and is not sent again";

TEST(WriteResend, WriteOnAConnectionThatDiesUnansweredIsSentOnceWithATrueText) {
  constexpr int incidents = 8;  // more than libcurl's own limit of resends
  scripted_http_server server;
  for (int i = 0; i < incidents; ++i) {
    server.push(scripted_answer::with("204 No Content"));
    server.push(scripted_answer::raw_answer("", true));  // read, then closed unanswered
  }
  write_api writer(make_db_client(server.url(), ""), "vantor", "home");
  const std::string failure = "Post \"" + writer.write_url() + "\": " + not_sent_again;
  for (int i = 0; i < 2 * incidents + 1; ++i) {
    const auto before = server.requests().size();
    const auto sent = writer.send_point(point_at(1700000000000000000 + i));
    // Odd writes go out on the connection the even one before left open.
    if (i % 2 == 1) {
      ASSERT_FALSE(sent.ok()) << i;
      EXPECT_EQ(sent.failure().text(), failure) << i;
    } else {
      EXPECT_TRUE(sent.ok()) << i << ": " << sent.failure().text();
    }
    ASSERT_TRUE(server.wait_for_requests(before + 1));
    EXPECT_EQ(server.requests().size(), before + 1) << i << ": sent again";
  }
  std::set<std::string> bodies;
  for (const auto& r : server.requests()) EXPECT_TRUE(bodies.insert(r.Body).second) << r.Body;
}

TEST(WriteResend, ConnectionKeptForTheNextWriteAfterARefusedOne) {
  scripted_http_server server;
  server.push(scripted_answer::with("204 No Content"));
  server.push(scripted_answer::raw_answer("", true));
  write_api writer(make_db_client(server.url(), ""), "vantor", "home");
  ASSERT_TRUE(writer.send_point(point_at(1)).ok());
  ASSERT_FALSE(writer.send_point(point_at(2)).ok());
  for (std::int64_t t = 3; t < 6; ++t) EXPECT_TRUE(writer.send_point(point_at(t)).ok());
  ASSERT_EQ(server.requests().size(), 5u);
  // The write after the dead connection opened one new connection, kept from then on.
  EXPECT_EQ(server.requests()[2].Connection, server.requests()[4].Connection);
  EXPECT_NE(server.requests()[1].Connection, server.requests()[2].Connection);
}

}  // namespace
}  // namespace fieldpoll
