// A device that sends FIN but goes on reading: every read ends in the end of the stream
// and no write ever fails. Two such reads in a row mean the connection is broken.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <functional>
#include <ostream>
#include <string>
#include <vector>

#include "peers/scripted_http_server.h"
#include "peers/scripted_modbus_server.h"
#include "reliability/collector_harness.h"

namespace fieldpoll::test {
namespace {

using namespace std::chrono_literals;
using server = scripted_modbus_server;


struct half_close_case {
  const char* Name;
  // The reply that half-closes the first connection (given to its third request).
  std::function<server::reply(const server::request&)> Closing;
  std::vector<std::string> FirstMessages;  // the collector's first messages, in order
  std::vector<std::string> FirstPoints;    // the fields of the first points stored
  std::size_t EmptyPasses;                 // passes that read no register
};

const std::string r0 = "r0=" + std::to_string(register_value(0));
const std::string r1 = "r1=" + std::to_string(register_value(1));
const std::string both = r0 + "," + r1;

void PrintTo(const half_close_case& c, std::ostream* os) { *os << c.Name; }

const half_close_case half_close_cases[] = {
    {"FIN after a whole answer",
     [](const server::request& r) {
       auto answer = normal_reply(r);
       answer.Then = server::after::half_close;
       return answer;
     },
     // Pass 2 reads r0, then meets the end on r1; pass 3 meets it again on r0.
     {"failed to read: EOF", "failed to read: EOF", "trying to restart modbus client"},
     {both, r0, r1, both},
     0},
    {"FIN in the middle of a frame",
     [](const server::request& r) {
       auto f = normal_frame(r);
       f.resize(f.size() - 2);
       return bytes_reply(f, server::after::half_close);
     },
     // Both ends in pass 2, which stores nothing; pass 3 reads over the new connection.
     {"failed to read: unexpected EOF", "failed to read: EOF", "trying to restart modbus client"},
     {both, both, both, both},
     1},
};

class HalfClosedDevice : public testing::TestWithParam<half_close_case> {};

TEST_P(HalfClosedDevice, IsReopenedAfterTwoEndsOfStreamInARowAndStoredAgain) {
  const half_close_case& hc = GetParam();
  // Pass 1 reads r0 and r1; the first request of pass 2 gets the closing reply.
  server device([&hc](const server::request& r) {
    if (r.Connection != 0) return normal_reply(r);
    if (r.Header.TransactionId == 3) return hc.Closing(r);
    return r.Header.TransactionId < 3 ? normal_reply(r) : server::reply{};
  });
  scripted_http_server store;
  collector_process c(config_text(1, store.port(), {{"half", device.port(), {{"r0", 0}, {"r1", 1}}}}));

  ASSERT_TRUE(wait_until([&] { return points_of(store, "half").size() >= 4; }, 8s)) << c.err();
  const auto msgs = c.messages();
  ASSERT_GE(msgs.size(), hc.FirstMessages.size()) << c.err();
  EXPECT_EQ(std::vector<std::string>(msgs.begin(), msgs.begin() + static_cast<std::ptrdiff_t>(hc.FirstMessages.size())),
            hc.FirstMessages);
  EXPECT_EQ(c.count_messages("trying to restart modbus client"), 1u);
  EXPECT_EQ(device.connection_count(), 2u);
  std::vector<std::string> fields;
  for (const auto& p : points_of(store, "half")) fields.push_back(p.FieldsText);
  fields.resize(hc.FirstPoints.size());
  EXPECT_EQ(fields, hc.FirstPoints);
  EXPECT_EQ(c.count_messages("no serializable fields"), hc.EmptyPasses);
  EXPECT_TRUE(c.child().running());
}

INSTANTIATE_TEST_SUITE_P(HalfClosedDevice, HalfClosedDevice, testing::ValuesIn(half_close_cases),
                         [](const auto& param_info) { return case_name(param_info.param.Name); });

TEST(HalfClosedDeviceReopen, ThatFailsLeavesTheDeviceToItsRetriesAndTheCollectorRunning) {
  std::atomic<bool> close_now{false};
  server device([&close_now](const server::request& r) {
    auto answer = normal_reply(r);
    if (close_now) answer.Then = server::after::half_close;
    return answer;
  });
  scripted_http_server store;
  collector_process c(config_text(0, store.port(), {{"half", device.port(), {{"r0", 0}}}}));
  ASSERT_TRUE(device.wait_for_requests(1, 5s)) << c.err();
  device.refuse_new_connections();
  close_now = true;

  ASSERT_TRUE(c.wait_for_messages("failed to restart", 1, 5s)) << c.err();
  // Retried in the background, each retry refused: nothing more to log within the minute.
  EXPECT_FALSE(c.child().wait_for(3s).has_value()) << c.err();
  const auto msgs = c.messages();
  ASSERT_GE(msgs.size(), 5u) << c.err();
  const std::vector<std::string> last(msgs.end() - 5, msgs.end());
  // One register: the two ends of the stream come in two passes in a row.
  EXPECT_EQ(last, (std::vector<std::string>{"failed to read: EOF", "no serializable fields", "failed to read: EOF",
                                            "trying to restart modbus client",
                                            "failed to restart: dial tcp 127.0.0.1:" + std::to_string(device.port()) +
                                                ": connect: connection refused"}));
}

}  // namespace
}  // namespace fieldpoll::test
