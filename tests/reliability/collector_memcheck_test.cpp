// The collector itself under valgrind memcheck, through the paths a long run meets:
// a device left out at start-up, resets and reconnects, an unsupported quantity, a point
// without fields, an error answer of the store, and at last a reconnect that fails and
// ends the process with status 1, where valgrind takes stock.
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

TEST(CollectorMemcheck, FaultPathsToTheFailedRestartLeaveNoErrorsAndNoDefiniteLeaks) {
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
  o.Prefix = {FIELDPOLL_VALGRIND, "--quiet", "--error-exitcode=99", "--leak-check=full",
              "--errors-for-leak-kinds=definite", "--run-libc-freeres=no", "--log-file=" + log_file};
  collector_process c(config_text(0, store.port(),
                                   {{"absent", nobody, {{"r0", 0}}},
                                    {"meter", device.port(), {{"r0", 0}, {"r1", 1}, {"wide", 2, 3}}},
                                    {"bare", device.port(), {}}}),
                      o);

  ASSERT_TRUE(store.wait_for_requests(6, 60s)) << c.err();
  device.refuse_new_connections();
  break_off = true;
  const auto ended = c.child().wait_for(60s);
  const std::string report = read_file(log_file);
  ::unlink(log_file.c_str());
  ASSERT_TRUE(ended.has_value()) << c.err();
  EXPECT_TRUE(ended->exited);
  EXPECT_EQ(ended->code, 1) << "99 means valgrind found errors:\n" << report;
  EXPECT_EQ(report, "");
  EXPECT_GE(c.count_messages("trying to restart modbus client"), 3u);
  EXPECT_EQ(c.count_messages("failed to connect: "), 1u);
  EXPECT_GE(c.count_messages("Unsupported quantity of registers (3)"), 1u);
  EXPECT_GE(c.count_messages("no serializable fields"), 1u);
  EXPECT_EQ(c.count_messages("500 Internal Server Error: oops"), 1u);
  EXPECT_TRUE(c.messages().back().starts_with("failed to restart: ")) << c.err();
}

}  // namespace
}  // namespace fieldpoll::test
