// The cycle on a fake clock: the handover of a broken connection to the roster, an outage
// on one device's path, the pause, and what the cycle tells its events. Points go to a
// scripted store on loopback; everything else is scripted and nothing sleeps.
#include "poll/poll_cycle.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <optional>
#include <regex>
#include <string>
#include <vector>

#include "peers/scripted_http_server.h"
#include "poll/fake_site.h"
#include "support/fd_capture.h"

namespace fieldpoll::poll {
namespace {

using namespace std::chrono_literals;
using test::fake_site;
using duration = fake_site::clock::duration;

device tcp_device(const std::string& name, const std::vector<std::pair<std::string, std::int64_t>>& registers) {
  device d;
  d.Name = name;
  d.Modbus.Protocol = "tcp";
  d.Modbus.Host = name;
  d.Modbus.Port = 502;
  for (const auto& [field, address] : registers) d.Registers.push_back(register_{field, "", address, 1, 1.0f, ""});
  return d;
}

// The messages of the log lines in `log`, without their time and source.
std::vector<std::string> messages_in(const std::string& log) {
  const std::regex line_form(R"(\d\d:\d\d:\d\d \S+:\d+: (.*)\n)");
  std::vector<std::string> messages;
  for (std::sregex_iterator it(log.begin(), log.end(), line_form), end; it != end; ++it) messages.push_back((*it)[1]);
  return messages;
}

// "meter a,c" for a line "meter a=0,c=2 TIME".
std::string names_of(const std::string& body) {
  const auto blank = body.find(' ');
  std::string out = body.substr(0, blank) + " ";
  const std::string fields = body.substr(blank + 1, body.find(' ', blank + 1) - blank - 1);
  for (std::size_t at = 0; at < fields.size();) {
    const auto end = std::min(fields.find(',', at), fields.size());
    out += fields.substr(at, fields.find('=', at) - at) + (end < fields.size() ? "," : "");
    at = end + 1;
  }
  return out;
}

std::vector<std::string> points_in(const test::scripted_http_server& store) {
  std::vector<std::string> points;
  for (const auto& r : store.requests()) points.push_back(names_of(r.Body));
  return points;
}

const error reset("read tcp 10.0.0.1:4000->10.0.0.2:502: read: connection reset by peer", error_kind::reset);

// A collector on the fake site: the roster, a writer to a scripted store, the cycle.
struct collector {
  collector(fake_site& site, const std::vector<device>& devices, std::int64_t sample_rate)
      : events(site),
        roster(devices, site, events),
        client(make_db_client(store.url(), "t0ken")),
        writer(open_write_api(client, "vantor", "home")),
        cycle(roster, writer, sample_rate, events) {}
  test::recorded_events events;
  device_roster roster;
  test::scripted_http_server store;
  db_client client;
  write_api writer;
  poll_cycle cycle;
};

struct handover_case {
  const char* Title;
  fake_site::open_outcome Reopen;
  std::vector<std::string> MeterReads;  // in the pass of the break
  std::vector<std::string> Points;      // sent in that pass
  duration OtherAfter;                  // the other device's read, after the break
  std::vector<std::string> Logged;
};

TEST(PollCycleHandover, ABrokenConnectionGoesToTheRosterAndHoldsUpTheOthersAtMostAQuarterSecond) {
  const std::string read_failure = "failed to read: " + reset.text();
  const std::string restart = "trying to restart modbus client";
  const handover_case cases[] = {
      {"back at once: the rest of the device is read on the new connection",
       {5ms, {}},
       {"read 0", "read 1", "read 2"},
       {"meter a,c", "other r"},
       7ms,
       {read_failure, restart}},
      {"refused: the rest waits, what was read is sent, retried in the background",
       {0s, error("dial tcp meter:502: connect: connection refused", error_kind::refused)},
       {"read 0", "read 1"},
       {"meter a", "other r"},
       1ms,
       {read_failure, restart, "failed to restart: dial tcp meter:502: connect: connection refused"}},
      {"hanging: the pass goes on after a quarter second, the attempt fails later",
       {5s, error("dial tcp meter:502: i/o timeout", error_kind::timed_out)},
       {"read 0", "read 1"},
       {"meter a", "other r"},
       251ms,  // a quarter second, then the pass goes on
       {read_failure, restart, "failed to restart: dial tcp meter:502: i/o timeout"}},
  };
  for (const handover_case& c : cases) {
    SCOPED_TRACE(c.Title);
    std::optional<duration> broke_at;
    fake_site site([&](const std::string&, std::size_t attempt,
                       duration) { return attempt == 1 ? c.Reopen : fake_site::open_outcome{}; },
                   [&](const std::string& device, std::uint16_t address, duration at) {
                     if (device == "meter" && address == 1 && at >= 10s && !broke_at) {
                       broke_at = at;
                       return fake_site::read_outcome{1ms, reset};
                     }
                     return fake_site::answer(address);
                   });
    test::fd_capture err(2);
    collector fp(site, {tcp_device("meter", {{"a", 0}, {"b", 1}, {"c", 2}}), tcp_device("other", {{"r", 5}})}, 10);
    fp.cycle.pass();
    fp.cycle.pause();
    const std::size_t log_before = site.log().size();
    fp.cycle.pass();
    ASSERT_TRUE(broke_at.has_value());
    fp.cycle.pause();  // the hanging reopen ends in the pause, and its retry succeeds
    fp.cycle.pass();

    std::vector<std::string> meter_reads;
    for (std::size_t k = log_before; k < site.log().size(); ++k) {
      const auto& h = site.log()[k];
      if (h.Device == "meter" && h.What.starts_with("read") && h.At < 20s) meter_reads.push_back(h.What);
    }
    EXPECT_EQ(meter_reads, c.MeterReads);
    const auto other_reads = site.times_of("other", "read 5");
    ASSERT_EQ(other_reads.size(), 3u);
    EXPECT_LE(other_reads[1] - (*broke_at + 1ms), c.OtherAfter);
    ASSERT_TRUE(fp.store.wait_for_requests(6, 5s));
    const auto points = points_in(fp.store);
    EXPECT_EQ(std::vector<std::string>(points.begin() + 2, points.begin() + 4), c.Points);
    EXPECT_EQ(std::vector<std::string>(points.begin() + 4, points.end()),
              (std::vector<std::string>{"meter a,b,c", "other r"}))
        << "polled again in the next pass";
    EXPECT_EQ(messages_in(err.text()), c.Logged);
    EXPECT_EQ(site.times_of("meter", "close").size(), 1u);
  }
}

struct outage_case {
  duration Length;
};

// The path to one device dies at 20 s for `Length`: its reads time out until its TCP gives
// up on the unacknowledged request 10 s in, then a write fails with a broken pipe; connects
// fail after their 5 s limit while it lasts (one under way when the path returns gets
// through). The other device is read on its period throughout.
TEST(PollCycleOutage, CostsOnlyItsDeviceTheOutageAndAtMostTheLongestRetryWait) {
  constexpr duration period = 5s;
  const duration lengths[] = {3s, 20s, 5min, 10min};
  for (const duration length : lengths) {
    const duration from = 20s, to = 20s + length;
    SCOPED_TRACE(std::chrono::duration_cast<std::chrono::seconds>(length).count());
    const auto dead = [&](duration at) { return at >= from && at < to; };
    fake_site site(
        [&](const std::string&, std::size_t, duration at) {
          if (!dead(at)) return fake_site::open_outcome{};
          if (at + 5s > to) return fake_site::open_outcome{to - at, {}};
          return fake_site::open_outcome{5s, error("dial tcp far:502: i/o timeout", error_kind::timed_out)};
        },
        [&](const std::string& device, std::uint16_t address, duration at) {
          if (device != "far" || !dead(at)) return fake_site::answer(address);
          if (at - from < 10s) return fake_site::read_outcome{1s, error("request timed out", error_kind::timed_out)};
          return fake_site::read_outcome{
              0s, error("write tcp 10.0.0.1:4000->10.0.0.3:502: write: broken pipe", error_kind::broken_pipe)};
        });
    test::fd_capture err(2);
    collector fp(site, {tcp_device("far", {{"a", 0}, {"b", 1}}), tcp_device("near", {{"r", 5}})}, 5);
    while (site.elapsed() < to + 60s) {
      fp.cycle.pass();
      fp.cycle.pause();
    }

    // The near device: its period, plus the far device's two silent registers and the
    // reopen's quarter second at most.
    const auto near = site.times_of("near", "read 5");
    duration longest_gap{};
    for (std::size_t k = 1; k < near.size(); ++k) longest_gap = std::max(longest_gap, near[k] - near[k - 1]);
    EXPECT_LE(longest_gap, period + 2s + 260ms);
    // The far device: read again within the longest retry wait after the path returns,
    // plus the pause and the pass that follow its connect.
    const auto far = site.times_of("far", "read 0");
    const auto back = std::find_if(far.begin(), far.end(), [&](duration at) { return at >= to; });
    ASSERT_NE(back, far.end());
    EXPECT_LE(*back - to, 30s + period + 1s);
    const auto logged = messages_in(err.text());
    EXPECT_EQ(std::count(logged.begin(), logged.end(), "trying to restart modbus client"), length >= 10s ? 1 : 0);
    const auto restart_failures = std::count_if(
        logged.begin(), logged.end(), [](const std::string& m) { return m.starts_with("failed to restart: "); });
    EXPECT_LE(restart_failures, 1 + std::chrono::duration_cast<std::chrono::minutes>(length).count())
        << "once a minute";
  }
}

TEST(PollCycle, TellsAliveAtLeastEverySecondThroughSilentRegistersAndThePause) {
  fake_site site({}, [](const std::string&, std::uint16_t, duration) {
    return fake_site::read_outcome{1s, error("request timed out", error_kind::timed_out)};
  });
  test::fd_capture err(2);
  std::vector<std::pair<std::string, std::int64_t>> silent;
  for (std::int64_t k = 0; k < 8; ++k) silent.emplace_back("r" + std::to_string(k), k);
  collector fp(site, {tcp_device("silent", silent)}, 7);
  fp.cycle.pass();
  EXPECT_EQ(site.elapsed(), 8s) << "eight registers of a second each";
  fp.cycle.pause();
  EXPECT_EQ(site.elapsed(), 15s) << "the pause comes on top of the pass";
  fp.cycle.pass();
  EXPECT_LE(fp.events.longest_silence(0s, site.elapsed()), 1s);
  EXPECT_GE(fp.events.alive_at.size(), 23u);
}

TEST(PollCycle, TellsEachDevicesTurnTheStoredPointsAndThePassEnd) {
  fake_site site(
      [](const std::string& device, std::size_t, duration) {
        if (device != "down") return fake_site::open_outcome{};
        return fake_site::open_outcome{0s,
                                       error("dial tcp down:502: connect: connection refused", error_kind::refused)};
      },
      [](const std::string& device, std::uint16_t address, duration) {
        if (device == "meter" || address == 1) return fake_site::answer(address);
        return fake_site::read_outcome{1ms, error("illegal data address", error_kind::exception, 2)};
      });
  test::fd_capture err(2);
  collector fp(site,
               {tcp_device("meter", {{"a", 0}}), tcp_device("half", {{"x", 0}, {"y", 1}}),
                tcp_device("bad", {{"z", 0}}), tcp_device("down", {{"w", 0}})},
               0);
  fp.cycle.pass();
  ASSERT_TRUE(fp.store.wait_for_requests(2, 5s));
  EXPECT_EQ(fp.events.told,
            (std::vector<std::string>{"failed 3 down: dial tcp down:502: connect: connection refused", "set up 3/4",
                                      "answered 0 meter", "stored", "failed 1 half: illegal data address",
                                      "answered 1 half", "stored",  // a point, though one read failed
                                      "failed 2 bad: illegal data address", "write failed: no serializable fields",
                                      "failed 3 down: dial tcp down:502: connect: connection refused", "pass 2/4"}));
}

}  // namespace
}  // namespace fieldpoll::poll
