// A clock that was never set: the collector, built "in 2100", sees today's clock as one
// before its build, as a board without a real-time clock sees 1970 until it is synchronised.
#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <vector>

#include "end_to_end/collector_run.h"
#include "scripted_modbus_server.h"
#include "store/scripted_http_server.h"

namespace fieldpoll {
namespace {

using namespace std::chrono_literals;
using server = test::scripted_modbus_server;

TEST(end_to_end_clock, points_stamped_before_the_build_are_dropped_with_one_line_and_polling_goes_on) {
  test::scripted_http_server store;
  server device([](const server::request& r) { return test::normal_reply(r); });
  test::collector_process::options o;
  o.Program = FIELDPOLL_BUILT_2100_BIN;
  test::collector_process fieldpoll(test::config_text(0, store.port(), {{"meter", device.port(), {{"a", 0}}}}), o);

  // Many passes, each reading the device and dropping its point.
  EXPECT_TRUE(test::wait_until([&] { return device.requests().size() >= 50; }, 10s)) << fieldpoll.err();
  fieldpoll.child().stop();
  EXPECT_EQ(store.requests().size(), 0u);
  EXPECT_EQ(fieldpoll.log_lines(),
            std::vector<std::string>{test::main_source("stamps.notice()") +
                                     "clock is before the build time (2100-01-01T00:00:00Z): points are dropped "
                                     "until it is set"});
}

}  // namespace
}  // namespace fieldpoll
