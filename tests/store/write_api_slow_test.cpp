/*
 * Times one write to a server that takes the request and stays silent, using the default limit.
 */
#include <gtest/gtest.h>

#include <chrono>

#include "peers/scripted_http_server.h"
#include "store/write_api.h"

namespace fieldpoll {
namespace {

using namespace std::chrono_literals;

// The real limit of one whole exchange: a server that never answers costs 20 seconds.
TEST(WriteExchangeSlow, SilentServerFailsAfterTwentySeconds) {
  test::scripted_http_server server;
  server.push(test::scripted_answer::silent());
  db_client client = make_db_client(server.url(), "");
  write_api writer = open_write_api(client, "vantor", "home");
  point p = make_point("m");
  add_field(p, "x", 1.0f);
  // The steady clock is not moved by changes to the system time.
  const auto start = std::chrono::steady_clock::now();
  const auto failure = writer.send_point(p);
  const auto took = std::chrono::steady_clock::now() - start;
  ASSERT_FALSE(failure.ok());
  EXPECT_EQ(failure.failure().text().rfind("Post \"" + writer.write_url() + "\": ", 0), 0u) << failure.failure().text();
  // The lower bound shows that the writer waited for its limit and did not fail early for another
  // reason.
  EXPECT_GE(took, 19s);
  EXPECT_LT(took, 30s);
}

}  // namespace
}  // namespace fieldpoll
