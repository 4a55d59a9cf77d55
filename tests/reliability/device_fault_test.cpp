// Device-side faults against the running collector: resets, idle closes, silence, late
// answers and malformed frames. Each case checks the log, the points that reach the
// store and that the collector is still running.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <functional>
#include <iostream>
#include <mutex>
#include <ostream>
#include <string>
#include <thread>
#include <vector>

#include "peers/scripted_modbus_server.h"
#include "reliability/collector_harness.h"
#include "peers/scripted_http_server.h"

namespace fieldpoll::test {
namespace {

using namespace std::chrono_literals;
using server = scripted_modbus_server;
using clock_type = std::chrono::steady_clock;

std::string value_text(std::uint16_t address) { return std::to_string(register_value(address)); }

// True when `p` has exactly the fields of `addresses` (named "r<address>") with the
// values the scripted device serves.
bool correct_point(const sent_line& p, const std::vector<std::uint16_t>& addresses) {
  if (p.Fields.size() != addresses.size()) return false;
  for (auto a : addresses) {
    if (p.field("r" + std::to_string(a)) != value_text(a)) return false;
  }
  return true;
}

std::vector<register_spec> registers_at(const std::vector<std::uint16_t>& addresses) {
  std::vector<register_spec> regs;
  for (auto a : addresses) regs.push_back({"r" + std::to_string(a), a});
  return regs;
}

// Every field that reached the store carries its own register's value: a frame taken
// for the wrong request would show up here.
void expect_only_correct_values(const std::vector<sent_line>& points) {
  for (const auto& p : points) {
    for (const auto& f : p.Fields) {
      const std::size_t eq = f.find('=');
      const auto address = static_cast<std::uint16_t>(std::stoi(f.substr(1, eq - 1)));
      EXPECT_EQ(f.substr(eq + 1), value_text(address)) << f;
    }
  }
}

void print_messages(const char* title, const collector_process& c, std::size_t most = 12) {
  std::cout << "-- " << title << ":\n";
  const auto all = c.messages();
  for (std::size_t i = 0; i < all.size() && i < most; ++i) std::cout << "   " << all[i] << "\n";
}

TEST(DeviceFault, ThousandResetsInARowAreEachReopenedWithFlatDescriptorsAndMemory) {
  constexpr std::size_t resets = 1000;
  server device([](const server::request& r) {
    return r.Connection < resets ? server::reply{{}, server::after::reset} : normal_reply(r);
  });
  // A second device keeps the store's connection in use from the first pass on.
  server steady([](const server::request& r) { return normal_reply(r); });
  scripted_http_server store;
  collector_process c(config_text(0, store.port(),
                                   {{"meter", device.port(), registers_at({0})},
                                    {"steady", steady.port(), registers_at({5})}}));

  ASSERT_TRUE(c.wait_for_messages("trying to restart modbus client", 100, 30s)) << c.err();
  // Mid-storm the device's socket is closed for a moment in every reopen: the most of a
  // few samples is the count with it open, as at the end.
  std::size_t fds_warm = 0;
  for (int i = 0; i < 20; ++i) {
    fds_warm = std::max(fds_warm, open_descriptors(c.pid()));
    std::this_thread::sleep_for(2ms);
  }
  const std::size_t rss_warm = resident_kib(c.pid());
  ASSERT_TRUE(wait_until([&] { return !points_of(store, "meter").empty(); }, 60s)) << c.err();
  const std::size_t fds_end = open_descriptors(c.pid());
  const std::size_t rss_end = resident_kib(c.pid());
  std::cout << "descriptors " << fds_warm << " -> " << fds_end << ", RSS " << rss_warm << " -> "
            << rss_end << " KiB\n";

  EXPECT_TRUE(c.child().running());
  EXPECT_EQ(c.count_messages("trying to restart modbus client"), resets);
  EXPECT_EQ(device.connection_count(), resets + 1);
  std::size_t resets_logged = 0;
  for (const auto& m : c.messages()) {
    if (m.starts_with("failed to read: ")) resets_logged += m.ends_with(": read: connection reset by peer");
  }
  EXPECT_EQ(resets_logged, resets);
  EXPECT_EQ(c.count_messages("failed to restart"), 0u);
  EXPECT_EQ(fds_end, fds_warm);
  if (collector_memory_is_plain) {
    EXPECT_LT(rss_end, rss_warm + 512);
  }
  EXPECT_TRUE(correct_point(points_of(store, "meter").front(), {0}));
}

// A gateway that closes connections it finds idle: emulated by a FIN right after the
// last answer of the first pass, well before the next pass begins.
TEST(DeviceFault, IdleCloseByTheDeviceIsRepairedWithinTwoPasses) {
  server gateway([](const server::request& r) {
    auto answer = normal_reply(r);
    if (r.Connection == 0 && r.Read && r.Read->Address == 1) answer.Then = server::after::close;
    return answer;
  });
  server steady([](const server::request& r) { return normal_reply(r); });
  scripted_http_server store;
  collector_process c(config_text(1, store.port(),
                                   {{"gateway", gateway.port(), registers_at({0, 1})},
                                    {"steady", steady.port(), registers_at({5})}}));

  ASSERT_TRUE(wait_until([&] { return points_of(store, "gateway").size() >= 3; }, 15s)) << c.err();
  print_messages("idle close (FIN) observed", c);
  const auto msgs = c.messages();
  ASSERT_GE(msgs.size(), 2u);
  // The read right after the FIN sees the end of the stream, or the reset the closed end
  // answered the request with; the repair follows at the latest on the next exchange.
  EXPECT_TRUE(msgs[0] == "failed to read: EOF" || msgs[0].find("broken pipe") != std::string::npos ||
              msgs[0].find("connection reset by peer") != std::string::npos)
      << msgs[0];
  EXPECT_EQ(c.count_messages("trying to restart modbus client"), 1u);
  EXPECT_EQ(gateway.connection_count(), 2u);
  EXPECT_EQ(c.count_messages("failed to restart"), 0u);

  const auto gw = points_of(store, "gateway");
  const auto st = points_of(store, "steady");
  // One pass stored, then at most two passes short of fields, then whole points again.
  EXPECT_TRUE(correct_point(gw.front(), {0, 1}));
  EXPECT_TRUE(correct_point(gw.back(), {0, 1}));
  EXPECT_GE(gw.size() + 2, st.size());
  expect_only_correct_values(gw);
  // The other device saw nothing of it: a whole point in every pass.
  for (const auto& p : st) EXPECT_TRUE(correct_point(p, {5}));
  for (const auto& m : msgs) EXPECT_EQ(m.find(":" + std::to_string(steady.port())), std::string::npos) << m;
  EXPECT_TRUE(c.child().running());
}

TEST(DeviceFault, DeviceFallingSilentMidPassCostsOneSecondPerRegisterAndThePassGoesOn) {
  std::mutex lock;
  std::vector<clock_type::time_point> arrivals;
  server mute([&](const server::request& r) {
    std::lock_guard hold(lock);
    arrivals.push_back(clock_type::now());
    return arrivals.size() == 1 ? normal_reply(r) : server::reply{};
  });
  server steady([](const server::request& r) { return normal_reply(r); });
  scripted_http_server store;
  collector_process c(config_text(0, store.port(),
                                   {{"mute", mute.port(), registers_at({0, 1, 2})},
                                    {"steady", steady.port(), registers_at({5})}}));

  // Pass 1: one answer and two time-outs; pass 2: three time-outs; pass 3 begins.
  ASSERT_TRUE(mute.wait_for_requests(7, 15s)) << c.err();
  ASSERT_TRUE(wait_until([&] { return points_of(store, "steady").size() >= 2; }, 5s)) << c.err();
  {
    std::lock_guard hold(lock);
    for (std::size_t i = 2; i < 7; ++i) {
      const auto gap = arrivals[i] - arrivals[i - 1];
      EXPECT_GT(gap, 900ms) << "request " << i;
      EXPECT_LT(gap, 1600ms) << "request " << i;
    }
  }
  const auto mp = points_of(store, "mute");
  ASSERT_EQ(mp.size(), 1u);
  EXPECT_TRUE(correct_point(mp[0], {0}));
  EXPECT_EQ(c.count_messages("failed to read: request timed out"), 5u);
  EXPECT_EQ(c.count_messages("no serializable fields"), 1u);
  EXPECT_EQ(c.count_messages("trying to restart"), 0u);
  EXPECT_EQ(mute.connection_count(), 1u);
  for (const auto& p : points_of(store, "steady")) EXPECT_TRUE(correct_point(p, {5}));
  EXPECT_TRUE(c.child().running());
}

TEST(DeviceFault, LateAnswersAreDroppedWithAWarningAndTheNextAnswerIsStored) {
  // Register 10 is answered 1.2 s late, so its answer lands in the exchange of register 20.
  server late([](const server::request& r) {
    auto answer = normal_reply(r);
    if (r.Read && r.Read->Address == 10) answer.Chunks[0].Delay = 1200ms;
    return answer;
  });
  scripted_http_server store;
  collector_process c(config_text(0, store.port(), {{"late", late.port(), registers_at({10, 20})}}));

  ASSERT_TRUE(wait_until([&] { return points_of(store, "late").size() >= 3; }, 15s)) << c.err();
  const auto points = points_of(store, "late");
  for (const auto& p : points) EXPECT_TRUE(correct_point(p, {20})) << p.Fields.size();
  const std::string out = c.out();
  std::cout << "-- late answers, standard output:\n" << out.substr(0, 400);
  // Pass n asks register 10 with transaction 2n-1 and register 20 with 2n.
  for (std::size_t n = 1; n <= points.size(); ++n) {
    char warning[96];
    std::snprintf(warning, sizeof warning, "[warn]: received unexpected transaction id (expected 0x%04zx, received 0x%04zx)",
                  2 * n, 2 * n - 1);
    EXPECT_EQ(count_lines_with(out, warning), 1u) << warning << "\n" << out;
  }
  EXPECT_EQ(count_lines_with(out, "tcp-transport(127.0.0.1:" + std::to_string(late.port()) + ") [warn]: "),
            count_lines_with(out, "[warn]"));
  EXPECT_GE(c.count_messages("failed to read: request timed out"), points.size());
  EXPECT_EQ(c.count_messages("trying to restart"), 0u);
  EXPECT_TRUE(c.child().running());
}

struct malformed_case {
  const char* Name;
  std::function<server::reply(const server::request&)> Bad;  // given to the first request
  const char* FirstFailure;  // the first message the collector logs
};

void PrintTo(const malformed_case& c, std::ostream* os) { *os << c.Name; }

std::vector<std::uint8_t> with_length(std::vector<std::uint8_t> frame, std::uint16_t length) {
  frame[4] = static_cast<std::uint8_t>(length >> 8);
  frame[5] = static_cast<std::uint8_t>(length & 0xff);
  return frame;
}

const malformed_case malformed_cases[] = {
    {"garbage",
     [](const server::request&) {
       const std::string text = "HTTP/1.1 400 Bad Request\r\n\r\n";
       return bytes_reply({text.begin(), text.end()});
     },
     "failed to read: protocol error"},
    {"truncated frame, then silence",
     [](const server::request& r) {
       auto f = normal_frame(r);
       f.resize(f.size() - 2);
       return bytes_reply(f);
     },
     "failed to read: request timed out"},
    {"truncated frame, then FIN",
     [](const server::request& r) {
       auto f = normal_frame(r);
       f.resize(f.size() - 2);
       return bytes_reply(f, server::after::close);
     },
     "failed to read: unexpected EOF"},
    {"length field too long",
     [](const server::request& r) { return bytes_reply(with_length(normal_frame(r), 9)); },
     "failed to read: request timed out"},
    {"length field too short, rest left in the stream",
     [](const server::request& r) { return bytes_reply(with_length(normal_frame(r), 3)); },
     "failed to read: protocol error"},
};

class MalformedAnswer : public testing::TestWithParam<malformed_case> {};

TEST_P(MalformedAnswer, IsLoggedAndLaterPassesStoreCorrectValues) {
  const malformed_case& mc = GetParam();
  server device([&mc](const server::request& r) {
    return r.Connection == 0 && r.Header.TransactionId == 1 ? mc.Bad(r) : normal_reply(r);
  });
  server steady([](const server::request& r) { return normal_reply(r); });
  scripted_http_server store;
  collector_process c(config_text(0, store.port(),
                                   {{"bad", device.port(), registers_at({0, 1})},
                                    {"steady", steady.port(), registers_at({5})}}));

  const bool recovered = wait_until(
      [&] {
        const auto points = points_of(store, "bad");
        return !points.empty() && correct_point(points.back(), {0, 1});
      },
      10s);
  print_messages(mc.Name, c, 40);
  ASSERT_FALSE(c.messages().empty());
  EXPECT_EQ(c.messages().front(), mc.FirstFailure);
  EXPECT_TRUE(recovered) << c.err() << c.out();
  expect_only_correct_values(points_of(store, "bad"));
  EXPECT_FALSE(points_of(store, "steady").empty());
  EXPECT_EQ(c.count_messages("failed to restart"), 0u);
  EXPECT_TRUE(c.child().running());
}

INSTANTIATE_TEST_SUITE_P(DeviceFault, MalformedAnswer, testing::ValuesIn(malformed_cases),
                         [](const auto& param_info) { return case_name(param_info.param.Name); });

}  // namespace
}  // namespace fieldpoll::test
