// The collector itself under valgrind memcheck, through the paths a long run meets:
// a device left out at start-up, resets and reconnects, an unsupported quantity, a point
// without fields, an error answer of the store, and at last a reconnect that fails and
// is retried in the background, until a termination signal, where valgrind takes stock.
#include <signal.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <string>

#include "peers/scripted_modbus_server.h"
#include "reliability/collector_harness.h"
#include "peers/scripted_http_server.h"

namespace fieldpoll::test {
namespace {

using namespace std::chrono_literals;
using server = scripted_modbus_server;

TEST(CollectorMemcheck, FaultPathsThroughAFailedRestartLeaveNoErrorsAndNoDefiniteLeaks) {
  std::atomic<bool> break_off{false};
  server device([&](const server::request& r) {
    // The first request of each of the first three connections is reset.
    const bool reset = break_off || (r.Connection < 3 && r.Header.TransactionId == 1);
    return reset ? server::reply{{}, server::after::reset} : normal_reply(r);
  });
  scripted_http_server store;
  store.push(scripted_answer::with("500 Internal Server Error", {}, "oops"));
  const int nobody = free_tcp_port();
  const std::string log_file = "/tmp/fieldpoll-memcheck-" + std::to_string(::getpid()) + ".txt";
  collector_process::options o;
  // A connect attempt of the absent device may still run on its thread at the exit: its
  // thread's blocks are "possibly lost" then, which is no leak.
  o.Prefix = {FIELDPOLL_VALGRIND, "--quiet", "--error-exitcode=99", "--leak-check=full",
              "--errors-for-leak-kinds=definite", "--show-possibly-lost=no", "--run-libc-freeres=no",
              "--log-file=" + log_file};
  collector_process c(config_text(0, store.port(),
                                   {{"absent", nobody, {{"r0", 0}}},
                                    {"meter", device.port(), {{"r0", 0}, {"r1", 1}, {"wide", 2, 3}}},
                                    {"bare", device.port(), {}}}),
                      o);

  ASSERT_TRUE(store.wait_for_requests(6, 60s)) << c.err();
  device.refuse_new_connections();
  break_off = true;
  ASSERT_TRUE(c.wait_for_messages("failed to restart: ", 1, 60s)) << c.err();
  // A few retries of the device and the one left out at start-up, then the end.
  EXPECT_FALSE(c.child().wait_for(3s).has_value()) << c.err();
  const auto ended = c.child().stop(SIGTERM);
  const std::string report = read_file(log_file);
  ::unlink(log_file.c_str());
  // Ended by the signal, valgrind still takes stock and writes what it found.
  EXPECT_FALSE(ended.exited) << "ended on its own with " << ended.code << ":\n" << report;
  EXPECT_EQ(report, "");
  EXPECT_GE(c.count_messages("trying to restart modbus client"), 3u);
  EXPECT_EQ(c.count_messages("failed to connect: "), 1u);
  EXPECT_GE(c.count_messages("Unsupported quantity of registers (3)"), 1u);
  EXPECT_GE(c.count_messages("no serializable fields"), 1u);
  EXPECT_EQ(c.count_messages("500 Internal Server Error: oops"), 1u);
  EXPECT_EQ(c.count_messages("failed to restart: "), 1u) << c.err();  // the later ones within the minute are not logged
}

}  // namespace
}  // namespace fieldpoll::test
