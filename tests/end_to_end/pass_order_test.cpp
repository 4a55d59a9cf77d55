// The order of events in a pass, seen from outside: every read of one device, then its
// point, then the next device.
#include <gtest/gtest.h>

#include <chrono>
#include <mutex>
#include <string>
#include <vector>

#include "end_to_end/collector_run.h"
#include "peers/scripted_modbus_server.h"
#include "peers/scripted_http_server.h"

namespace fieldpoll {
namespace {

using namespace std::chrono_literals;
using server = test::scripted_modbus_server;

// A read as a device saw it, with the number of points the store had taken by then.
struct event {
  std::string Device;
  std::uint16_t Address;
  std::size_t PointsBefore;
  bool operator==(const event&) const = default;
};
void PrintTo(const event& e, std::ostream* os) { *os << e.Device << "@" << e.Address << " after " << e.PointsBefore; }

TEST(EndToEndOrder, ADeviceIsReadWholeAndSentBeforeTheNextOne) {
  test::scripted_http_server store;
  std::mutex lock;
  std::vector<event> events;
  const auto recording = [&](std::string name) {
    return [&, name](const server::request& r) {
      const std::size_t points = store.requests().size();
      const std::lock_guard hold(lock);
      events.push_back({name, r.Read ? r.Read->Address : std::uint16_t{0xffff}, points});
      return test::normal_reply(r);
    };
  };
  server a(recording("a"));
  server b(recording("b"));
  test::collector_process fieldpoll(test::config_text(
      0, store.port(), {{"a", a.port(), {{"x", 0}, {"y", 1}, {"z", 2}}}, {"b", b.port(), {{"x", 5}, {"y", 6}}}}));
  ASSERT_TRUE(store.wait_for_requests(4, 10s)) << fieldpoll.err();
  fieldpoll.child().stop();

  std::vector<event> first_two_passes;
  {
    const std::lock_guard hold(lock);
    first_two_passes.assign(events.begin(), events.begin() + std::min<std::ptrdiff_t>(10, std::ssize(events)));
  }
  EXPECT_EQ(first_two_passes, (std::vector<event>{{"a", 0, 0}, {"a", 1, 0}, {"a", 2, 0}, {"b", 5, 1}, {"b", 6, 1},
                                                   {"a", 0, 2}, {"a", 1, 2}, {"a", 2, 2}, {"b", 5, 3}, {"b", 6, 3}}));
  const auto sent = store.requests();
  for (std::size_t i = 0; i < 4; ++i) {
    const auto line = test::parse_sent_line(sent[i].Body);
    ASSERT_TRUE(line) << sent[i].Body;
    EXPECT_EQ(line->Measurement, i % 2 == 0 ? "a" : "b");
  }
}

}  // namespace
}  // namespace fieldpoll
